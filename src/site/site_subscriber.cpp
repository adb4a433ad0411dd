#include "site/site_subscriber.h"

#include <mosquitto.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace orb {
namespace {

std::once_flag libraryInit;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes that have arrived on the connection and wait to be read.
bool Pending(mosquitto* mosq) {
  const int fd = mosquitto_socket(mosq);
  if (fd < 0) return false;
#ifdef _WIN32
  u_long bytes = 0;
  return ioctlsocket(static_cast<SOCKET>(fd), FIONREAD, &bytes) == 0 && bytes > 0;
#else
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
#endif
}

std::string ErrorText(int rc) {
  return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc));
}

}  // namespace

SiteSubscriber::SiteSubscriber(PublishSettings broker, std::string clientId)
    : broker_(std::move(broker)), clientId_(std::move(clientId)) {
  // Cleaned up by the system at exit: other clients may be in use until then.
  std::call_once(libraryInit, [] { mosquitto_lib_init(); });
}

SiteSubscriber::~SiteSubscriber() { Stop(); }

void SiteSubscriber::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void SiteSubscriber::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
}

std::string SiteSubscriber::Where() const { return broker_.Host + ":" + std::to_string(broker_.Port); }

std::string SiteSubscriber::StatusText() const {
  switch (State()) {
    case SubscriberState::Connected: return "MQTT 受信中 " + Where();
    case SubscriberState::Connecting: return "MQTT 接続中 " + Where();
    case SubscriberState::Waiting: return "MQTT 再接続待ち " + Where();
    case SubscriberState::Refused: return "MQTT 接続拒否 " + Where();
  }
  return {};
}

void SiteSubscriber::Log(const std::string& line) {
  const std::lock_guard lock(mutex_);
  log_.push_back(line);
}

std::vector<std::string> SiteSubscriber::TakeLog() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

std::vector<IncomingMessage> SiteSubscriber::Take() {
  std::vector<IncomingMessage> taken;
  {
    const std::lock_guard lock(mutex_);
    taken.swap(held_);
    liveAt_.clear();
    heldOthers_ = 0;
  }
  // A live value overtaken by a newer one of its station left an empty place.
  std::erase_if(taken, [](const IncomingMessage& m) { return m.Topic.empty(); });
  return taken;
}

void SiteSubscriber::Destroy() {
  subscribed_ = false;
  subscriptionsGranted_ = 0;
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  connected_ = false;
  sessionOpen_ = false;
}

void SiteSubscriber::Run() {
  while (!stop_) {
    const double now = SteadySeconds();
    if (!sessionOpen_) {
      if (now >= nextAttempt_) {
        TryConnect(now);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    int rc = mosquitto_loop(mosq_, 100, 1);
    // The stations' messages come one by one, spread over each second. Taken in batches (what
    // waits in the socket, then a short pause) they cost one wake-up of this thread for many
    // rather than one each; the pause is nothing beside the window's one-second refresh.
    while (rc == MOSQ_ERR_SUCCESS && connected_ && !stop_ && Pending(mosq_)) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && connected_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kBatchMs));
    if (refused_) {
      refused_ = false;
      Fail(now, failure_, true);
    } else if (lost_ || rc != MOSQ_ERR_SUCCESS) {
      Fail(now, lost_ ? failure_ : ErrorText(rc), false);
    } else if (!connected_ && now - connectStarted_ > kConnectTimeoutSeconds) {
      Fail(now, "no answer from the broker", false);
    }
  }
  if (mosq_ != nullptr && connected_) {
    // A clean goodbye: the broker keeps the session and holds the QoS 1 messages meanwhile.
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 100, 1);
  }
  Destroy();
}

