#pragma once
// The office's MQTT subscription on libmosquitto, on a thread of its own: <prefix>/+/live (QoS 0),
// and status, minute and alert (QoS 1) in a persistent session under a fixed client id, so that
// what the stations publish while the office is away is kept for it by the broker. The window
// takes what arrived once a second; of the live values only each station's newest is kept until
// then. A broker that is away or refuses is asked again after 1 s, 2, 4 ... up to every 60 s, and
// each kind of failure is logged once.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "publish/backoff.h"
#include "publish/publish_settings.h"
#include "site/message_source.h"
#include "site/site_core.h"

struct mosquitto;
struct mosquitto_message;

namespace orb {

enum class SubscriberState { Connecting, Connected, Waiting, Refused };

class SiteSubscriber final : public SiteMessageSource {
 public:
  // Messages other than live values held for the window at most; beyond, they are dropped with a
  // log line (the window takes them every second, so only a stalled program gets there).
  static constexpr std::size_t kMaxHeld = 200000;
  static constexpr double kConnectTimeoutSeconds = 15;
  // live, status, minute, alert and journal: subscribed once all are granted.
  static constexpr int kSubscriptions = 5;
  // The pause after each batch of messages read.
  static constexpr int kBatchMs = 20;

  // broker: Site.ini [Broker]; its Prefix names the topics.
  SiteSubscriber(PublishSettings broker, std::string clientId);
  ~SiteSubscriber() override;
  SiteSubscriber(const SiteSubscriber&) = delete;
  SiteSubscriber& operator=(const SiteSubscriber&) = delete;

  void Start();
  // Disconnects politely (the broker keeps the session) and ends the thread.
  void Stop() override;

  // What arrived since the last call, in order.
  std::vector<IncomingMessage> Take() override;
  SubscriberState State() const { return state_.load(); }
  // Connected and every subscription granted: from now on nothing published is missed.
  bool Subscribed() const { return subscribed_.load(); }
  // For the status bar: "MQTT 受信中 host:port" and the like.
  std::string StatusText() const override;
  std::vector<std::string> TakeLog() override;
  // How many messages wait for the window's next Take.
  std::size_t Held() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
  }

 private:
  void Run();
  void TryConnect(double now);
  void Fail(double now, const std::string& reason, bool refused);
  void Destroy();
  void Log(const std::string& line);
  std::string Where() const;
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  PublishSettings broker_;
  std::string clientId_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<SubscriberState> state_{SubscriberState::Connecting};
  std::atomic<bool> subscribed_{false};
  int subscriptionsGranted_ = 0;  // the subscriber's thread

  // Shared with the window's thread.
  mutable std::mutex mutex_;
  std::vector<IncomingMessage> held_;
  std::unordered_map<std::string, std::size_t> liveAt_;  // topic -> its place in held_
  std::size_t heldOthers_ = 0;
  bool overflowLogged_ = false;
  std::vector<std::string> log_;

  // The subscriber's thread only.
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  bool sessionOpen_ = false;
  bool lost_ = false;
  bool refused_ = false;
  std::string failure_;
  double connectStarted_ = 0;
  double nextAttempt_ = 0;
  Backoff backoff_;
  std::string lastLoggedFailure_;
  bool everConnected_ = false;
};

}  // namespace orb
