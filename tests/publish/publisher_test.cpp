// The publisher against a scripted client: order and acknowledgement of queued minutes, live
// values only while connected, one log line per kind of failure, the retry waits, the password.
#include "publish/publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

struct Sent {
  std::string Topic;
  std::string Payload;
  int Qos;
  bool Retain;
  int Mid;
};

// Connects when the broker is "up" and the password is right; acknowledges QoS 1 messages at
// the next Run unless told to hold them.
class ScriptedClient final : public MqttClient {
 public:
  bool BrokerUp = true;
  std::string RightPassword;
  bool HoldAcks = false;
  std::vector<MqttConnectOptions> Opens;
  std::vector<Sent> Published;
  int Closes = 0;

  bool Open(const MqttConnectOptions& options, std::string& reason) override {
    Opens.push_back(options);
    if (!BrokerUp) {
      reason = "Connection refused";
      return false;
    }
    open_ = true;
    pending_.push_back(options.Password == RightPassword
                           ? MqttEvent{MqttEvent::Kind::Connected, 0, {}}
                           : MqttEvent{MqttEvent::Kind::Refused, 0, "bad user name or password"});
    return true;
  }
  void Close() override {
    ++Closes;
    open_ = false;
    connected_ = false;
    pending_.clear();
    held_.clear();
  }
  bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) override {
    if (!connected_) return false;
    mid = ++lastMid_;
    Published.push_back({topic, payload, qos, retain, mid});
    if (qos > 0) (HoldAcks ? held_ : pending_).push_back({MqttEvent::Kind::Acked, mid, {}});
    return true;
  }
  std::vector<MqttEvent> Run(int) override {
    std::vector<MqttEvent> out;
    out.swap(pending_);
    for (const MqttEvent& e : out) {
      if (e.What == MqttEvent::Kind::Connected) connected_ = true;
    }
    return out;
  }
  void DropConnection() {
    connected_ = false;
    held_.clear();
    pending_.push_back({MqttEvent::Kind::Lost, 0, "connection lost"});
  }
  void ReleaseAck(std::size_t index) {
    pending_.push_back(held_.at(index));
    held_.at(index).Mid = -1;  // released: an id no message has
  }
  std::vector<std::string> Payloads(const std::string& topic) const {
    std::vector<std::string> out;
    for (const Sent& s : Published) {
      if (s.Topic == topic) out.push_back(s.Payload);
    }
    return out;
  }

 private:
  bool open_ = false;
  bool connected_ = false;
  int lastMid_ = 0;
  std::vector<MqttEvent> pending_;
  std::vector<MqttEvent> held_;
};

PublishSettings Settings() {
  PublishSettings s;
  s.Host = "broker";
  s.Station = "st1";
  return s;
}

