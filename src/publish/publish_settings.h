#pragma once
// Section "Publish" of BaseSetpoint.ini: where the station publishes, and as what. Publishing is
// on only when Host is set and the names check out. The password is never in this file, only the
// path of a file that holds it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "publish/mqtt_client.h"

namespace orb {

// The longest station or prefix, in bytes: every topic then stays far inside what the disk queue
// keeps (a longer topic would be lost from the queue at the next start).
inline constexpr std::size_t kMaxTopicNameBytes = 200;

struct PublishSettings {
  std::string Host;  // empty: publishing off
  int Port = 1883;   // 8883 by default with TLS
  bool Tls = false;
  std::string CaFile;
  std::string User;
  std::string PasswordFile;
  std::string Station;  // the host name by default
  std::string Prefix = "orb";
  bool Discovery = false;
  // The MQTT client id: the same for every run over one data folder on one computer, and
  // different for any other, so that two stations never knock each other off the broker.
  std::string ClientId = "orb";
  // Why publishing stays off although a broker is named (a station or prefix that cannot be a
  // topic level); empty when it may go on.
  std::string Refusal;

  bool Enabled() const { return !Host.empty() && Refusal.empty(); }
  // "<prefix>/<station>/<leaf>"
  std::string Topic(const std::string& leaf) const { return Prefix + "/" + Station + "/" + leaf; }
};

// Missing keys take their defaults; a port outside 1-65535 takes the default for the TLS switch.
// A station or prefix that cannot be used as given is refused, not changed (see
// TopicNameProblem): Refusal then says why, naming the key. The data folder is the settings
// file's folder.
PublishSettings LoadPublishSettings(const std::filesystem::path& iniPath, const std::string& hostName);
// The same keys, meanings and defaults from another section: the site office's Site.ini [Broker]
// (where Station and Discovery mean nothing; a prefix that cannot be used is refused alike).
PublishSettings LoadBrokerSettings(const std::filesystem::path& iniPath, const char* section,
                                   const std::string& hostName = {});

// What is wrong with a station (station true) or prefix as a topic name, in words for the
// console and the status bar; empty when nothing is. Refused: text that is not valid UTF-8,
// empty text (after blanks are trimmed), a control character, '+' or '#' (the subscription
// wildcards), '/' in a station (it would split the station's level in two), a leading '$'
// (names the broker keeps for itself), or more than kMaxTopicNameBytes bytes.
std::string TopicNameProblem(std::string_view name, bool station);

// The client id for a data folder on a computer: "orb" and 16 hexadecimal digits.
std::string MakeClientId(const std::string& hostName, const std::filesystem::path& dataFolder);

// The first line of the password file, without its line end; nothing when it cannot be read (only
// a regular file is read).
std::optional<std::string> ReadPasswordFile(const std::filesystem::path& path);

// The broker, the TLS check and the user of the settings, as a client connects with them; the
// password, the client id and the last will are the caller's to add.
MqttConnectOptions ConnectOptionsOf(const PublishSettings& settings);

// Writes the password as the file's only line, readable and writable by its owner alone (made so
// before a byte is in it), replacing an old file in one rename. Throws std::invalid_argument for a
// password with a line break or NUL (it could not be read back) and std::runtime_error with the
// system's reason when it cannot be written. Never puts the password in a message.
void WritePasswordFile(const std::filesystem::path& path, std::string_view password);

// A warning when other users may read or change the password file (as ssh warns of a key file
// open to others); empty when only its owner can, or when it cannot be examined.
std::string PasswordFileWarning(const std::filesystem::path& path);

// Whether the broker named is this computer itself (a loopback name or address): a password sent
// there in clear crosses no network.
bool IsLoopbackHost(std::string_view host);

// This machine's name, or "station" when the system does not say.
std::string LocalHostName();

}  // namespace orb
