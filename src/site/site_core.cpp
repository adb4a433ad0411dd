/*
 * Turns the messages of many stations into one site's table, alarm lines, log and archive. Take()
 * splits the topic, finds or admits the station and hands the payload to the handler for its kind,
 * which updates that station's state; Tick() adds what only passing time can show, such as
 * silence. Rows() derives the table from that state on demand, while alarm lines, log lines and
 * traced values wait in buffers until they are taken. The station map, the fold keys and the
 * byHeard_ order describe the same stations, so they must be changed together.
 */
#include "site/site_core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "common/clock.h"
#include "common/filewrite.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "monitor/day_file.h"
#include "publish/name_rules.h"
#include "publish/payloads.h"
#include "review/day_review.h"
#include "site/site_options.h"
#include "publish/station_names.h"

namespace orb {
namespace {

constexpr std::size_t kMaxPendingLog = 10000;

// In whole milliseconds: a day count holds an instant only to within a hair, and "10 s ago" must
// not read as 9.9999 or 10.0001.
double SecondsBetween(DayCount from, DayCount to) { return static_cast<double>(std::llround((to - from) * 86400000.0)) / 1000.0; }

int LevelRank(const StationView& row) { return row.Level ? static_cast<int>(*row.Level) : 5; }

std::string WbgtName(bool indoor) {
  return MainQuantityName(indoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor);
}

std::string ValueText(const MeasurementRecord& values, float MeasurementRecord::*field, const char* unit) {
  if (!values.Has(field)) return kMissingValueText;
  return FormatFixed(static_cast<double>(values.*field), 1) + " " + unit;
}

std::string DangerText(std::optional<float> wbgt, bool indoor) {
  std::string text = "危険になりました";
  if (wbgt) text += " (" + WbgtName(indoor) + " " + FormatFixed(static_cast<double>(*wbgt), 1) + " ℃)";
  return text;
}

}  // namespace

// Walks both names at once, digit runs as numbers and the rest byte by byte without case. "st007"
// and "st7" tie in the walk, and the final plain comparison puts "st007" first.
bool StationNameBefore(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Digit runs by their number: st2 before st10.
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros are skipped but the last digit stays, so "000" is compared as "0".
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string_view na(a.data() + si, ei - si);
      const std::string_view nb(b.data() + sj, ej - sj);
      // Without leading zeros the longer run is the larger number, so 10 follows 2 by length
      // alone, and a long run needs no conversion that could overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    // The cast matters: tolower on a negative char, as UTF-8 bytes can be, is undefined.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // Only one name has text left here: the one that ended comes first, "st" before "st1".
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;  // names that differ only in case or leading zeros still have one order
}

bool StationRowBefore(const StationView& a, const StationView& b) {
  const int ra = LevelRank(a);
  const int rb = LevelRank(b);
  if (ra != rb) return ra < rb;
  return StationNameBefore(a.Station, b.Station);
}

std::string AgeText(double seconds) {
  // A time ahead of ours is said as such, never as "0秒前".
  if (seconds < -1) {
    const long long a = static_cast<long long>(std::floor(-seconds));
    if (a < 60) return std::to_string(a) + "秒先";
    if (a < 3600) return std::to_string(a / 60) + "分先";
    if (a < 86400) return std::to_string(a / 3600) + "時間先";
    return std::to_string(a / 86400) + "日先";
  }
  // Up to one second ahead still counts as now, so -0.5 gives "0秒前". Units are cut, not rounded:
  // 119 gives "1分前".
  const long long s = seconds < 0 ? 0 : static_cast<long long>(std::floor(seconds));
  if (s < 60) return std::to_string(s) + "秒前";
  if (s < 3600) return std::to_string(s / 60) + "分前";
  if (s < 86400) return std::to_string(s / 3600) + "時間前";
  return std::to_string(s / 86400) + "日前";
}

std::string LinkStateName(const std::string& link) {
  if (link == "collecting") return "収集中";
  if (link == "reconnecting") return "再接続待ち";
  if (link == "sensor silent") return "センサー応答なし";
  if (link == "stopped") return "停止";
  return link.empty() ? std::string(kMissingValueText) : link;
}

SiteRegistry LoadSiteRegistry(const std::filesystem::path& iniPath) {
  const IniFile ini(iniPath);
  SiteRegistry r;
  auto list = [&](const char* key, std::vector<std::string>& out) {
    for (std::size_t i = 1; i <= SiteCore::kMaxStations; ++i) {
      // The "\n" default marks a missing key. Missing and empty both end the list, so with
      // Station1 and Station3 but no Station2 only the first is read.
      const std::string name = ini.ReadString("Stations", key + std::to_string(i), "\n");
      if (name == "\n" || name.empty()) break;
      out.push_back(name);
    }
  };
  list("Station", r.Registered);
  list("Ignore", r.Ignored);
  // Without the key, a site that lists no station accepts unregistered ones and a site that lists
  // some does not.
  r.AcceptUnregistered = ini.ReadBool("Stations", "AcceptUnregistered", r.Registered.empty());
  return r;
}

// Nothing is caught here, unlike in SaveSetpointFile(), so an exception from the write reaches the
// caller. Saving three names over five empties Station4 and leaves Station5, which loading does
// not reach.
void SaveSiteRegistry(const std::filesystem::path& iniPath, const SiteRegistry& registry) {
  IniFile ini(iniPath);
  std::vector<IniEntry> entries;
  auto list = [&](const char* key, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({"Stations", key + std::to_string(i + 1), names[i]});
    // An empty entry ends the list, whatever longer list was there before.
    entries.push_back({"Stations", key + std::to_string(names.size() + 1), ""});
  };
  list("Station", registry.Registered);
  list("Ignore", registry.Ignored);
  entries.push_back({"Stations", "AcceptUnregistered", registry.AcceptUnregistered ? "1" : "0"});
  ini.WriteStrings(entries);
}

// archive_ is built from the member dataFolder_, so dataFolder_ must stay declared before it.
SiteCore::SiteCore(std::filesystem::path dataFolder, std::string prefix, HeatStressSettings settings,
                   const Clock& clock, SiteRegistry registry)
    : dataFolder_(std::move(dataFolder)),
      prefix_(std::move(prefix)),
      settings_(settings),
      clock_(clock),
      archive_(dataFolder_ / kSiteArchiveFolder),
      registry_(std::move(registry)) {
  // The site's own stations first: they always have their row, and their names are taken.
  for (const std::string& name : registry_.Registered) {
    if (registered_.size() >= kMaxStations) break;
    if (const std::optional<std::string> reason = UnsafeStationNameReason(name)) {
      Log("Site.ini [Stations] の観測点名 \"" + PrintableStationName(name) + "\" は使えません (" + *reason + ")");
      continue;
    }
    if (foldKeys_.count(NameFoldKey(name)) != 0) continue;
    registered_.insert(name);
    Add(name, true);
  }
  for (const std::string& name : registry_.Ignored) ignored_.insert(name);
  if (!registry_.AcceptUnregistered) return;
  // Other stations with a folder keep their row after a restart, newest folder first, as far as
  // the cap on unregistered stations allows; not heard yet, they are the first to make room.
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> folders;
  // With error codes a missing or unreadable folder just ends the scan; the throwing forms would
  // make construction fail.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(archive_.SiteFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = PathToUtf8(it->path().filename());
    if (registered_.count(name) != 0 || ignored_.count(name) != 0 || UnsafeStationNameReason(name)) continue;
    std::error_code timeError;
    folders.emplace_back(std::filesystem::last_write_time(it->path(), timeError), name);
  }
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [when, name] : folders) {
    if (unregistered_ >= kMaxUnregistered) break;
    if (foldKeys_.count(NameFoldKey(name)) != 0) continue;
    Add(name, false);
  }
}