TEST(PublisherTest, QueuedMinutesGoOutInOrderAfterAnOutageAndLeaveTheQueueWhenAcknowledged) {
  test::TempFolder folder;
  ScriptedClient client;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  double now = 0;
  publisher.Step(now, 0);  // connects
  publisher.Step(now, 0);
  ASSERT_EQ(publisher.State(), BrokerState::Connected);
  publisher.PostQueued("minute", "m1");
  publisher.Step(now, 0);
  publisher.Step(now, 0);
  EXPECT_EQ(queue.Size(), 0u);

  client.DropConnection();
  client.BrokerUp = false;
  publisher.Step(now, 0);
  EXPECT_EQ(publisher.State(), BrokerState::Waiting);
  for (int i = 2; i <= 40; ++i) {
    publisher.PostQueued("minute", "m" + std::to_string(i));
    publisher.PostLive("live" + std::to_string(i));
    now += 1;
    publisher.Step(now, 0);
  }
  EXPECT_EQ(queue.Size(), 39u);
  EXPECT_EQ(publisher.Unsent(), 39u);
  client.BrokerUp = true;
  for (int i = 0; i < 30; ++i) {
    now += 1;
    publisher.Step(now, 0);
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(client.Payloads("orb/st1/minute"), expected) << "each once, in order, though the window is smaller";
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_TRUE(client.Payloads("orb/st1/live").empty()) << "live values are dropped while away";
  for (const Sent& s : client.Published) {
    if (s.Topic == "orb/st1/minute") {
      EXPECT_EQ(s.Qos, 1);
    }
  }
}

TEST(PublisherTest, WhatWasInFlightWhenTheConnectionDroppedIsSentAgain) {
  test::TempFolder folder;
  ScriptedClient client;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  publisher.Step(0, 0);
  publisher.Step(0, 0);
  client.HoldAcks = true;
  publisher.PostQueued("minute", "a");
  publisher.PostQueued("minute", "b");
  publisher.Step(0, 0);
  EXPECT_EQ(queue.Size(), 2u) << "not acknowledged yet";
  client.DropConnection();
  client.HoldAcks = false;
  for (double t = 1; t < 5; t += 1) publisher.Step(t, 0);
  EXPECT_EQ(client.Payloads("orb/st1/minute"), (std::vector<std::string>{"a", "b", "a", "b"}));
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(PublisherTest, AnAcknowledgementThatOvertakesAnEarlierOneWaitsForIt) {
  test::TempFolder folder;
  ScriptedClient client;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  publisher.Step(0, 0);
  publisher.Step(0, 0);
  client.HoldAcks = true;
  publisher.PostQueued("minute", "a");
  publisher.PostQueued("minute", "b");
  publisher.Step(0, 0);
  client.ReleaseAck(1);  // b's
  publisher.Step(0, 0);
  EXPECT_EQ(queue.Size(), 2u) << "b is done, but a is not: the queue forgets only a prefix";
  client.ReleaseAck(0);
  publisher.Step(0, 0);
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(client.Payloads("orb/st1/minute"), (std::vector<std::string>{"a", "b"}));
}

TEST(PublisherTest, AWrongPasswordIsLoggedOnceAndRetriedWithGrowingWaits) {
  test::TempFolder folder;
  folder.Write("pw", "s3cret-Pa55\n");
  ScriptedClient client;
  client.RightPassword = "other";
  DiskQueue queue(folder.Path());
  PublishSettings s = Settings();
  s.User = "station";
  s.PasswordFile = (folder.Path() / "pw").string();
  Publisher publisher(s, client, queue);
  std::vector<std::string> log;
  // Ten minutes of steps, ten a second.
  for (int i = 0; i <= 6000; ++i) {
    publisher.Step(i / 10.0, 0);
    for (const std::string& line : publisher.TakeLog()) log.push_back(line);
  }
  EXPECT_EQ(publisher.State(), BrokerState::Refused);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("bad user name or password"), std::string::npos);
  ASSERT_FALSE(client.Opens.empty());
  EXPECT_EQ(client.Opens[0].Password, "s3cret-Pa55") << "the file's first line, without its line end";
  // Attempts at 0, 1, 3, 7, 15, 31, 63, then every 60 s up to 543 (waits 1, 2, 4, ..., 60).
  EXPECT_EQ(client.Opens.size(), 7u + 8);
  for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos);
  EXPECT_EQ(publisher.StatusText().find("s3cret"), std::string::npos);

  // The corrected file is read at the next attempt, and the connection is logged.
  client.RightPassword = "s3cret-Pa55";
  for (int i = 6001; i <= 6700; ++i) publisher.Step(i / 10.0, 0);
  EXPECT_EQ(publisher.State(), BrokerState::Connected);
  const std::vector<std::string> after = publisher.TakeLog();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].find("接続しました"), std::string::npos);
}

TEST(PublisherTest, ABrokerThatStaysAwayIsLoggedOnceAndTheWaitStartsOverAfterASuccess) {
  test::TempFolder folder;
  ScriptedClient client;
  client.BrokerUp = false;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  for (int i = 0; i <= 100; ++i) publisher.Step(i, 0);
  EXPECT_EQ(publisher.TakeLog().size(), 1u);
  EXPECT_EQ(client.Opens.size(), 7u) << "at 0, 1, 3, 7, 15, 31 and 63 s";
  client.BrokerUp = true;
  for (int i = 101; i <= 130; ++i) publisher.Step(i, 0);
  EXPECT_EQ(publisher.State(), BrokerState::Connected);
  client.DropConnection();
  client.BrokerUp = false;
  publisher.Step(131, 0);
  const std::size_t before = client.Opens.size();
  publisher.Step(132, 0);
  EXPECT_EQ(client.Opens.size(), before + 1) << "the first wait after a success is 1 s again";
}

TEST(PublisherTest, StatusIsRetainedAndSentAgainAfterEachReconnectionLiveOnlyWhileConnected) {
  test::TempFolder folder;
  ScriptedClient client;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  publisher.PostStatus("S1");
  publisher.Step(0, 0);
  publisher.PostLive("L1");
  publisher.Step(0, 0);
  EXPECT_EQ(client.Payloads("orb/st1/status"), (std::vector<std::string>{"S1"}));
  EXPECT_EQ(client.Payloads("orb/st1/live"), (std::vector<std::string>{"L1"}));
  EXPECT_TRUE(client.Published[0].Retain);
  client.DropConnection();
  publisher.Step(1, 0);
  publisher.Step(2, 0);
  publisher.Step(2, 0);
  EXPECT_EQ(client.Payloads("orb/st1/status"), (std::vector<std::string>{"S1", "S1"}));
  for (const Sent& s : client.Published) {
    if (s.Topic == "orb/st1/live") {
      EXPECT_EQ(s.Qos, 0);
      EXPECT_TRUE(s.Retain);
    }
  }
  EXPECT_EQ(client.Opens[0].WillTopic, "orb/st1/status");
  EXPECT_NE(client.Opens[0].WillPayload.find("offline"), std::string::npos);
}

}  // namespace
}  // namespace orb