void SiteSubscriber::TryConnect(double now) {
  Destroy();
  lost_ = false;
  refused_ = false;
  std::optional<std::string> password;
  if (!broker_.PasswordFile.empty()) {
    // Read at each attempt, so that a corrected file is taken without a restart.
    password = ReadPasswordFile(broker_.PasswordFile);
    if (!password) {
      Fail(now, "the password file cannot be read: " + broker_.PasswordFile, true);
      return;
    }
  }
  state_.store(SubscriberState::Connecting);
  // clean_session false: the broker keeps our subscriptions and QoS 1 messages between sessions.
  mosq_ = mosquitto_new(clientId_.c_str(), false, this);
  if (mosq_ == nullptr) {
    Fail(now, "out of memory", false);
    return;
  }
  mosquitto_connect_callback_set(mosq_, &SiteSubscriber::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &SiteSubscriber::OnDisconnect);
  mosquitto_subscribe_callback_set(mosq_, &SiteSubscriber::OnSubscribe);
  mosquitto_message_callback_set(mosq_, &SiteSubscriber::OnMessage);
  int rc = MOSQ_ERR_SUCCESS;
  if (!broker_.User.empty()) {
    rc = mosquitto_username_pw_set(mosq_, broker_.User.c_str(),
                                   password && !password->empty() ? password->c_str() : nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS && broker_.Tls) {
    // Without a CA file the system's trusted certificates check the broker; the peer is always checked.
    rc = broker_.CaFile.empty() ? mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                : mosquitto_tls_set(mosq_, broker_.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_connect_async(mosq_, broker_.Host.c_str(), broker_.Port, 30);
  if (rc != MOSQ_ERR_SUCCESS) {
    Fail(now, ErrorText(rc), false);
    return;
  }
  sessionOpen_ = true;
  connectStarted_ = now;
}

void SiteSubscriber::Fail(double now, const std::string& reason, bool refused) {
  const bool wasConnected = State() == SubscriberState::Connected;
  Destroy();
  nextAttempt_ = now + backoff_.Next();
  state_.store(refused ? SubscriberState::Refused : SubscriberState::Waiting);
  if (reason == lastLoggedFailure_) return;
  lastLoggedFailure_ = reason;
  if (refused) {
    Log("MQTT ブローカーが接続を拒否しました (" + Where() + "): " + reason + "。設定を確かめてください。再試行は最長 " +
        std::to_string(static_cast<int>(Backoff::kLongestSeconds)) + " 秒おきです");
  } else if (wasConnected) {
    Log("MQTT ブローカーとの接続が切れました (" + Where() + "): " + reason +
        "。分ごとの値はブローカーが保持する限り再接続後に届きます");
  } else {
    Log("MQTT ブローカーに接続できません (" + Where() + "): " + reason + "。待って再試行します");
  }
}

void SiteSubscriber::OnConnect(mosquitto* mosq, void* self, int code) {
  auto* me = static_cast<SiteSubscriber*>(self);
  if (code != 0) {
    me->refused_ = true;
    me->failure_ = mosquitto_connack_string(code);
    return;
  }
  me->connected_ = true;
  me->subscriptionsGranted_ = 0;
  me->state_.store(SubscriberState::Connected);
  me->backoff_.Reset();
  // Subscribing again at every connection also brings each station's stored live value and status.
  const std::string& prefix = me->broker_.Prefix;
  const std::string live = prefix + "/+/live";
  const std::string status = prefix + "/+/status";
  const std::string minute = prefix + "/+/minute";
  const std::string alert = prefix + "/+/alert";
  const std::string journal = prefix + "/+/journal";
  mosquitto_subscribe(mosq, nullptr, live.c_str(), 0);
  mosquitto_subscribe(mosq, nullptr, status.c_str(), 1);
  mosquitto_subscribe(mosq, nullptr, minute.c_str(), 1);
  mosquitto_subscribe(mosq, nullptr, alert.c_str(), 1);
  mosquitto_subscribe(mosq, nullptr, journal.c_str(), 1);
  if (!me->everConnected_ || !me->lastLoggedFailure_.empty()) {
    me->Log("MQTT ブローカーに接続しました (" + me->Where() + "): " + prefix +
            "/+/live, status, minute, alert, journal を受信します");
  }
  me->everConnected_ = true;
  me->lastLoggedFailure_.clear();
}

void SiteSubscriber::OnDisconnect(mosquitto*, void* self, int code) {
  auto* me = static_cast<SiteSubscriber*>(self);
  me->connected_ = false;
  if (code != 0) {
    me->lost_ = true;
    me->failure_ = "connection lost";
  }
}

void SiteSubscriber::OnSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
  auto* me = static_cast<SiteSubscriber*>(self);
  for (int i = 0; i < count; ++i) {
    // 0x80: the broker refused the subscription (its access list).
    if (granted[i] == 0x80) {
      me->Log("MQTT ブローカーが購読を拒否しました: 利用者の読み取り権限を確かめてください");
      return;
    }
  }
  if (++me->subscriptionsGranted_ == kSubscriptions) me->subscribed_ = true;
}

void SiteSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* me = static_cast<SiteSubscriber*>(self);
  if (message->topic == nullptr || message->payloadlen < 0) return;
  IncomingMessage m;
  m.Topic = message->topic;
  m.Payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
  m.Retained = message->retain;
  const bool live = m.Topic.ends_with("/live");
  {
    const std::lock_guard lock(me->mutex_);
    if (live) {
      // Only the newest live value of a station is of use: the one before it leaves its place empty.
      const auto it = me->liveAt_.find(m.Topic);
      if (it != me->liveAt_.end()) me->held_[it->second] = IncomingMessage{};
      me->liveAt_[m.Topic] = me->held_.size();
    } else if (me->heldOthers_ >= kMaxHeld) {
      if (!me->overflowLogged_) {
        me->overflowLogged_ = true;
        me->log_.push_back("受信したメッセージの処理が追いつきません: " + std::to_string(kMaxHeld) +
                           " 件を超えた分を捨てています");
      }
      return;
    } else {
      ++me->heldOthers_;
    }
    me->held_.push_back(std::move(m));
  }
}

}  // namespace orb