// The caller has already checked the name, its fold key and the cap. Indoor is set before
// RebuildExposure(), which picks the WBGT kind by it, and the byHeard_ entry carries the same
// LastHeard as the station, because it is later found by that pair.
SiteCore::Station* SiteCore::Add(const std::string& name, bool registered) {
  Station& s = stations_[name];
  s.Name = name;
  s.Registered = registered;
  s.Indoor = settings_.UseIndoor;
  foldKeys_[NameFoldKey(name)] = name;
  if (!registered) {
    ++unregistered_;
    byHeard_.emplace(s.LastHeard, name);
  }
  RebuildExposure(s);
  return &s;
}

// Only a once-per-name log: it refuses nothing itself, and Find() also uses it for stations it
// admits or drops. After kMaxRefusedNames names one last line is written, so a stream of new names
// grows neither the set nor the log further.
void SiteCore::TurnAway(const std::string& name, const std::string& why) {
  if (turnedAway_.count(name) != 0) return;
  if (turnedAway_.size() < kMaxRefusedNames) {
    turnedAway_.insert(name);
    Log("観測点 \"" + PrintableStationName(name) + "\" を受け付けません: " + why);
  } else if (!turnedAwayOverflowLogged_) {
    turnedAwayOverflowLogged_ = true;
    Log("受け付けない観測点がほかにもあります: これ以上はログに書きません");
  }
}

