#pragma once
// The publishing logic between the program core and the MQTT client. The core posts messages
// from its own thread and returns at once; the publisher's thread (Step) keeps the connection,
// writes minute and alert messages to the disk queue first and takes them off only when the
// broker has acknowledged them, sends live values only while connected, and retries a lost or
// refused connection with a growing wait, logging each kind of failure once.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish/backoff.h"
#include "publish/mqtt_client.h"
#include "publish/payloads.h"
#include "publish/publish_queue.h"
#include "publish/publish_settings.h"

namespace orb {

// Refused: the broker would not take us. Rejected: this side would not go on (the broker's
// certificate, the CA file or the password file). Both wait the longest and say "check the settings".
enum class BrokerState { Connecting, Connected, Waiting, Refused, Rejected };

class Publisher {
 public:
  // QoS 1 messages handed to the client before their acknowledgements come back.
  static constexpr std::size_t kWindow = 16;
  // A broker that takes this long to answer the connection is given up on for this attempt.
  static constexpr double kConnectTimeoutSeconds = 15;
  // A connection that ends sooner than this after it was made counts as a failed attempt: the
  // wait before the next one keeps growing, as for a broker that is away.
  static constexpr double kShortSessionSeconds = 5;
  // This many short sessions in a row, each ended at a message: the broker is taken to close the
  // connection at every message, which a packet size limit below the message's size does.
  static constexpr int kShortDropsToWarn = 3;

  Publisher(PublishSettings settings, MqttClient& client, DiskQueue& queue,
            std::vector<TopicMessage> discovery = {});

  // From any thread; none of them waits for the network.
  void PostLive(std::string payload);
  // Minute rows and alerts ("minute", "alert"): into the disk queue, delivered at least once.
  void PostQueued(std::string leaf, std::string payload);
  // The retained status; sent now and again after every reconnection.
  void PostStatus(std::string payload);
  BrokerState State() const { return state_.load(); }
  std::size_t Unsent() const { return unsent_.load(); }
  // Log lines since the last call, for the console; PostLog adds one (the disk queue's).
  std::vector<std::string> TakeLog();
  void PostLog(const std::string& line) { Log(line); }
  // For the status bar, in plain words: the connection, the minutes not yet sent, and whatever
  // the user must know meanwhile (a queue kept only in memory, a password sent in clear).
  std::string StatusText() const;

  // The publisher's thread: the first step loads what an earlier run left in the queue.
  void Step(double nowSeconds, int runTimeoutMs);
  // The last step: what was posted goes to the disk queue; a connected station says "offline"
  // and disconnects.
  void Shutdown();

 private:
  void Log(const std::string& line);
  void TryConnect(double now);
  void Fail(double now, const std::string& reason, BrokerState next);
  void Handle(const MqttEvent& event, double now);
  void SendPending(double now);
  bool Send(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid);
  void AcknowledgeInOrder();
  std::string Where() const;

  PublishSettings settings_;
  MqttClient& client_;
  DiskQueue& queue_;
  std::vector<TopicMessage> discovery_;
  // A password that would cross a network in clear: warned once, and shown while it lasts.
  const bool cleartextPassword_;

  // Shared with the posting threads.
  mutable std::mutex mutex_;
  std::optional<std::string> live_;
  std::deque<TopicMessage> toQueue_;
  std::optional<std::string> status_;
  std::vector<std::string> log_;
  std::atomic<BrokerState> state_{BrokerState::Connecting};
  std::atomic<std::size_t> unsent_{0};
  std::atomic<bool> queueInMemoryOnly_{false};
  std::string rejection_;  // Rejected: the short form of why, for the status bar

  // The publisher's thread only.
  bool loaded_ = false;
  bool sessionOpen_ = false;
  double connectStarted_ = 0;
  double nextAttempt_ = 0;
  Backoff backoff_;
  std::string lastLoggedFailure_;
  bool cleartextWarned_ = false;
  std::string lastPasswordWarning_;
  bool everConnected_ = false;
  double connectedAt_ = 0;
  int shortDrops_ = 0;            // short sessions in a row that ended after a message was sent
  std::map<int, std::size_t> unacked_;  // QoS 1 messages of this session not yet acknowledged: id -> packet bytes
  std::size_t largestDropped_ = 0;  // and in the short sessions in a row
  bool sizeWarned_ = false;
  std::string statusToSend_;
  bool statusDirty_ = false;
  std::map<int, std::uint64_t> inFlight_;  // message id -> queue sequence number
  std::set<std::uint64_t> ackedAhead_;      // acknowledged, but an earlier one is still out
  std::uint64_t sentUpTo_ = 0;              // last sequence number handed to this session
};

}  // namespace orb
