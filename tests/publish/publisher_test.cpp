// The publisher against a scripted client: order and acknowledgement of queued minutes, live
// values only while connected, one log line per kind of failure, the retry waits, the password.
#include "publish/publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
  std::string RejectWith;  // when set, every session fails with these words as Rejected
  std::vector<MqttConnectOptions> Opens;
  std::vector<Sent> Published;
  int Closes = 0;

  bool Open(const MqttConnectOptions& options, MqttEvent& failure) override {
    Opens.push_back(options);
    if (!BrokerUp) {
      failure = {MqttEvent::Kind::Lost, 0, "Connection refused"};
      return false;
    }
    open_ = true;
    if (!RejectWith.empty()) {
      // The handshake fails on the broker's certificate, as the real client finds in its loop.
      pending_.push_back({MqttEvent::Kind::Rejected, 0, RejectWith});
      return true;
    }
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
  std::filesystem::permissions(folder.Path() / "pw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ScriptedClient client;
  client.RightPassword = "other";
  DiskQueue queue(folder.Path());
  PublishSettings s = Settings();
  s.Tls = true;  // no warning of a password in clear: this test is about the refusal alone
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

// The broker's certificate does not check out: this side will not go on. Said once in the
// console with the words, shown in the status bar in short, and retried as slowly as a refusal.
TEST(PublisherTest, ACertificateThatDoesNotCheckOutIsSaidInItsOwnWordsAndRetriedSlowly) {
  test::TempFolder folder;
  ScriptedClient client;
  client.RejectWith = "certificate not trusted: self-signed certificate in certificate chain (checked against CA file ca.pem)";
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  std::vector<std::string> log;
  for (int i = 0; i <= 1000; ++i) {
    publisher.Step(i / 10.0, 0);
    for (const std::string& line : publisher.TakeLog()) log.push_back(line);
  }
  EXPECT_EQ(publisher.State(), BrokerState::Rejected);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(client.RejectWith), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("設定を確かめてください"), std::string::npos) << log[0];
  EXPECT_EQ(log[0].find("拒否しました"), std::string::npos) << "the broker refused nothing: " << log[0];
  EXPECT_EQ(publisher.StatusText(), "MQTT 接続不可 broker:1883: certificate not trusted");
  EXPECT_EQ(client.Opens.size(), 7u) << "at 0, 1, 3, 7, 15, 31 and 63 s, as for a refusal";
}

// A password that would cross the network in clear is warned of once, and shown while it lasts;
// not when TLS carries it, nor when the broker is this computer itself.
TEST(PublisherTest, APasswordWithoutTlsIsWarnedOfOnceAndShownInTheStatus) {
  test::TempFolder folder;
  folder.Write("pw", "right\n");
  std::filesystem::permissions(folder.Path() / "pw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Case {
    const char* Host;
    bool Tls;
    bool Warned;
  };
  const Case cases[] = {{"broker", false, true}, {"broker", true, false}, {"127.0.0.1", false, false}, {"localhost", false, false}};
  for (const Case& c : cases) {
    ScriptedClient client;
    client.RightPassword = "other";  // refused: many attempts, still one warning
    DiskQueue queue(folder.Path());
    PublishSettings s = Settings();
    s.Host = c.Host;
    s.Tls = c.Tls;
    s.User = "station";
    s.PasswordFile = (folder.Path() / "pw").string();
    Publisher publisher(s, client, queue);
    std::vector<std::string> warnings;
    for (int i = 0; i <= 1000; ++i) {
      publisher.Step(i / 10.0, 0);
      for (const std::string& line : publisher.TakeLog()) {
        if (line.find("暗号化せずに") != std::string::npos) warnings.push_back(line);
      }
    }
    EXPECT_GT(client.Opens.size(), 3u);
    EXPECT_EQ(warnings.size(), c.Warned ? 1u : 0u) << c.Host << " tls " << c.Tls;
    EXPECT_EQ(publisher.StatusText().find("パスワードが暗号化されません") != std::string::npos, c.Warned)
        << c.Host << " tls " << c.Tls << ": " << publisher.StatusText();
  }
}

#ifndef _WIN32
// As ssh does for a key file: a password file that other users can read is warned of, once for
// each time it is found so (the file is read at every attempt).
TEST(PublisherTest, APasswordFileOpenToOtherUsersIsWarnedOfOnce) {
  test::TempFolder folder;
  const std::filesystem::path pw = folder.Path() / "pw";
  folder.Write("pw", "right\n");
  ScriptedClient client;
  client.BrokerUp = false;
  DiskQueue queue(folder.Path());
  PublishSettings s = Settings();
  s.Tls = true;
  s.User = "station";
  s.PasswordFile = pw.string();
  Publisher publisher(s, client, queue);
  const auto warnings = [&](int fromTenths, int toTenths) {
    std::size_t n = 0;
    for (int i = fromTenths; i <= toTenths; ++i) {
      publisher.Step(i / 10.0, 0);
      for (const std::string& line : publisher.TakeLog()) n += line.find("chmod 600") != std::string::npos;
    }
    return n;
  };
  std::filesystem::permissions(pw, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                       std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  EXPECT_EQ(warnings(0, 700), 1u) << "once, though it is read at every attempt";
  std::filesystem::permissions(pw, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(warnings(701, 2000), 0u);
  std::filesystem::permissions(pw, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  EXPECT_EQ(warnings(2001, 4000), 1u) << "spoiled again: said again";
  EXPECT_EQ(client.Opens.at(0).Password, "right") << "a warning, not a refusal";
}
#endif

// The queue's folder cannot hold files (a file stands where the folder should be): the status
// says the minutes are kept only in memory, the console says so once, and they still go out.
TEST(PublisherTest, AQueueThatCannotBeWrittenIsShownAndTheMinutesStillGoOut) {
  test::TempFolder folder;
  folder.Write("Publish", "a file where the queue's folder should be");
  ScriptedClient client;
  client.HoldAcks = true;
  Publisher* sink = nullptr;
  DiskQueue queue(folder.Path() / "Publish", DiskQueue::kDefaultCapacity, [&](const std::string& line) { sink->PostLog(line); });
  Publisher publisher(Settings(), client, queue);
  sink = &publisher;
  std::vector<std::string> log;
  for (int i = 0; i < 5; ++i) {
    publisher.PostQueued("minute", "m" + std::to_string(i));
    publisher.Step(i, 0);
    for (const std::string& line : publisher.TakeLog()) log.push_back(line);
  }
  std::size_t said = 0;
  for (const std::string& line : log) said += line.find("保存できません") != std::string::npos;
  EXPECT_EQ(said, 1u);
  EXPECT_NE(publisher.StatusText().find("送信待ちをディスクに保存できません"), std::string::npos) << publisher.StatusText();
  EXPECT_NE(publisher.StatusText().find("未送信 5 件"), std::string::npos) << publisher.StatusText();
  EXPECT_EQ(client.Payloads("orb/st1/minute").size(), 5u) << "sent from memory";
}

// Two stations whose "<prefix>-<station>" was the same ("orb" + "x-y", "orb-x" + "y") gave the
// broker the same client id, and each knocked the other off every second.
TEST(PublisherTest, TwoStationsWhoseNamesRunTogetherConnectWithDifferentClientIds) {
  test::TempFolder a;
  test::TempFolder b;
  a.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker\r\nPrefix=orb\r\nStation=x-y\r\n");
  b.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker\r\nPrefix=orb-x\r\nStation=y\r\n");
  std::vector<std::string> ids;
  for (const test::TempFolder* folder : {&a, &b}) {
    ScriptedClient client;
    DiskQueue queue(folder->Path() / "Publish");
    Publisher publisher(LoadPublishSettings(folder->Path() / "BaseSetpoint.ini", "pc-7"), client, queue);
    publisher.Step(0, 0);
    ASSERT_EQ(client.Opens.size(), 1u);
    ids.push_back(client.Opens[0].ClientId);
  }
  EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A broker whose packet limit is below a minute message takes the connection and drops it at the
// first message. Each such session is a failed attempt: the waits grow to their cap instead of
// starting over at 1 s, the loss is said once, and after three in a row the station says what
// the broker is likely doing, with the message's size; once a connection holds, that is said too.
TEST(PublisherTest, AConnectionDroppedAtEachMessageIsAFailedAttemptAndItsLikelyCauseIsSaidOnce) {
  test::TempFolder folder;
  ScriptedClient client;
  DiskQueue queue(folder.Path());
  Publisher publisher(Settings(), client, queue);
  client.HoldAcks = true;  // the broker closes the connection instead of acknowledging
  const std::string minute(900, 'm');
  publisher.PostQueued("minute", minute);
  std::vector<double> opens;
  std::size_t seenOpens = 0;
  for (double t = 0; t <= 200; t += 0.5) {
    publisher.Step(t, 0);
    if (client.Opens.size() != seenOpens) {
      seenOpens = client.Opens.size();
      opens.push_back(t);
    }
    // The broker drops every session at the message it cannot take.
    for (const Sent& s : client.Published) {
      if (s.Topic == "orb/st1/minute" && publisher.State() == BrokerState::Connected) client.DropConnection();
    }
    client.Published.clear();
  }
  ASSERT_GE(opens.size(), 6u);
  // Connected at the step it opens, dropped at the next: the waits after 1 s, 2, 4, 8, 16, 32, 60,
  // each half a second longer for the short session itself.
  for (std::size_t i = 2; i < opens.size(); ++i) {
    const double gap = opens[i] - opens[i - 1];
    const double before = opens[i - 1] - opens[i - 2];
    EXPECT_TRUE(gap > before || gap >= Backoff::kLongestSeconds) << "attempt " << i << ": " << gap << " after " << before;
  }
  EXPECT_GE(opens.back() - opens[opens.size() - 2], Backoff::kLongestSeconds);
  EXPECT_LE(opens.size(), 9u) << "about once a second for ever";
  const std::vector<std::string> log = publisher.TakeLog();
  std::size_t lost = 0;
  std::size_t sizeLines = 0;
  for (const std::string& line : log) {
    if (line.find("接続が切れました") != std::string::npos) ++lost;
    if (line.find("メッセージを送るたびに接続を切ります") != std::string::npos) {
      ++sizeLines;
      // The minute's PUBLISH packet: 1 + 2 length bytes + 2 + 14 topic bytes + 2 id bytes + 900.
      EXPECT_NE(line.find("(921 バイト)"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lost, 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(sizeLines, 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(queue.Size(), 1u) << "nothing was delivered";

  // The limit is raised: the connection holds, and that is said once.
  client.HoldAcks = false;
  double t = 201;
  while (publisher.State() != BrokerState::Connected && t < 300) publisher.Step(t += 1, 0);
  for (int i = 0; i < 10; ++i) publisher.Step(t += 1, 0);
  const std::vector<std::string> after = publisher.TakeLog();
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& l) { return l.find("接続が続くようになりました") != std::string::npos; }),
            1)
      << ::testing::PrintToString(after);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
}  // namespace orb
