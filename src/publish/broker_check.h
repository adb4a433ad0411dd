#pragma once
// "接続テスト": one connection to the broker with the settings as they stand in the settings
// dialog, and what came of it in words for the person trying them. Driven through MqttClient, so
// that logic tests use a fake and integration tests a real broker. Blocks for at most the timeout:
// the dialog runs it on a thread of its own.
#include <optional>
#include <string>

#include "publish/mqtt_client.h"
#include "publish/publish_settings.h"

namespace orb {

struct BrokerCheckResult {
  // Connected: the broker took us. Refused: it answered no (user name, password, not authorised).
  // NotTrusted: this side would not go on (the certificate, its host name, the CA file). Unreachable:
  // the network or the system said no, or nothing answered in time. Unavailable: nothing to test
  // with (this build cannot publish, no host named, a password file that cannot be read).
  enum class Outcome { Connected, Refused, NotTrusted, Unreachable, Unavailable };
  Outcome What = Outcome::Unavailable;
  // One sentence in Japanese, with the broker and the reason in the client's or the system's words.
  std::string Words;
};

// The broker check's client id is the station's with a suffix: a test under the station's own id
// would push the running station off the broker.
inline constexpr const char* kBrokerCheckClientIdSuffix = "-check";

// Connects with the settings, waits for the outcome for at most timeoutMs and closes the session
// again. Sends nothing: no will, no message. The password is the one given (a new one not yet
// written anywhere), else the first line of the settings' password file.
BrokerCheckResult TestBrokerConnection(MqttClient& client, const PublishSettings& settings, int timeoutMs,
                                       const std::optional<std::string>& password = std::nullopt);

// The same with the client this build publishes with; says plainly when the build has none.
BrokerCheckResult TestBrokerConnection(const PublishSettings& settings, int timeoutMs,
                                       const std::optional<std::string>& password = std::nullopt);

}  // namespace orb
