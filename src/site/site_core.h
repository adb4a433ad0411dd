#pragma once
// The site office's logic: every station heard on the broker, what its row in the table says, the
// alerts (with the stations' own alarms and notes), and the archive of its minute rows and journal.
// Standard C++ only; the window hands it the messages the subscriber received and calls Tick once a
// second, with the clock it was given.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "publish/payload_decode.h"
#include "site/station_archive.h"

namespace orb {

class Clock;

struct IncomingMessage {
  std::string Topic;
  std::string Payload;
  bool Retained = false;  // the broker's stored copy, sent on subscribing: not news
};

struct SiteAlertLine {
  DayCount Time = 0;  // when it happened: the station's time, or ours for a quiet station
  std::string Station;
  std::string What;
};

// Site.ini [Stations]: the site's own stations (Station1=, Station2=, ...), the names the office
// was told to ignore (Ignore1=, ...) and whether stations not on the list are archived
// (AcceptUnregistered=1|0). A site with no list is open: every station is taken as before, and
// AcceptUnregistered defaults to 1; once stations are listed it defaults to 0, since a site that
// has said which its stations are wants nobody else in its archive.
struct SiteRegistry {
  std::vector<std::string> Registered;
  std::vector<std::string> Ignored;
  bool AcceptUnregistered = true;
  bool Open() const { return Registered.empty(); }
};
SiteRegistry LoadSiteRegistry(const std::filesystem::path& iniPath);
// Writes the lists and the switch back; other sections and keys are kept. Throws
// std::runtime_error when the file cannot be written.
void SaveSiteRegistry(const std::filesystem::path& iniPath, const SiteRegistry& registry);

// One row of the station table, as text.
struct StationView {
  std::string Station;
  // On the site's list (or the site has no list); the window shows the others apart.
  bool Registered = true;
  // On the site's list itself (an open site shows every station, but lists none).
  bool Listed = true;
  // Its minute rows go into the archive.
  bool Archived = true;
  // The current level; nothing without current values or when the station had no WBGT.
  std::optional<HeatLevel> Level;
  // The values are current: a live message within the last 10 s and the station not offline.
  bool Current = false;
  std::string LevelText;
  std::string WbgtText;
  std::string AirText;
  std::string HumidityText;
  std::string ExposureText;  // "連続 0:45 / 本日 3:10"
  std::string LinkText;      // 収集中, 再接続待ち, センサー応答なし, 停止, オフライン
  std::string AgeText;       // how long ago the last live message came
  std::string LiveTime;      // the time the last live message carries, as ISO 8601; empty without one
  std::string Detail;        // what else there is to say (a recording failure)
};

// Danger first, then the lower levels, then rows without a current level; within each, by name
// (digit runs by their number, letters without regard to case).
bool StationRowBefore(const StationView& a, const StationView& b);
bool StationNameBefore(const std::string& a, const std::string& b);

// "3秒前", "12分前", "2時間前", "3日前".
std::string AgeText(double seconds);
// "収集中" ... "停止" for the status words; the word itself for any other.
std::string LinkStateName(const std::string& link);

class SiteCore {
 public:
  static constexpr double kStaleSeconds = 10;
  // A station that was heard and then has sent nothing for this long gets an alert line.
  static constexpr double kQuietSeconds = 60;
  // Registered stations (Site.ini [Stations]) taken, at most.
  static constexpr std::size_t kMaxStations = 10000;
  // Stations not on the site's list, at most; beyond, the one heard least recently makes room.
  static constexpr std::size_t kMaxUnregistered = 1000;
  // A live message whose time is further than this from our clock is not shown as current.
  static constexpr double kClockSkewSeconds = 300;
  // Minutes and journal lines for days further back than this, or more than a day ahead, are refused.
  static constexpr int kOldestMinuteDays = 400;
  static constexpr std::size_t kMaxAlertLines = 1000;
  static constexpr std::size_t kMaxRefusedNames = 1000;

  // dataFolder holds the Site archive; settings gives the level thresholds of the reports and the
  // WBGT counted for a station that has not yet said which one it uses.
  SiteCore(std::filesystem::path dataFolder, std::string prefix, HeatStressSettings settings, const Clock& clock,
           SiteRegistry registry = {});

  // The window's two actions on a station not on the list: it joins the list (shown and archived
  // from now on), or its messages are dropped from now on. Both change Registry(), which the
  // caller keeps in Site.ini.
  void Register(const std::string& station);
  void Ignore(const std::string& station);
  const SiteRegistry& Registry() const { return registry_; }

