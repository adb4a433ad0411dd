#include "publish/publish_settings.h"

#include <cstdlib>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/inifile.h"

namespace orb {

namespace {

std::string TopicLevel(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '/' && c != '+' && c != '#') out += c;
  }
  return out;
}

// A relative path is taken from the folder of the settings file, not from wherever we were started.
std::string Resolve(const std::filesystem::path& folder, const std::string& path) {
  if (path.empty()) return path;
  const std::filesystem::path p(path);
  return p.is_absolute() ? path : (folder / p).string();
}

}  // namespace

PublishSettings LoadPublishSettings(const std::filesystem::path& iniPath, const std::string& hostName) {
  return LoadBrokerSettings(iniPath, "Publish", hostName);
}

PublishSettings LoadBrokerSettings(const std::filesystem::path& iniPath, const char* section,
                                   const std::string& hostName) {
  const IniFile ini(iniPath);
  const std::filesystem::path folder = iniPath.parent_path();
  PublishSettings s;
  s.Host = ini.ReadString(section, "Host", "");
  s.Tls = ini.ReadBool(section, "Tls", false);
  const long long port = ini.ReadInteger(section, "Port", 0);
  s.Port = port >= 1 && port <= 65535 ? static_cast<int>(port) : (s.Tls ? 8883 : 1883);
  s.CaFile = Resolve(folder, ini.ReadString(section, "CaFile", ""));
  s.User = ini.ReadString(section, "User", "");
  s.PasswordFile = Resolve(folder, ini.ReadString(section, "PasswordFile", ""));
  s.Station = TopicLevel(ini.ReadString(section, "Station", ""));
  if (s.Station.empty()) s.Station = TopicLevel(hostName);
  if (s.Station.empty()) s.Station = "station";
  s.Prefix = TopicLevel(ini.ReadString(section, "Prefix", "orb"));
  if (s.Prefix.empty()) s.Prefix = "orb";
  s.Discovery = ini.ReadBool(section, "Discovery", false);
  return s;
}

std::optional<std::string> ReadPasswordFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string LocalHostName() {
#ifdef _WIN32
  const char* name = std::getenv("COMPUTERNAME");
  return name != nullptr && *name != '\0' ? name : "station";
#else
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
  return name;
#endif
}

}  // namespace orb