void SiteCore::Heard(Station& s, DayCount now) {
  if (!s.Registered) {
    // The entry must be removed under the old LastHeard; once that changes, the pair can no longer
    // be found.
    byHeard_.erase({s.LastHeard, s.Name});
    byHeard_.emplace(now, s.Name);
  }
  s.LastHeard = now;
}

void SiteCore::Drop(const std::string& name) {
  const auto it = stations_.find(name);
  if (it == stations_.end()) return;
  if (!it->second.Registered) {
    --unregistered_;
    byHeard_.erase({it->second.LastHeard, name});
  }
  const auto key = foldKeys_.find(NameFoldKey(name));
  if (key != foldKeys_.end() && key->second == name) foldKeys_.erase(key);
  archive_.Forget(name);
  stations_.erase(it);
}

// Known names return at once, so the checks below cost only new ones. The refusals come before the
// cap: a name that is refused must not push out a station that has a row. Null means the message
// is to be skipped.
SiteCore::Station* SiteCore::Find(const std::string& name, bool create) {
  const auto it = stations_.find(name);
  if (it != stations_.end()) return &it->second;
  if (!create || refused_.count(name) != 0) return nullptr;
  if (const std::optional<std::string> reason = UnsafeStationNameReason(name)) {
    if (refused_.size() < kMaxRefusedNames) {
      refused_.insert(name);
      Log("観測点名 \"" + PrintableStationName(name) + "\" は使えません (" + *reason +
          "): この観測点のメッセージは読まず、記録もしません");
    } else if (!refusedOverflowLogged_) {
      refusedOverflowLogged_ = true;
      Log("使えない観測点名がほかにもあります: これ以上はログに書きません");
    }
    return nullptr;
  }
  if (ignored_.count(name) != 0) {
    TurnAway(name, "無視する観測点です (Site.ini [Stations] Ignore)");
    return nullptr;
  }
  // "Real1" beside "real1", a full-width spelling of a known name: one station to a reader.
  if (const auto known = foldKeys_.find(NameFoldKey(name)); known != foldKeys_.end()) {
    TurnAway(name, "観測点 \"" + PrintableStationName(known->second) + "\" と大文字・小文字か文字の形だけが違う名前です");
    return nullptr;
  }
  if (unregistered_ >= kMaxUnregistered) {
    // The unregistered station heard least recently makes room; registered ones never do.
    if (byHeard_.empty()) return nullptr;
    // A copy, not a reference: Drop() erases the byHeard_ entry that holds this string.
    const std::string dropped = byHeard_.begin()->second;
    TurnAway(dropped, "未登録の観測点が上限の " + std::to_string(kMaxUnregistered) +
                          " に達したため、最も長く受信のないこの観測点を外しました");
    Drop(dropped);
  }
  Station* s = Add(name, false);
  if (!registry_.Open()) {
    TurnAway(name, std::string("Site.ini [Stations] に登録されていません (未登録の一覧に表示") +
                       (registry_.AcceptUnregistered ? "し、記録します)" : "します。記録はしません)"));
  }
  return s;
}

