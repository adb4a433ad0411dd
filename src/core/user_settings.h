#pragma once
// The settings a user changes in the settings dialog ("設定"), as a whole: read from
// BaseSetpoint.ini with the same keys and meanings as the program's own readers, checked, and
// written back in one rewrite of the file or not at all. Only keys whose value changed are
// written, so that a hand-edited file keeps its spelling, comments, unknown keys and other
// sections. The dialog is a thin window over this; no Qt here.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/publish_settings.h"

namespace orb {

class ProgramCore;

struct UserSettings {
  std::string Station;         // [Report] Station; empty: the computer's name
  bool UseIndoor = false;      // [HeatStress] Index=indoor (outdoor otherwise)
  bool Sound = true;           // [HeatStress] Sound
  bool SecRec = false;         // [Record] SecRec
  std::string SignboardTitle;  // [Signboard] Title; empty: the board shows the station
  // [Publish], as written in the file (a relative path stays relative to the data folder).
  std::string PublishHost;          // empty: publishing off
  std::string PublishPort;          // empty: 1883, or 8883 with TLS
  bool PublishTls = false;
  std::string PublishCaFile;        // empty: the system's CA certificates
  std::string PublishUser;
  std::string PublishPasswordFile;  // the password's file; the password itself is never here
  std::string PublishStation;       // the station's topic level; empty: the computer's name
  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// Which field a problem belongs to, so that the dialog can put the reason next to it.
enum class UserSettingsField {
  Station, SignboardTitle, PublishHost, PublishPort, PublishCaFile, PublishUser, PublishPasswordFile, PublishStation,
};

struct UserSettingsProblem {
  UserSettingsField Field;
  std::string Reason;  // in Japanese, naming the field
};

// The longest station or signboard title, in bytes of UTF-8: what the office's archive takes as a
// station name, and what fits the report's heading.
inline constexpr std::size_t kMaxStationTextBytes = 80;

// Missing keys give the programs' defaults. A file that cannot be read gives the defaults too.
UserSettings LoadUserSettings(const std::filesystem::path& iniPath);

// Every reason the settings cannot be saved, in the order of the dialog's fields; empty when they
// can. hostName stands in for an empty publishing station (it must then be usable as a topic
// level itself); relative paths are taken from the data folder (the ini file's folder).
std::vector<UserSettingsProblem> CheckUserSettings(const UserSettings& settings, const std::filesystem::path& iniPath,
                                                   const std::string& hostName,
                                                   const std::optional<std::string>& newPassword = std::nullopt);

// The [Publish] settings as the publisher would read them from a file holding these values:
// for the dialog's connection test, before anything is saved.
PublishSettings PublishSettingsOf(const UserSettings& settings, const std::filesystem::path& iniPath,
                                  const std::string& hostName);

struct UserSettingsSaved {
  // Empty when saved (or nothing had changed); else why not, with the system's reason. Nothing
  // was written then.
  std::string Error;
  std::vector<UserSettingsProblem> Problems;
  // What changed, one phrase each ("観測点名: 屋上東"), never a password; empty when nothing did.
  std::vector<std::string> Changes;
  bool Saved() const { return Error.empty() && Problems.empty(); }
};

// Checks, then writes the keys that differ from the file as it is now, all in one rewrite. A new
// password (never kept anywhere else) goes into the password file first, owner-only.
UserSettingsSaved SaveUserSettings(const std::filesystem::path& iniPath, const UserSettings& settings,
                                   const std::string& hostName,
                                   const std::optional<std::string>& newPassword = std::nullopt);

// What the running program takes at once from saved settings: the heat index, the alarm's sound
// and the per-second records (which the program would otherwise write back at exit as they were);
// the change goes to the journal as a SETTINGS line. The windows take the station and the title.
// Returns what takes effect only at the next start ("[Publish]" settings), in words; empty when
// nothing of that changed.
std::string ApplyUserSettings(ProgramCore& core, const UserSettings& before, const UserSettings& after,
                              const std::vector<std::string>& changes, const std::string& source);

// The whole of OK: save, and when saved apply. restartNote gets ApplyUserSettings' words.
UserSettingsSaved SaveAndApplyUserSettings(ProgramCore& core, const UserSettings& settings, const std::string& hostName,
                                           const std::optional<std::string>& newPassword, const std::string& source,
                                           std::string& restartNote);

}  // namespace orb
