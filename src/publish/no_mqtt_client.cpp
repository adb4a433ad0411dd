// Publishing in a build without an MQTT library: the settings are still read and checked, and the
// core says once why nothing is sent instead of queueing messages no client will ever deliver.
#include "publish/mqtt_client.h"

namespace orb {

std::unique_ptr<MqttClient> MakeMqttClient(std::string& unavailable) {
  unavailable = "この版は MQTT 送信なしで作られています";
  return nullptr;
}

}  // namespace orb
