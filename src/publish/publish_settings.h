#pragma once
// Section "Publish" of BaseSetpoint.ini: where the station publishes, and as what. Publishing is
// on only when Host is set. The password is never in this file, only the path of a file that
// holds it.
#include <filesystem>
#include <optional>
#include <string>

namespace orb {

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

  bool Enabled() const { return !Host.empty(); }
  // "<prefix>/<station>/<leaf>"
  std::string Topic(const std::string& leaf) const { return Prefix + "/" + Station + "/" + leaf; }
};

// Missing keys take their defaults; a port outside 1-65535 takes the default for the TLS switch.
// Station and prefix lose the characters a topic level cannot hold ('/', '+', '#').
PublishSettings LoadPublishSettings(const std::filesystem::path& iniPath, const std::string& hostName);
// The same keys, meanings and defaults from another section: the site office's Site.ini [Broker]
// (where Station and Discovery mean nothing).
PublishSettings LoadBrokerSettings(const std::filesystem::path& iniPath, const char* section,
                                   const std::string& hostName = {});

// The first line of the password file, without its line end; nothing when it cannot be read.
std::optional<std::string> ReadPasswordFile(const std::filesystem::path& path);

// This machine's name, or "station" when the system does not say.
std::string LocalHostName();

}  // namespace orb