// Only memory changes here; the registration lasts past a restart once SaveSiteRegistry() has
// written it. The byHeard_ entry goes, so the station can no longer be chosen to make room, and a
// place under the cap is free again.
void SiteCore::Register(const std::string& station) {
  const auto it = stations_.find(station);
  if (it == stations_.end() || it->second.Registered) return;
  // The first registration closes an open site: the others are still archived as before, until
  // Site.ini says otherwise.
  if (registry_.Open()) registry_.AcceptUnregistered = true;
  registry_.Registered.push_back(station);
  registered_.insert(station);
  byHeard_.erase({it->second.LastHeard, station});
  it->second.Registered = true;
  --unregistered_;
  Log("観測点 " + station + " を登録しました");
}

void SiteCore::Ignore(const std::string& station) {
  const auto it = stations_.find(station);
  if (it == stations_.end() || it->second.Registered) return;
  registry_.Ignored.push_back(station);
  ignored_.insert(station);
  turnedAway_.insert(station);  // said here, not again
  Drop(station);
  Log("観測点 " + station + " を無視します: メッセージは読まず、記録もしません");
}

// Replays today's day file from zero, both when a station gets its row and when its indoor flag
// changes, since the WBGT kind decides which minutes count as hot.
void SiteCore::RebuildExposure(Station& s) {
  const DayCount now = clock_.Now();
  s.Exposure.Reset();
  RebuildExposureFromDayFile(archive_.DayFilePath(s.Name, DayOf(now)), s.Exposure, s.Indoor, now,
                             [&](const std::string& line) { Log("観測点 " + s.Name + ": " + line); });
  // What today's rows already crossed was crossed before: not news now.
  s.Continuous = s.Exposure.ContinuousLimitReached();
  // -1 is no day, so the first passing of the daily limit is still reported.
  s.DailyDay = s.Exposure.DailyLimitPassed() ? DayOf(now) : -1;
}

