#pragma once
// MqttClient on libmosquitto, driven by the publisher's thread with mosquitto_loop().
#include "publish/mqtt_client.h"

struct mosquitto;

namespace orb {

class MosquittoClient final : public MqttClient {
 public:
  MosquittoClient();
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  bool Open(const MqttConnectOptions& options, std::string& reason) override;
  void Close() override;
  bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int& mid) override;
  std::vector<MqttEvent> Run(int timeoutMs) override;

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int mid);
  void Destroy();

  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  bool lostReported_ = false;
  std::vector<MqttEvent> events_;
};

}  // namespace orb
