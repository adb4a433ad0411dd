/*
 * Moves the user's settings between BaseSetpoint.ini, a plain struct and the running core. Loading
 * fills a UserSettings from the file; checking trims a copy and gathers the reasons against it;
 * saving repeats the check, compares with the file as it then is and hands over just the entries
 * that differ. Applying sets the live switches in the core and writes the journal line. The values
 * from before a save have to be read first, because the note about the next start comes from
 * comparing old with new.
 */
#include "core/user_settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "common/ansifile.h"
#include "common/filewrite.h"
#include "common/inifile.h"
#include "common/utf8.h"
#include "core/program_core.h"
#include "monitor/heat_stress.h"
#include "monitor/record_switch.h"
#include "publish/station_names.h"

namespace orb {

namespace {

constexpr const char* kReport = "Report";
constexpr const char* kHeat = "HeatStress";
constexpr const char* kRecord = "Record";
constexpr const char* kSignboard = "Signboard";
constexpr const char* kPublish = "Publish";
// No value the ini reader returns can hold a line break: it stands for a key that is not there.
constexpr const char* kAbsent = "\n";

// The ini file keeps no blanks around a value: the fields are taken as they will read back.
UserSettings Normalised(UserSettings s) {
  // The switches need no trimming; a new text field belongs in this list. Untrimmed, "host " would
  // differ from the "host" that reads back and count as a change.
  for (std::string* text : {&s.Station, &s.SignboardTitle, &s.PublishHost, &s.PublishPort, &s.PublishCaFile,
                            &s.PublishUser, &s.PublishPasswordFile, &s.PublishStation}) {
    *text = std::string(TrimBlanks(*text));
  }
  return s;
}

// A text that is shown to people and written into their files: UTF-8 without control characters,
// not too long; cp932 when it goes into the CP932 files (reports, journal).
std::string TextProblem(const std::string& text, bool cp932) {
  switch (CheckUtf8(text)) {
    case Utf8Check::Invalid: return "UTF-8 の文字になっていません";
    case Utf8Check::Control: return "制御文字を含んでいます";
    case Utf8Check::Valid: break;
  }
  // Bytes are counted, not characters: 26 full-width characters of 3 bytes make 78 and pass, a
  // 27th makes 81 and is refused.
  if (text.size() > kMaxStationTextBytes)
    return "長すぎます (UTF-8 で " + std::to_string(kMaxStationTextBytes) + " バイトまで、全角ならおよそ 26 文字)";
  // Callers pass trimmed text, so a full-width space still found at an end is one the trimming
  // leaves; it is refused, not removed.
  constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  if (std::string_view(text).starts_with(kIdeographicSpace) || std::string_view(text).ends_with(kIdeographicSpace))
    return "前後に空白があります";
  if (cp932) {
    try {
      (void)Utf8ToCp932(text);
    } catch (const std::exception&) {
      return "記録ファイルの文字コード (CP932, シフト JIS) で表せない文字を含んでいます";
    }
  }
  return {};
}

// The office keeps each station's journal in a folder named after it, on Windows as well: a name
// the office's archive refuses would be refused there. Its rule decides; the reasons a person
// can put right are said in their own words.
std::string FolderNameProblem(const std::string& name) {
  // This verdict alone decides. The loop below merely picks the wording, so a name the rule
  // accepts passes whatever characters it holds.
  const std::optional<std::string> unsafe = UnsafeStationNameReason(name);
  if (!unsafe) return {};
  for (const char c : std::string_view("<>:\"\\|?*")) {
    if (name.find(c) != std::string::npos)
      return std::string("\"") + c + "\" を含んでいます (事務所で記録のフォルダー名に使えません)";
  }
  return "事務所で記録のフォルダー名に使えません (" + *unsafe + ")";
}

// Tests bytes, so a full-width character fails on its first byte. Colon and square brackets pass,
// which admits IPv6 forms such as "[::1]".
std::string HostProblem(const std::string& host) {
  if (host.size() > 253) return "長すぎます";
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return "ホスト名か IP アドレスに使えない文字を含んでいます (空白、全角文字など)";
  }
  return {};
}

// A port number as the field holds it: 1 to 65535 in decimal digits, nothing else.
std::optional<int> PortOf(const std::string& text) {
  // Digits alone and at most five of them keep std::stoi from throwing: the largest value it can
  // meet is 99999. "65536" gets past this line and fails the range test below; "00080" gives 80.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// With the ini file in /data, "ca.pem" becomes /data/ca.pem and an absolute path stays as it is.
// An empty path would give the folder itself, so callers ask for emptiness first.
std::filesystem::path Resolve(const std::filesystem::path& iniPath, const std::string& path) {
  const std::filesystem::path p = PathFromUtf8(path);
  return p.is_absolute() ? p : iniPath.parent_path() / p;
}

std::string CaFileProblem(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file can set ec as well and would then get the vaguer
  // message.
  if (status.type() == std::filesystem::file_type::not_found) return "CA ファイルがありません: " + PathToUtf8(path);
  if (ec) return "CA ファイルを調べられません: " + PathToUtf8(path) + ": " + ec.message();
  // A folder must be ruled out before the open below, which can succeed on a folder on some
  // systems.
  if (!std::filesystem::is_regular_file(status)) return "CA ファイルではありません (フォルダーなど): " + PathToUtf8(path);
#ifdef _WIN32
  // status() needs no right to read the file, so opening it is the real test. On Windows the
  // path's characters are wide, hence the other call.
  std::FILE* probe = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* probe = std::fopen(path.c_str(), "rb");
#endif
  if (probe == nullptr) return "CA ファイルを読めません: " + PathToUtf8(path) + ": " + std::strerror(errno);
  std::fclose(probe);
  return {};
}

const char* OnOff(bool on, const char* yes, const char* no) { return on ? yes : no; }

}  // namespace

// The heat and record switches come through their own loaders, so this function holds no second
// copy of their keys. An absent text key and an empty one both come back as an empty string;
// saving asks separately where the difference counts.
UserSettings LoadUserSettings(const std::filesystem::path& iniPath) {
  UserSettings s;
  const IniFile ini(iniPath);
  s.Station = ini.ReadString(kReport, "Station", "");
  HeatStressSettings heat;
  LoadHeatStressSettings(iniPath, heat);
  s.UseIndoor = heat.UseIndoor;
  s.Sound = heat.Sound;
  LoadRecordSwitch(iniPath, s.SecRec);
  s.SignboardTitle = ini.ReadString(kSignboard, "Title", "");
  s.PublishHost = ini.ReadString(kPublish, "Host", "");
  s.PublishPort = ini.ReadString(kPublish, "Port", "");
  s.PublishTls = ini.ReadBool(kPublish, "Tls", false);
  s.PublishCaFile = ini.ReadString(kPublish, "CaFile", "");
  s.PublishUser = ini.ReadString(kPublish, "User", "");
  s.PublishPasswordFile = ini.ReadString(kPublish, "PasswordFile", "");
  s.PublishStation = ini.ReadString(kPublish, "Station", "");
  return s;
}

// Runs to the end instead of stopping at the first problem, and adds at most one reason per field.
// With an empty host, the CA file, an existing password file and the computer's name are not
// checked, while port, user and a given station still are.
std::vector<UserSettingsProblem> CheckUserSettings(const UserSettings& given, const std::filesystem::path& iniPath,
                                                   const std::string& hostName,
                                                   const std::optional<std::string>& newPassword) {
  const UserSettings s = Normalised(given);
  std::vector<UserSettingsProblem> problems;
  const auto add = [&](UserSettingsField field, const std::string& reason) { problems.push_back({field, reason}); };
  if (!s.Station.empty()) {
    if (std::string p = TextProblem(s.Station, true); !p.empty()) add(UserSettingsField::Station, "観測点名は使えません: " + p);
  }
  if (!s.SignboardTitle.empty()) {
    if (std::string p = TextProblem(s.SignboardTitle, false); !p.empty())
      add(UserSettingsField::SignboardTitle, "大型表示の表題は使えません: " + p);
  }
  const bool publishing = !s.PublishHost.empty();
  if (publishing) {
    if (std::string p = HostProblem(s.PublishHost); !p.empty()) add(UserSettingsField::PublishHost, "ホストは使えません: " + p);
  }
  if (!s.PublishPort.empty()) {
    if (!PortOf(s.PublishPort))
      add(UserSettingsField::PublishPort, "ポートは 1 から 65535 までの数です (空なら TLS なし 1883、TLS 8883)");
  }
  // Without TLS the CA file is not looked at, so a path left over from earlier does not block the
  // save.
  if (publishing && s.PublishTls && !s.PublishCaFile.empty()) {
    if (std::string p = CaFileProblem(Resolve(iniPath, s.PublishCaFile)); !p.empty()) add(UserSettingsField::PublishCaFile, p);
  }
  if (CheckUtf8(s.PublishUser) != Utf8Check::Valid)
    add(UserSettingsField::PublishUser, "ユーザー名は使えません: 制御文字か UTF-8 でない文字を含んでいます");
  // A new password is about to be written to the file, so the file need not exist yet; without
  // one, publishing needs a file that can be read now. The explicit length 3 makes the NUL part of
  // the search set.
  if (newPassword) {
    if (s.PublishPasswordFile.empty()) {
      add(UserSettingsField::PublishPasswordFile, "パスワードを書くパスワードファイルの名前を入れてください");
    } else if (newPassword->empty() || newPassword->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      add(UserSettingsField::PublishPasswordFile, "パスワードが空か、改行を含んでいます");
    }
  } else if (publishing && !s.PublishPasswordFile.empty() && !ReadPasswordFile(Resolve(iniPath, s.PublishPasswordFile))) {
    add(UserSettingsField::PublishPasswordFile,
        "パスワードファイルを読めません (ないか、ふつうのファイルではありません): " +
            PathToUtf8(Resolve(iniPath, s.PublishPasswordFile)));
  }
  if (!s.PublishStation.empty()) {
    std::string p = TopicNameProblem(s.PublishStation, true);
    if (p.empty()) p = FolderNameProblem(s.PublishStation);
    if (!p.empty()) add(UserSettingsField::PublishStation, "局名 (トピック) は使えません: " + p);
  } else if (publishing) {
    // PublishSettingsOf falls back to the computer's name for an empty station, so that name has
    // to meet the same two rules.
    std::string p = TopicNameProblem(hostName, true);
    if (p.empty()) p = FolderNameProblem(hostName);
    if (!p.empty()) {
      add(UserSettingsField::PublishStation,
          "局名が空なのでこのコンピューターの名前を使いますが、それは使えません: " + p + "。局名を入れてください");
    }
  }
  return problems;
}

PublishSettings PublishSettingsOf(const UserSettings& given, const std::filesystem::path& iniPath,
                                  const std::string& hostName) {
  const UserSettings s = Normalised(given);
  PublishSettings p;
  p.Host = s.PublishHost;
  p.Tls = s.PublishTls;
  // An empty port gives 8883 with TLS and 1883 without; so does text that PortOf refuses, which
  // CheckUserSettings reports.
  p.Port = PortOf(s.PublishPort).value_or(p.Tls ? 8883 : 1883);
  if (!s.PublishCaFile.empty()) p.CaFile = PathToUtf8(Resolve(iniPath, s.PublishCaFile));
  p.User = s.PublishUser;
  if (!s.PublishPasswordFile.empty()) p.PasswordFile = PathToUtf8(Resolve(iniPath, s.PublishPasswordFile));
  p.Station = s.PublishStation.empty() ? hostName : s.PublishStation;
  p.ClientId = MakeClientId(hostName, iniPath.parent_path());
  return p;
}

UserSettingsSaved SaveUserSettings(const std::filesystem::path& iniPath, const UserSettings& given,
                                   const std::string& hostName, const std::optional<std::string>& newPassword) {
  UserSettingsSaved out;
  out.Problems = CheckUserSettings(given, iniPath, hostName, newPassword);
  if (!out.Problems.empty()) return out;
  const UserSettings s = Normalised(given);
  const IniFile ini(iniPath);
  // Compared with the file at this moment, not with what the caller loaded earlier: a value
  // already changed by hand to the wanted one is not written again.
  const UserSettings now = LoadUserSettings(iniPath);
  std::vector<IniEntry> entries;
  const auto text = [&](const char* section, const char* key, const std::string& was, const std::string& wanted,
                        const std::string& change) {
    if (was == wanted) return;
    entries.push_back({section, key, wanted});
    out.Changes.push_back(change);
  };
  const auto flag = [&](const char* section, const char* key, bool was, bool wanted, const std::string& change) {
    if (was == wanted) return;
    entries.push_back({section, key, wanted ? "1" : "0"});
    out.Changes.push_back(change);
  };
  text(kReport, "Station", now.Station, s.Station,
       "観測点名: " + (s.Station.empty() ? "(空: コンピューターの名前)" : s.Station));
  if (now.UseIndoor != s.UseIndoor) {
    entries.push_back({kHeat, "Index", s.UseIndoor ? "indoor" : "outdoor"});
    out.Changes.push_back(std::string("暑さ指数の基準: ") + OnOff(s.UseIndoor, "WBGT(内)", "WBGT(外)"));
  }
  flag(kHeat, "Sound", now.Sound, s.Sound, std::string("警報音: ") + OnOff(s.Sound, "鳴らす", "鳴らさない"));
  flag(kRecord, "SecRec", now.SecRec, s.SecRec, std::string("毎秒の記録: ") + OnOff(s.SecRec, "する", "しない"));
  text(kSignboard, "Title", now.SignboardTitle, s.SignboardTitle,
       "大型表示の表題: " + (s.SignboardTitle.empty() ? "(空: 観測点名)" : s.SignboardTitle));
  text(kPublish, "Host", now.PublishHost, s.PublishHost,
       "MQTT ブローカー: " + (s.PublishHost.empty() ? "(なし: 送信しない)" : s.PublishHost));
  if (now.PublishPort != s.PublishPort) {
    // An empty port is the default for the TLS switch: the key goes, rather than an empty value.
    entries.push_back({kPublish, "Port", s.PublishPort, s.PublishPort.empty()});
    out.Changes.push_back("MQTT ポート: " + (s.PublishPort.empty() ? "(既定)" : s.PublishPort));
  }
  flag(kPublish, "Tls", now.PublishTls, s.PublishTls, std::string("MQTT の TLS: ") + OnOff(s.PublishTls, "使う", "使わない"));
  text(kPublish, "CaFile", now.PublishCaFile, s.PublishCaFile, "MQTT の CA ファイル: " + s.PublishCaFile);
  text(kPublish, "User", now.PublishUser, s.PublishUser, "MQTT のユーザー: " + s.PublishUser);
  text(kPublish, "PasswordFile", now.PublishPasswordFile, s.PublishPasswordFile,
       "MQTT のパスワードファイル: " + s.PublishPasswordFile);
  // An empty station is the computer's name only while the key is absent: "Station=" is refused.
  const bool stationKeyPresent = ini.ReadString(kPublish, "Station", kAbsent) != kAbsent;
  // For an empty wish the presence of the key counts, not its value: "Station=" reads as empty and
  // would seem unchanged, yet the key must go. Otherwise the plain comparison decides.
  if (s.PublishStation.empty() ? stationKeyPresent : now.PublishStation != s.PublishStation) {
    entries.push_back({kPublish, "Station", s.PublishStation, s.PublishStation.empty()});
    out.Changes.push_back("MQTT の局名: " + (s.PublishStation.empty() ? "(空: コンピューターの名前)" : s.PublishStation));
  }
  try {
    // The password goes first: if that throws, the ini file has not been touched. The check above
    // has made sure that a file name is given.
    if (newPassword) {
      WritePasswordFile(Resolve(iniPath, s.PublishPasswordFile), *newPassword);
      out.Changes.push_back("MQTT のパスワードをパスワードファイルに書きました");
    }
    if (!entries.empty()) IniFile(iniPath).WriteStrings(entries);
  } catch (const std::exception& e) {
    out.Error = std::string("設定を保存できません: ") + e.what();
    out.Changes.clear();
  }
  return out;
}

std::string ApplyUserSettings(ProgramCore& core, const UserSettings& before, const UserSettings& after,
                              const std::vector<std::string>& changes, const std::string& source) {
  // Set even when the list of changes is empty, so the core matches the given settings either way;
  // the journal line needs at least one change.
  core.HeatSettings.UseIndoor = after.UseIndoor;
  core.HeatSettings.Sound = after.Sound;
  core.Records.SecRec = after.SecRec;
  if (!changes.empty()) {
    std::string text = "設定を変更しました: ";
    for (std::size_t i = 0; i < changes.size(); ++i) text += (i == 0 ? "" : "、") + changes[i];
    core.Journal.Add(journal_kind::kSettingsChanged, text, {}, source);
  }
  // Blanks the fields outside [Publish] so that the struct's own comparison covers the rest. A
  // field added to UserSettings counts as a publishing one until it is cleared here.
  const auto publishPart = [](const UserSettings& s) {
    UserSettings p = Normalised(s);
    p.Station.clear();
    p.UseIndoor = false;
    p.Sound = false;
    p.SecRec = false;
    p.SignboardTitle.clear();
    return p;
  };
  if (publishPart(before) == publishPart(after)) return {};
  return "MQTT 送信の設定は次回の起動から有効になります (いまの送信は前の設定のまま続きます)";
}

UserSettingsSaved SaveAndApplyUserSettings(ProgramCore& core, const UserSettings& settings, const std::string& hostName,
                                           const std::optional<std::string>& newPassword, const std::string& source,
                                           std::string& restartNote) {
  restartNote.clear();
  // Must come before the save: afterwards the file holds the new values and no difference would be
  // found.
  const UserSettings before = LoadUserSettings(core.BaseSetpointPath());
  UserSettingsSaved saved = SaveUserSettings(core.BaseSetpointPath(), settings, hostName, newPassword);
  if (!saved.Saved()) return saved;
  restartNote = ApplyUserSettings(core, before, Normalised(settings), saved.Changes, source);
  // A new password is taken at the next connection attempt: the file is read at every one.
  return saved;
}

}  // namespace orb
