#include "publish/publisher.h"

#include <algorithm>
#include <utility>

namespace orb {

Publisher::Publisher(PublishSettings settings, MqttClient& client, DiskQueue& queue, std::vector<TopicMessage> discovery)
    : settings_(std::move(settings)),
      client_(client),
      queue_(queue),
      discovery_(std::move(discovery)),
      cleartextPassword_(!settings_.PasswordFile.empty() && !settings_.Tls && !IsLoopbackHost(settings_.Host)) {}

void Publisher::PostLive(std::string payload) {
  // Only the newest live message matters; one that could not go out is simply replaced.
  const std::lock_guard lock(mutex_);
  live_ = std::move(payload);
}

void Publisher::PostQueued(std::string leaf, std::string payload) {
  const std::lock_guard lock(mutex_);
  toQueue_.push_back({std::move(leaf), std::move(payload)});
  unsent_.fetch_add(1);
}

void Publisher::PostStatus(std::string payload) {
  const std::lock_guard lock(mutex_);
  status_ = std::move(payload);
}

std::vector<std::string> Publisher::TakeLog() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

void Publisher::Log(const std::string& line) {
  const std::lock_guard lock(mutex_);
  log_.push_back(line);
}

std::string Publisher::Where() const { return settings_.Host + ":" + std::to_string(settings_.Port); }

std::string Publisher::StatusText() const {
  std::vector<std::string> notes;
  if (const std::size_t unsent = Unsent(); unsent > 0) notes.push_back("未送信 " + std::to_string(unsent) + " 件");
  if (queueInMemoryOnly_.load()) notes.push_back("送信待ちをディスクに保存できません");
  if (cleartextPassword_) notes.push_back("パスワードが暗号化されません");
  std::string tail;
  for (const std::string& note : notes) tail += (tail.empty() ? " (" : "・") + note;
  if (!tail.empty()) tail += ")";
  switch (State()) {
    case BrokerState::Connected: return "MQTT 送信中 " + Where() + tail;
    case BrokerState::Connecting: return "MQTT 接続中 " + Where() + tail;
    case BrokerState::Waiting: return "MQTT 再接続待ち " + Where() + tail;
    case BrokerState::Refused: return "MQTT 接続拒否 " + Where() + tail;
    case BrokerState::Rejected: {
      const std::lock_guard lock(mutex_);
      return "MQTT 接続不可 " + Where() + ": " + rejection_ + tail;
    }
  }
  return {};
}

void Publisher::Step(double now, int runTimeoutMs) {
  if (!loaded_) {
    queue_.Load();
    loaded_ = true;
  }
  std::optional<std::string> live;
  std::deque<TopicMessage> toQueue;
  {
    const std::lock_guard lock(mutex_);
    live.swap(live_);
    toQueue.swap(toQueue_);
    if (status_) {
      statusToSend_ = std::move(*status_);
      status_.reset();
      statusDirty_ = true;
    }
  }
  // On disk before anything is sent: a crash from here on loses none of them.
  for (const TopicMessage& m : toQueue) queue_.Append(settings_.Topic(m.Topic), m.Payload);

  if (!sessionOpen_ && now >= nextAttempt_) TryConnect(now);
  if (sessionOpen_ && State() == BrokerState::Connecting && now - connectStarted_ > kConnectTimeoutSeconds) {
    Fail(now, "no answer from the broker", BrokerState::Waiting);
  }
  for (const MqttEvent& event : client_.Run(runTimeoutMs)) Handle(event, now);

  if (State() == BrokerState::Connected) {
    int mid = 0;
    if (statusDirty_ && !statusToSend_.empty()) {
      if (Send(settings_.Topic("status"), statusToSend_, 1, true, mid)) statusDirty_ = false;
    }
    if (live) Send(settings_.Topic("live"), *live, 0, true, mid);
    SendPending(now);
    if (shortDrops_ > 0 && now - connectedAt_ >= kShortSessionSeconds) {
      // The connection holds again: said once, when the drops before were not said each.
      if (shortDrops_ > 1) Log("MQTT ブローカーとの接続が続くようになりました (" + Where() + ")");
      shortDrops_ = 0;
      largestDropped_ = 0;
      sizeWarned_ = false;
      lastLoggedFailure_.clear();
    }
  }
  queueInMemoryOnly_.store(!queue_.WriteProblem().empty());
  // Under the lock, so that a message posted meanwhile is counted once, in the inbox or on disk.
  const std::lock_guard lock(mutex_);
  unsent_.store(queue_.Size() + toQueue_.size());
}

void Publisher::TryConnect(double now) {
  MqttConnectOptions options = ConnectOptionsOf(settings_);
  options.ClientId = settings_.ClientId;
  options.WillTopic = settings_.Topic("status");
  options.WillPayload = OfflinePayload();
  if (!settings_.PasswordFile.empty()) {
    // Read at each attempt, so that a corrected file is taken without a restart.
    const std::optional<std::string> password = ReadPasswordFile(settings_.PasswordFile);
    if (!password) {
      Fail(now, "the password file cannot be read: " + settings_.PasswordFile, BrokerState::Rejected);
      return;
    }
    options.Password = *password;
    // Once for each state of the file: put right and spoiled again, it is said again.
    const std::string warning = PasswordFileWarning(settings_.PasswordFile);
    if (warning != lastPasswordWarning_ && !warning.empty()) Log(warning);
    lastPasswordWarning_ = warning;
    if (cleartextPassword_ && !cleartextWarned_) {
      cleartextWarned_ = true;
      Log("MQTT のパスワードを暗号化せずに送ります (" + Where() +
          ", Tls=0): ネットワーク上で読み取られるおそれがあります。ブローカーを TLS にして Tls=1 にしてください");
    }
  }
  state_.store(BrokerState::Connecting);
  MqttEvent failure;
  if (!client_.Open(options, failure)) {
    Fail(now, failure.Reason, failure.What == MqttEvent::Kind::Rejected ? BrokerState::Rejected : BrokerState::Waiting);
    return;
  }
  sessionOpen_ = true;
  connectStarted_ = now;
}

bool Publisher::Send(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) {
  // The PUBLISH packet as it goes on the wire: fixed header, topic, packet id, payload.
  const std::size_t remaining = 2 + topic.size() + (qos > 0 ? 2 : 0) + payload.size();
  std::size_t lengthBytes = 1;
  for (std::size_t r = remaining; r >= 128; r /= 128) ++lengthBytes;
  if (!client_.Publish(topic, payload, qos, retain, mid)) return false;
  if (qos > 0) unacked_[mid] = 1 + lengthBytes + remaining;
  return true;
}

void Publisher::Fail(double now, const std::string& reason, BrokerState next) {
  const bool wasConnected = State() == BrokerState::Connected;
  // A session that held is no failed attempt; one that ended within seconds is, so that a broker
  // that takes the connection and drops it at once is not asked again every second for ever.
  const bool shortSession = wasConnected && now - connectedAt_ < kShortSessionSeconds;
  // Dropped with a message on its way and unacknowledged: what a broker does with a message over
  // its size limit (a broker that was simply stopped has usually acknowledged everything).
  const bool droppedAtMessage = shortSession && !unacked_.empty();
  if (wasConnected && !shortSession) {
    backoff_.Reset();
    shortDrops_ = 0;
    largestDropped_ = 0;
  }
  if (droppedAtMessage) {
    ++shortDrops_;
    for (const auto& [mid, bytes] : unacked_) largestDropped_ = std::max(largestDropped_, bytes);
  }
  unacked_.clear();
  client_.Close();
  sessionOpen_ = false;
  // What was in flight is still in the queue and goes again with the next session.
  inFlight_.clear();
  ackedAhead_.clear();
  sentUpTo_ = 0;
  const double delay = backoff_.Next();
  nextAttempt_ = now + delay;
  if (next == BrokerState::Rejected) {
    // "certificate not trusted: ..." shows as "certificate not trusted".
    const std::lock_guard lock(mutex_);
    rejection_ = reason.substr(0, reason.find(':'));
  }
  state_.store(next);
  if (droppedAtMessage && shortDrops_ >= kShortDropsToWarn && !sizeWarned_) {
    sizeWarned_ = true;
    Log("MQTT ブローカーがメッセージを送るたびに接続を切ります (" + Where() + ", " + std::to_string(shortDrops_) +
        " 回続けて): ブローカーの受け取るパケットの大きさの上限 (mosquitto の max_packet_size など) がメッセージの大きさ (" +
        std::to_string(largestDropped_) + " バイト) より小さいのかもしれません。" + "再試行は最長 " +
        std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " 秒おきです");
  }
  // Within a run of short sessions the loss was said at the first one.
  if (droppedAtMessage && shortDrops_ > 1) return;
  // One line per kind of failure: a broker that stays away or keeps refusing does not flood the log.
  if (reason == lastLoggedFailure_) return;
  lastLoggedFailure_ = reason;
  const std::string retry = "再試行は最長 " + std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " 秒おきです";
  if (next == BrokerState::Refused) {
    Log("MQTT ブローカーが接続を拒否しました (" + Where() + "): " + reason + "。設定を確かめてください。" + retry);
  } else if (next == BrokerState::Rejected) {
    Log("MQTT ブローカーに接続しません (" + Where() + "): " + reason + "。設定を確かめてください。" + retry);
  } else if (wasConnected) {
    Log("MQTT ブローカーとの接続が切れました (" + Where() + "): " + reason + "。分ごとの値は送れるまでディスクに残します");
  } else {
    Log("MQTT ブローカーに接続できません (" + Where() + "): " + reason + "。待って再試行します");
  }
}

void Publisher::Handle(const MqttEvent& event, double now) {
  switch (event.What) {
    case MqttEvent::Kind::Connected: {
      state_.store(BrokerState::Connected);
      connectedAt_ = now;
      unacked_.clear();
      // The wait starts over only once the connection has held (Fail); a connection that keeps
      // being dropped at once is said when it holds again, not at every short session.
      if (shortDrops_ <= 1 && (!everConnected_ || !lastLoggedFailure_.empty())) {
        const std::size_t unsent = queue_.Size();
        Log("MQTT ブローカーに接続しました (" + Where() + ")" +
            (unsent > 0 ? "。未送信 " + std::to_string(unsent) + " 件を送ります" : ""));
      }
      everConnected_ = true;
      if (shortDrops_ <= 1) lastLoggedFailure_.clear();
      statusDirty_ = true;
      int mid = 0;
      for (const TopicMessage& m : discovery_) Send(m.Topic, m.Payload, 1, true, mid);
      break;
    }
    case MqttEvent::Kind::Refused:
      if (sessionOpen_) Fail(now, event.Reason, BrokerState::Refused);
      break;
    case MqttEvent::Kind::Rejected:
      if (sessionOpen_) Fail(now, event.Reason, BrokerState::Rejected);
      break;
    case MqttEvent::Kind::Lost:
      if (sessionOpen_) Fail(now, event.Reason.empty() ? "connection lost" : event.Reason, BrokerState::Waiting);
      break;
    case MqttEvent::Kind::Acked: {
      unacked_.erase(event.Mid);
      const auto it = inFlight_.find(event.Mid);
      if (it == inFlight_.end()) break;  // a live or status message
      ackedAhead_.insert(it->second);
      inFlight_.erase(it);
      AcknowledgeInOrder();
      break;
    }
  }
}

void Publisher::AcknowledgeInOrder() {
  // The queue forgets only a prefix: an acknowledgement that overtakes an earlier one waits.
  std::uint64_t upTo = 0;
  for (const QueueRecord& record : queue_.Pending()) {
    if (ackedAhead_.count(record.Seq) == 0) break;
    upTo = record.Seq;
  }
  if (upTo == 0) return;
  queue_.Acknowledge(upTo);
  ackedAhead_.erase(ackedAhead_.begin(), ackedAhead_.upper_bound(upTo));
}

void Publisher::SendPending(double now) {
  const std::deque<QueueRecord>& pending = queue_.Pending();
  auto next = std::upper_bound(pending.begin(), pending.end(), sentUpTo_,
                               [](std::uint64_t seq, const QueueRecord& r) { return seq < r.Seq; });
  for (; next != pending.end() && inFlight_.size() < kWindow; ++next) {
    int mid = 0;
    if (!Send(next->Topic, next->Payload, 1, false, mid)) {
      Fail(now, "the message could not be handed to the connection", BrokerState::Waiting);
      return;
    }
    inFlight_[mid] = next->Seq;
    sentUpTo_ = next->Seq;
  }
}

void Publisher::Shutdown() {
  std::deque<TopicMessage> toQueue;
  {
    const std::lock_guard lock(mutex_);
    toQueue.swap(toQueue_);
  }
  if (!loaded_) {
    queue_.Load();
    loaded_ = true;
  }
  for (const TopicMessage& m : toQueue) queue_.Append(settings_.Topic(m.Topic), m.Payload);
  if (State() == BrokerState::Connected) {
    // A station that closes says so itself: the last will is only for one that vanishes.
    int mid = 0;
    if (client_.Publish(settings_.Topic("status"), OfflinePayload(), 1, true, mid)) {
      bool acked = false;
      for (int i = 0; i < 10 && !acked; ++i) {
        for (const MqttEvent& event : client_.Run(100)) {
          if (event.What == MqttEvent::Kind::Acked && event.Mid == mid) acked = true;
          if (event.What == MqttEvent::Kind::Acked && inFlight_.count(event.Mid) != 0) Handle(event, 0);
        }
      }
    }
  }
  client_.Close();
  sessionOpen_ = false;
}

}  // namespace orb
