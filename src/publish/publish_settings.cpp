#include "publish/publish_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/filewrite.h"
#include "common/inifile.h"
#include "common/utf8.h"
#include "publish/name_rules.h"

namespace orb {

namespace {

constexpr const char* kSection = "Publish";
// No value the ini reader returns can hold a line break: it stands for a key that is not there.
constexpr const char* kAbsent = "\n";

// A relative path is taken from the folder of the settings file, not from wherever we were started.
std::string Resolve(const std::filesystem::path& folder, const std::string& path) {
  if (path.empty()) return path;
  const std::filesystem::path p(path);
  return p.is_absolute() ? path : (folder / p).string();
}

// The name as it may be shown: quoted when it can be shown at all (a bidirectional control would
// turn the rest of the line around).
bool Showable(std::string_view name) {
  return CheckUtf8(name) == Utf8Check::Valid && name.size() <= 64 && UnicodeNameProblem(name).empty();
}

// "[Publish] Station "a/b" は使えません: ..." for a key of the file; for the host name taken in
// place of a missing Station, what to do instead.
std::string Refuse(const char* section, const char* key, bool fromHostName, const std::string& name,
                   const std::string& problem) {
  const std::string shown = Showable(name) ? " \"" + name + "\"" : std::string();
  if (fromHostName) {
    return "このコンピューターの名前" + shown + " は局名に使えません: " + problem + "。[" + section +
           "] Station で名前を付けてください";
  }
  return std::string("[") + section + "] " + key + shown + " は使えません: " + problem;
}

}  // namespace

std::string TopicNameProblem(std::string_view name, bool station) {
  switch (CheckUtf8(name)) {
    case Utf8Check::Invalid: return "UTF-8 の文字になっていません (設定ファイルを UTF-8 で保存してください)";
    case Utf8Check::Control: return "制御文字を含んでいます";
    case Utf8Check::Valid: break;
  }
  if (TrimBlanks(name).empty()) return "空です";
  if (name.size() > kMaxTopicNameBytes) return "長すぎます (" + std::to_string(kMaxTopicNameBytes) + " バイトまで)";
  if (name.front() == '$') return "\"$\" で始まっています (ブローカーが自分用に取っておく名前です)";
  for (const char c : {'+', '#'}) {
    if (name.find(c) != std::string_view::npos) return std::string("\"") + c + "\" を含んでいます (購読のワイルドカードです)";
  }
  if (station && name.find('/') != std::string_view::npos) return "\"/\" を含んでいます (トピックの段が分かれてしまいます)";
  // A station's name must read as itself: the office refuses one that may pass for another.
  if (station) return UnicodeNameProblem(name);
  return {};
}

std::string MakeClientId(const std::string& hostName, const std::filesystem::path& dataFolder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(dataFolder, ec);
  if (ec) folder = std::filesystem::absolute(dataFolder, ec);
  if (ec) folder = dataFolder;
  // FNV-1a, 64 bits: stable across runs and builds, unlike std::hash.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : hostName + '\n' + folder.string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char digits[17] = {};
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("orb") + digits;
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
  s.ClientId = MakeClientId(hostName, folder);
  // A name that cannot be a topic level is refused rather than changed: a changed name could be
  // another station's, and a silent fallback publishes where nobody looks.
  const std::string prefix = ini.ReadString(section, "Prefix", kAbsent);
  s.Prefix = prefix == kAbsent ? "orb" : prefix;
  if (s.Host.empty()) return s;  // off anyway: nothing to refuse
  if (const std::string problem = TopicNameProblem(s.Prefix, false); !problem.empty())
    s.Refusal = Refuse(section, "Prefix", false, s.Prefix, problem);
  return s;
}

PublishSettings LoadPublishSettings(const std::filesystem::path& iniPath, const std::string& hostName) {
  PublishSettings s = LoadBrokerSettings(iniPath, kSection, hostName);
  const IniFile ini(iniPath);
  s.Discovery = ini.ReadBool(kSection, "Discovery", false);
  const std::string station = ini.ReadString(kSection, "Station", kAbsent);
  const bool fromHostName = station == kAbsent;
  s.Station = fromHostName ? hostName : station;
  if (s.Host.empty()) return s;
  // The station first: its name is the one a site is most likely to get wrong.
  if (const std::string problem = TopicNameProblem(s.Station, true); !problem.empty())
    s.Refusal = Refuse(kSection, "Station", fromHostName, s.Station, problem);
  return s;
}

std::optional<std::string> ReadPasswordFile(const std::filesystem::path& path) {
  // A pipe or device in its place would block or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return std::nullopt;
  // MQTT passwords are at most 65535 bytes; the first line is all that is wanted.
  std::string text(65536 + 2, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  const std::size_t end = text.find('\n');
  if (end == std::string::npos && text.size() > 65536) return std::nullopt;
  std::string line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void WritePasswordFile(const std::filesystem::path& path, std::string_view password) {
  if (password.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw std::invalid_argument("パスワードに改行は入れられません");
  try {
    ReplaceFileContents(path, std::string(password) + "\n", FileAccess::OwnerOnly);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("パスワードファイルに書けません: ") + e.what());
  }
}

std::string PasswordFileWarning(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return {};
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0) return {};
  char mode[8] = {};
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "MQTT のパスワードファイル " + path.string() + " は持ち主以外のユーザーも読み書きできます (" + mode +
         ")。chmod 600 で持ち主だけにしてください";
#endif
}

bool IsLoopbackHost(std::string_view host) {
  std::string lower;
  for (const char c : host) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "localhost" || lower.ends_with(".localhost") || lower == "::1" || lower == "[::1]") return true;
  // 127.0.0.0/8, written as a dotted address.
  if (!lower.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : lower) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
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

MqttConnectOptions ConnectOptionsOf(const PublishSettings& settings) {
  MqttConnectOptions options;
  options.Host = settings.Host;
  options.Port = settings.Port;
  options.Tls = settings.Tls;
  options.CaFile = settings.CaFile;
  options.User = settings.User;
  return options;
}

}  // namespace orb