// With prefix "orb", the topic "orb/st1/live" gives station "st1" and leaf "live";
// "orb/st1/x/live" gives leaf "x/live" and is skipped. The leaf is checked before Find(), so an
// unrelated topic creates no row.
void SiteCore::Take(const std::vector<IncomingMessage>& messages) {
  const std::string start = prefix_ + "/";
  for (const IncomingMessage& m : messages) {
    if (!m.Topic.starts_with(start)) continue;
    const std::string_view rest = std::string_view(m.Topic).substr(start.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view leaf = rest.substr(slash + 1);
    if (leaf != "live" && leaf != "status" && leaf != "minute" && leaf != "alert" && leaf != "journal") continue;
    Station* s = Find(std::string(rest.substr(0, slash)), true);
    if (s == nullptr) continue;
    // Before decoding, so a station whose payload cannot be read still counts as heard when room
    // is made.
    Heard(*s, clock_.Now());
    if (leaf == "live") TakeLive(*s, m);
    else if (leaf == "status") TakeStatus(*s, m);
    else if (leaf == "minute") TakeMinute(*s, m);
    else if (leaf == "journal") TakeJournal(*s, m);
    else TakeAlert(*s, m);
  }
}

// Only the last text is kept: the same error repeated logs once, two different ones in turn log
// each time.
void SiteCore::DecodeFailed(Station& s, const std::string& leaf, const std::string& error) {
  const std::string text = leaf + ": " + error;
  if (text == s.LastDecodeError) return;
  s.LastDecodeError = text;
  Log("観測点 " + s.Name + " の " + leaf + " メッセージを読めません: " + error);
}

void SiteCore::TakeLive(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<LiveMessage> live = DecodeLivePayload(m.Payload, &error);
  if (!live) return DecodeFailed(s, "live", error);
  const DayCount now = clock_.Now();
  s.HasLive = true;
  s.Live = *live;
  // The WBGT and the level are ours, from the checked values by the site's thresholds: the
  // station's own words on them are not taken.
  HeatStressSettings settings = settings_;
  settings.UseIndoor = live->Indoor;
  const std::optional<double> wbgt = MeasuredWbgt(live->Values, settings);
  s.Live.IndexWbgt = wbgt ? std::optional<float>(static_cast<float>(*wbgt)) : std::nullopt;
  s.Live.Level = wbgt ? std::optional<HeatLevel>(LevelOf(*wbgt, settings)) : std::nullopt;
  // Compared with the station's own level from the untouched message, and logged once for as long
  // as the station has its row.
  if (s.Live.Level != live->Level && !s.LevelMismatchLogged) {
    s.LevelMismatchLogged = true;
    Log("観測点 " + s.Name + " の live の level (" + (live->Level ? HeatLevelCode(*live->Level) : "なし") +
        ") は値から求めた暑さ指数のレベル (" + (s.Live.Level ? HeatLevelName(*s.Live.Level) : std::string("なし")) +
        ") と合いません: 値から求めたほうを表示します");
  }
  s.LiveFresh = !m.Retained;
  s.LiveStamp = live->Time.Local;
  // A time far from our clock, either way, is not "now": such values are not shown as current,
  // and their age is the one the message carries.
  const double skew = SecondsBetween(now, live->Time.Local);
  const bool clockOff = std::abs(skew) > kClockSkewSeconds;
  if (clockOff && s.LiveFresh && !s.ClockOffLogged) {
    s.ClockOffLogged = true;
    Log("観測点 " + s.Name + " の live の時刻 " + FormatDateTime("yyyy/mm/dd hh:nn:ss", live->Time.Local) +
        " はこの PC の時計と " + std::to_string(static_cast<long long>(std::abs(skew) / 60)) +
        " 分以上ずれています: 現在の値として表示しません");
  } else if (!clockOff && s.LiveFresh && s.ClockOffLogged) {
    s.ClockOffLogged = false;
    Log("観測点 " + s.Name + " の live の時刻がこの PC の時計と合うようになりました");
  }
  s.ClockOff = clockOff;
  // The broker's stored copy is as old as the time it carries.
  s.LiveAt = m.Retained || clockOff ? (clockOff ? live->Time.Local : std::min(live->Time.Local, now)) : now;
  if (live->Indoor != s.Indoor) {
    s.Indoor = live->Indoor;
    RebuildExposure(s);
  }
  // A stored copy fills the row but is no sign of life: it neither ends a silence nor raises an
  // alarm.
  if (!s.LiveFresh) return;
  s.LastFreshLive = now;
  s.QuietAlerted = false;
  // A wrong clock still proves the station is sending, so the silence flag is cleared above, but
  // its values raise no alarm.
  if (clockOff) return;
  const bool danger = s.Live.Level == HeatLevel::Danger;
  // An alarm needs the change into danger; s.Danger is shared with TakeAlert(), so whichever
  // message comes first makes the line and the other stays quiet.
  if (danger && !s.Danger) Alert(live->Time.Local, s, DangerText(s.Live.IndexWbgt, live->Indoor));
  s.Danger = danger;
  if (TraceLive) traced_.emplace_back(s.Name, live->Time);
}

void SiteCore::TakeStatus(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<StatusMessage> status = DecodeStatusPayload(m.Payload, &error);
  if (!status) return DecodeFailed(s, "status", error);
  // Taken before s.Status is overwritten, to tell a new failure or a changed error text from a
  // repeated one.
  const bool wasFailing = s.HasStatus && s.Status.RecordingFailing;
  const std::string oldError = s.Status.RecordError;
  s.HasStatus = true;
  s.Status = *status;
  s.StatusStored = m.Retained;
  // The broker's stored copy is as old as the time it carries (unknown without one).
  const DayCount now = clock_.Now();
  // -1 stands for an unknown time and compares as older than the live value, so such an offline
  // word cannot end a current row.
  s.StatusAt = !m.Retained ? now : status->Time ? std::min(status->Time->Local, now) : -1;
  if (status->RecordingFailing && (!wasFailing || oldError != status->RecordError)) {
    Log("観測点 " + s.Name + " は記録できていません: " + status->RecordError);
  } else if (status->Online && wasFailing && !status->RecordingFailing) {
    Log("観測点 " + s.Name + " は記録を再開しました");
  }
}

void SiteCore::TakeMinute(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<MinuteMessage> minute = DecodeMinutePayload(m.Payload, &error);
  if (!minute) return DecodeFailed(s, "minute", error);
  const DayCount today = DayOf(clock_.Now());
  const DayCount day = DayOf(minute->Time.Local);
  if (day < today - kOldestMinuteDays || day > today + 1) {
    // A clock far off, or a made-up time: no file for a day that cannot be the station's.
    if (s.LastRefusedMinuteDay != day) {
      s.LastRefusedMinuteDay = day;
      Log("観測点 " + s.Name + " の minute (" + FormatDateTime("yyyy/mm/dd hh:nn", minute->Time.Local) +
          ") を記録しません: 過去 " + std::to_string(kOldestMinuteDays) + " 日から明日までの日付ではありません");
    }
    return;
  }
  // An unarchived station ends here, so its exposure is not counted from arriving minutes either.
  if (!Archived(s)) return;
  const StationArchive::Outcome outcome = archive_.AddMinute(s.Name, *minute, &error);
  // A failed write does not return: the minute still counts for today's exposure. The same error
  // is logged once, and a later row that is written clears it.
  if (outcome == StationArchive::Outcome::Failed) {
    if (error != s.LastArchiveError) Log("観測点 " + s.Name + " の記録を書けません: " + error);
    s.LastArchiveError = error;
  } else if (outcome != StationArchive::Outcome::Duplicate && !s.LastArchiveError.empty()) {
    s.LastArchiveError.clear();
    Log("観測点 " + s.Name + " の記録を再開しました");
  }
  // A minute delivered twice must not be counted twice.
  if (outcome == StationArchive::Outcome::Duplicate) return;
  // Today's exposure, counted as the station counts it: from its minute rows.
  const DayCount now = clock_.Now();
  if (DayOf(minute->Time.Local) != DayOf(now)) return;
  HeatStressSettings settings = settings_;
  settings.UseIndoor = s.Indoor;
  const MeasurementRecord& avg = minute->Average;
  s.Exposure.AddMinute(minute->Time.Local, MeasuredWbgt(avg, settings),
                       avg.Has(&MeasurementRecord::AirTemp) ? std::optional<double>(avg.AirTemp) : std::nullopt);
  CheckExposure(s, minute->Time.Local);
}

void SiteCore::TakeAlert(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<AlertMessage> alert = DecodeAlertPayload(m.Payload, &error);
  if (!alert) return DecodeFailed(s, "alert", error);
  // The station's own word on danger reaches us even when its live values did not (the office
  // was off): its line, once. The hot-minute limits are counted here from the same minute rows.
  // Danger is judged here from the alert's checked WBGT by the site's thresholds, not from its flag.
  HeatStressSettings settings = settings_;
  settings.UseIndoor = alert->Indoor;
  // Without a WBGT the alert counts as no danger, and s.Danger is cleared so that a later danger
  // is reported again.
  const bool danger = alert->IndexWbgt && LevelOf(*alert->IndexWbgt, settings) == HeatLevel::Danger;
  if (danger && !s.Danger) Alert(alert->Time.Local, s, DangerText(alert->IndexWbgt, alert->Indoor));
  s.Danger = danger;
}

void SiteCore::TakeJournal(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<JournalMessage> event = DecodeJournalPayload(m.Payload, &error);
  if (!event) return DecodeFailed(s, "journal", error);
  const DayCount today = DayOf(clock_.Now());
  if (event->Day < today - kOldestMinuteDays || event->Day > today + 1) {
    if (s.LastRefusedJournalDay != event->Day) {
      s.LastRefusedJournalDay = event->Day;
      Log("観測点 " + s.Name + " の journal (" + FormatDateTime("yyyy/mm/dd hh:nn:ss", event->Event.Time) +
          ") を記録しません: 過去 " + std::to_string(kOldestMinuteDays) + " 日から明日までの日付ではありません");
    }
    return;
  }
  if (!Archived(s)) return;
  const StationArchive::Outcome outcome = archive_.AddJournal(s.Name, *event, &error);
  if (outcome == StationArchive::Outcome::Failed) {
    if (error != s.LastArchiveError) Log("観測点 " + s.Name + " の記録を書けません: " + error);
    s.LastArchiveError = error;
    return;
  }
  // An event already in the archive makes no second line.
  if (outcome == StationArchive::Outcome::Duplicate) return;
  // The station's alarms and the notes of measures taken, once each, at the station's time.
  const JournalEvent& e = event->Event;
  if (IsAlarmKind(e.Kind)) {
    Alert(e.Time, s, "[観測点の警報] " + e.Text + (e.Value.empty() ? std::string() : " (" + e.Value + ")"));
  } else if (e.Kind == journal_kind::kNote) {
    Alert(e.Time, s, "[メモ] " + e.Text + (e.Person.empty() ? std::string() : " (" + e.Person + ")"));
  }
}

// Reports changes, not states. The continuous flag follows the counter, so a run that breaks and
// reaches the limit again gives a new line; the daily line comes once per day because DailyDay
// keeps the day it was reported.
void SiteCore::CheckExposure(Station& s, DayCount when) {
  const ExposureCounter& e = s.Exposure;
  if (e.ContinuousLimitReached() && !s.Continuous) {
    Alert(when, s, "WBGT28/気温31以上が連続1時間に達しました (連続 " + HoursMinutesText(e.ContinuousMinutes()) + ")");
  }
  s.Continuous = e.ContinuousLimitReached();
  if (e.DailyLimitPassed() && s.DailyDay != DayOf(when)) {
    Alert(when, s, "WBGT28/気温31以上が本日4時間を超えました (本日 " + HoursMinutesText(e.TodayMinutes()) + ")");
    s.DailyDay = DayOf(when);
  }
}

void SiteCore::Tick() {
  const DayCount now = clock_.Now();
  std::vector<Station*> quiet;
  for (auto& [name, s] : stations_) {
    s.Exposure.AdvanceTo(now);
    // Passing time can end a continuous run here but not start one: the flag is only cleared, so
    // reaching the limit is left for CheckExposure() to report.
    s.Continuous = s.Continuous && s.Exposure.ContinuousLimitReached();
    // A station not heard live since the start, or already reported silent, is passed over;
    // TakeLive() clears the flag on the next fresh value, so one silence gives one line.
    if (s.LastFreshLive < 0 || s.QuietAlerted || SecondsBetween(s.LastFreshLive, now) <= kQuietSeconds) continue;
    s.QuietAlerted = true;
    quiet.push_back(&s);
  }
  // Lines of the same second in the order of names.
  std::sort(quiet.begin(), quiet.end(), [](const Station* a, const Station* b) { return StationNameBefore(a->Name, b->Name); });
  for (Station* s : quiet) {
    std::string state = "データなし";
    // An offline word older than the last live value is not what the station is now.
    if (s->HasStatus && !s->Status.Online) state = s->StatusAt >= s->LastFreshLive ? "オフライン" : "データなし";
    else if (s->HasStatus) state = LinkStateName(s->Status.Link);
    Alert(now, *s, "1分以上データがありません (" + state + ")");
  }
}

// An offline word as new as the live value or newer ends it at once: live at 10:00:00 and offline
// at 10:00:05 is not current, without waiting for kStaleSeconds.
bool SiteCore::Current(const Station& s, DayCount now) const {
  if (!s.HasLive || !s.LiveFresh || s.ClockOff || SecondsBetween(s.LiveAt, now) > kStaleSeconds) return false;
  return !(s.HasStatus && !s.Status.Online && s.StatusAt >= s.LiveAt);
}

std::vector<StationView> SiteCore::Rows() const {
  const DayCount now = clock_.Now();
  std::vector<StationView> rows;
  rows.reserve(stations_.size());
  for (const auto& [name, s] : stations_) {
    StationView v;
    v.Station = name;
    v.Registered = s.Registered || registry_.Open();
    v.Listed = s.Registered;
    v.Archived = Archived(s);
    v.Current = Current(s, now);
    if (v.Current) {
      const MeasurementRecord& values = s.Live.Values;
      v.Level = s.Live.Level;
      v.LevelText = v.Level ? HeatLevelName(*v.Level) : std::string(kMissingValueText);
      v.WbgtText = s.Live.IndexWbgt ? FormatFixed(static_cast<double>(*s.Live.IndexWbgt), 1) + " ℃ (" +
                                          (s.Live.Indoor ? "内" : "外") + ")"
                                    : std::string(kMissingValueText);
      v.AirText = ValueText(values, &MeasurementRecord::AirTemp, "℃");
      v.HumidityText = ValueText(values, &MeasurementRecord::Humidity, "%");
    } else {
      v.LevelText = v.WbgtText = v.AirText = v.HumidityText = "データなし";
    }
    v.ExposureText = "連続 " + HoursMinutesText(s.Exposure.ContinuousMinutes()) + " / 本日 " +
                     HoursMinutesText(s.Exposure.TodayMinutes());
    if (!s.HasStatus) {
      v.LinkText = kMissingValueText;
    } else if (!s.Status.Online) {
      v.LinkText = "オフライン";
    } else {
      v.LinkText = LinkStateName(s.Status.Link);
      // The broker's stored word of a station not heard live since we started is not its state now.
      if (s.StatusStored && s.LastFreshLive < 0) {
        v.LinkText += s.StatusAt >= 0 ? " (" + AgeText(SecondsBetween(s.StatusAt, now)) + "の情報)" : " (古い情報)";
      }
      if (s.Status.RecordingFailing) {
        v.LinkText += "・記録できません";
        v.Detail = "記録できません: " + s.Status.RecordError;
      }
    }
    v.AgeText = s.HasLive ? AgeText(SecondsBetween(s.LiveAt, now)) : "受信なし";
    if (s.HasLive) v.LiveTime = IsoLocalTime(s.Live.Time.Local, s.Live.Time.UtcOffsetMinutes);
    rows.push_back(std::move(v));
  }
  std::sort(rows.begin(), rows.end(), StationRowBefore);
  return rows;
}

// Two lists with one cap, the oldest line going first: alerts_ keeps the history, newAlerts_ what
// was not taken yet. Callers set their flags even when the line is withheld, so a station
// registered in the middle of a danger gets no late line for it.
void SiteCore::Alert(DayCount time, const Station& s, std::string what) {
  // A station not on the site's list is listed apart, and is not the site's alarm.
  if (!s.Registered && !registry_.Open()) return;
  SiteAlertLine line{time, s.Name, std::move(what)};
  alerts_.push_back(line);
  if (alerts_.size() > kMaxAlertLines) alerts_.pop_front();
  newAlerts_.push_back(std::move(line));
  if (newAlerts_.size() > kMaxAlertLines) newAlerts_.pop_front();
}

std::vector<SiteAlertLine> SiteCore::TakeNewAlerts() {
  // Moving leaves the old lines in the list with unspecified text, so the clear() must follow.
  std::vector<SiteAlertLine> out(std::make_move_iterator(newAlerts_.begin()), std::make_move_iterator(newAlerts_.end()));
  newAlerts_.clear();
  return out;
}

void SiteCore::Log(std::string line) {
  // When full, new lines are lost and the earliest kept, the opposite of the alarm lists; taking
  // the log makes room again.
  if (log_.size() < kMaxPendingLog) log_.push_back(std::move(line));
}

std::vector<std::string> SiteCore::TakeLog() {
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

// The buffer gains a pair for a fresh live message with a good clock while TraceLive is set, and
// it has no cap, so whoever sets TraceLive must keep taking.
std::vector<std::pair<std::string, PayloadTime>> SiteCore::TakeTracedLive() {
  std::vector<std::pair<std::string, PayloadTime>> out;
  out.swap(traced_);
  return out;
}

// A name gets a path only when it has a row, and a row needs a name that passed
// UnsafeStationNameReason().
std::optional<std::filesystem::path> SiteCore::ArchiveFolder(const std::string& station) const {
  if (stations_.count(station) == 0) return std::nullopt;
  return archive_.StationFolder(station);
}

HeatStressSettings SiteCore::SettingsFor(const std::string& station) const {
  HeatStressSettings s = settings_;
  const auto it = stations_.find(station);
  // An unknown station gets the site's own indoor setting.
  if (it != stations_.end()) s.UseIndoor = it->second.Indoor;
  return s;
}

}  // namespace orb