  // Messages in the order they arrived, all received now.
  void Take(const std::vector<IncomingMessage>& messages);
  // Once a second: the exposure's clock and the quiet stations.
  void Tick();

  // Every station heard, sorted for the table.
  std::vector<StationView> Rows() const;
  std::size_t StationCount() const { return stations_.size(); }
  // The alert list, oldest first, at most kMaxAlertLines.
  const std::deque<SiteAlertLine>& Alerts() const { return alerts_; }
  // Lines added since the last call: what the window asks attention for.
  std::vector<SiteAlertLine> TakeNewAlerts();
  // Log lines since the last call.
  std::vector<std::string> TakeLog();

  // Live messages taken since the last call, by station and the time they carry (the repaint
  // trace); collected only while TraceLive is set.
  bool TraceLive = false;
  std::vector<std::pair<std::string, PayloadTime>> TakeTracedLive();

  const StationArchive& Archive() const { return archive_; }
  const std::filesystem::path& DataFolder() const { return dataFolder_; }
  // Site/<station>, for the review window; nothing for a station not heard.
  std::optional<std::filesystem::path> ArchiveFolder(const std::string& station) const;
  // The site's thresholds with the WBGT the station counts.
  HeatStressSettings SettingsFor(const std::string& station) const;
  const HeatStressSettings& Settings() const { return settings_; }
  const Clock& ClockSource() const { return clock_; }

 private:
  struct Station {
    std::string Name;
    bool Registered = false;
    DayCount LastHeard = -1;  // any message, as news or stored copy; -1: not this session
    DayCount LiveStamp = 0;   // the time the last live message carries
    bool ClockOff = false;    // that time is further than kClockSkewSeconds from ours
    bool ClockOffLogged = false;
    bool LevelMismatchLogged = false;
    bool StatusStored = false;  // the status is the broker's stored copy
    DayCount LastRefusedMinuteDay = -1;
    DayCount LastRefusedJournalDay = -1;
    bool HasLive = false;
    bool LiveFresh = false;  // the last live message came as news, not as the broker's copy
    LiveMessage Live;
    DayCount LiveAt = 0;  // when it came (a stored copy: the time it carries)
    bool HasStatus = false;
    StatusMessage Status;
    DayCount StatusAt = 0;
    bool Indoor = false;  // the WBGT the station counts, as it last said
    ExposureCounter Exposure;
    // The alert memory: once per crossing.
    bool Danger = false;
    bool Continuous = false;
    DayCount DailyDay = -1;
    DayCount LastFreshLive = -1;  // -1: not heard as news since we started
    bool QuietAlerted = false;
    std::string LastDecodeError;
    std::string LastArchiveError;
  };

  Station* Find(const std::string& name, bool create);
  Station* Add(const std::string& name, bool registered);
  void TurnAway(const std::string& name, const std::string& why);
  bool Archived(const Station& s) const { return s.Registered || registry_.AcceptUnregistered; }
  void Drop(const std::string& name);
  void Heard(Station& s, DayCount now);
  void RebuildExposure(Station& s);
  void TakeLive(Station& s, const IncomingMessage& m);
  void TakeStatus(Station& s, const IncomingMessage& m);
  void TakeMinute(Station& s, const IncomingMessage& m);
  void TakeAlert(Station& s, const IncomingMessage& m);
  void TakeJournal(Station& s, const IncomingMessage& m);
  void CheckExposure(Station& s, DayCount when);
  void DecodeFailed(Station& s, const std::string& leaf, const std::string& error);
  void Alert(DayCount time, const Station& s, std::string what);
  void Log(std::string line);
  bool Current(const Station& s, DayCount now) const;

  std::filesystem::path dataFolder_;
  std::string prefix_;
  HeatStressSettings settings_;
  const Clock& clock_;
  StationArchive archive_;
  std::unordered_map<std::string, Station> stations_;
  SiteRegistry registry_;
  std::set<std::string> registered_;
  std::set<std::string> ignored_;
  std::unordered_map<std::string, std::string> foldKeys_;  // NameFoldKey -> the station's name
  std::size_t unregistered_ = 0;
  // Unregistered stations by when they were last heard: the first is the one to make room.
  std::set<std::pair<DayCount, std::string>> byHeard_;
  std::set<std::string> turnedAway_;  // named in the log already
  bool turnedAwayOverflowLogged_ = false;
  std::set<std::string> refused_;
  bool refusedOverflowLogged_ = false;
  std::deque<SiteAlertLine> alerts_;
  std::deque<SiteAlertLine> newAlerts_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, PayloadTime>> traced_;
};

}  // namespace orb
