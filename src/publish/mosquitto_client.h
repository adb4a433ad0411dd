#pragma once
// MqttClient on libmosquitto, driven by the publisher's thread with mosquitto_loop(). With TLS it
// brings its own OpenSSL context, so that a failed check of the broker's certificate can be told
// in its own words (not trusted, another host's) rather than as "a TLS error".
#include <memory>

#include "publish/mqtt_client.h"

struct mosquitto;

namespace orb {

class MosquittoClient final : public MqttClient {
 public:
  MosquittoClient();
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  bool Open(const MqttConnectOptions& options, MqttEvent& failure) override;
  void Close() override;
  bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) override;
  std::vector<MqttEvent> Run(int timeoutMs) override;

  struct Tls;

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnLog(mosquitto*, void* self, int level, const char* text);
  // The end of a session that failed: Rejected when the broker's certificate did not check out,
  // else Lost with the fallback words (or the TLS library's, when it had some).
  MqttEvent Failure(const std::string& fallback) const;
  void Destroy();

  mosquitto* mosq_ = nullptr;
  std::unique_ptr<Tls> tls_;
  bool connected_ = false;
  bool lostReported_ = false;
  std::vector<MqttEvent> events_;
};

}  // namespace orb
