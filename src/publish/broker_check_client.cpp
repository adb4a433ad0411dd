// The broker check with the client this build publishes with (none in a build without MQTT).
#include <memory>
#include <string>

#include "publish/broker_check.h"

namespace orb {

BrokerCheckResult TestBrokerConnection(const PublishSettings& settings, int timeoutMs,
                                       const std::optional<std::string>& password) {
  std::string unavailable;
  const std::unique_ptr<MqttClient> client = MakeMqttClient(unavailable);
  if (!client) {
    return {BrokerCheckResult::Outcome::Unavailable,
            unavailable + "。この版からはブローカーへ送れないので、接続テストもできません"};
  }
  return TestBrokerConnection(*client, settings, timeoutMs, password);
}

}  // namespace orb
