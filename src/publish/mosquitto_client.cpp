#include "publish/mosquitto_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace orb {

namespace {

std::once_flag libraryInit;

std::string ConnackText(int code) {
  switch (code) {
    case 1: return "protocol version refused";
    case 2: return "client id refused";
    case 3: return "broker unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "connection refused (" + std::to_string(code) + ")";
  }
}

}  // namespace

MosquittoClient::MosquittoClient() {
  // Cleaned up by the system at exit: other clients may still be in use until then.
  std::call_once(libraryInit, [] { mosquitto_lib_init(); });
}

MosquittoClient::~MosquittoClient() { Destroy(); }

void MosquittoClient::Destroy() {
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  connected_ = false;
}

bool MosquittoClient::Open(const MqttConnectOptions& options, std::string& reason) {
  // A new handle for each session: the library would otherwise resend what the last one had in
  // flight, and the disk queue sends it again anyway.
  Destroy();
  events_.clear();
  lostReported_ = false;
  mosq_ = mosquitto_new(options.ClientId.c_str(), true, this);
  if (mosq_ == nullptr) {
    reason = "out of memory";
    return false;
  }
  mosquitto_connect_callback_set(mosq_, &MosquittoClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MosquittoClient::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &MosquittoClient::OnPublish);
  int rc = MOSQ_ERR_SUCCESS;
  if (!options.User.empty()) {
    rc = mosquitto_username_pw_set(mosq_, options.User.c_str(),
                                   options.Password.empty() ? nullptr : options.Password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && !options.WillTopic.empty()) {
    rc = mosquitto_will_set(mosq_, options.WillTopic.c_str(), static_cast<int>(options.WillPayload.size()),
                            options.WillPayload.data(), 1, true);
  }
  if (rc == MOSQ_ERR_SUCCESS && options.Tls) {
    // Without a CA file the system's trusted certificates check the broker; the peer is always checked.
    rc = options.CaFile.empty() ? mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                : mosquitto_tls_set(mosq_, options.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
  }
  // Without waiting for the TCP handshake: an unreachable broker must not hold up this thread (or
  // the program's exit) for the system's connect timeout; the publisher gives up after its own.
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_connect_async(mosq_, options.Host.c_str(), options.Port, options.KeepAliveSeconds);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    reason = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc));
    Destroy();
    return false;
  }
  return true;
}

void MosquittoClient::Close() {
  if (mosq_ != nullptr && connected_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 100, 1);
  }
  Destroy();
}

bool MosquittoClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) {
  if (mosq_ == nullptr || !connected_) return false;
  return mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                           retain) == MOSQ_ERR_SUCCESS;
}

std::vector<MqttEvent> MosquittoClient::Run(int timeoutMs) {
  if (mosq_ == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return {};
  }
  const int rc = mosquitto_loop(mosq_, timeoutMs, 1);
  if (rc != MOSQ_ERR_SUCCESS && !lostReported_) {
    lostReported_ = true;
    connected_ = false;
    events_.push_back({MqttEvent::Kind::Lost, 0, mosquitto_strerror(rc)});
  }
  std::vector<MqttEvent> out;
  out.swap(events_);
  return out;
}

void MosquittoClient::OnConnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MosquittoClient*>(self);
  if (code == 0) {
    client->connected_ = true;
    client->events_.push_back({MqttEvent::Kind::Connected, 0, {}});
  } else {
    client->lostReported_ = true;
    client->events_.push_back({MqttEvent::Kind::Refused, 0, ConnackText(code)});
  }
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MosquittoClient*>(self);
  client->connected_ = false;
  if (code != 0 && !client->lostReported_) {
    client->lostReported_ = true;
    client->events_.push_back({MqttEvent::Kind::Lost, 0, "connection lost"});
  }
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int mid) {
  static_cast<MosquittoClient*>(self)->events_.push_back({MqttEvent::Kind::Acked, mid, {}});
}

}  // namespace orb
