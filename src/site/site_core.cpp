#include "site/site_core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "common/clock.h"
#include "common/filewrite.h"
#include "common/numtext.h"
#include "monitor/day_file.h"
#include "review/day_review.h"
#include "site/site_options.h"
#include "site/station_names.h"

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
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string_view na(a.data() + si, ei - si);
      const std::string_view nb(b.data() + sj, ej - sj);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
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

SiteCore::SiteCore(std::filesystem::path dataFolder, std::string prefix, HeatStressSettings settings,
                   const Clock& clock)
    : dataFolder_(std::move(dataFolder)),
      prefix_(std::move(prefix)),
      settings_(settings),
      clock_(clock),
      archive_(dataFolder_ / kSiteArchiveFolder) {
  // Every station ever seen has a folder: it keeps its row after a restart, before it is heard.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(archive_.SiteFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = PathToUtf8(it->path().filename());
    if (!UnsafeStationNameReason(name)) Find(name, true);
  }
}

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
  if (stations_.size() >= kMaxStations) {
    if (!stationOverflowLogged_) {
      stationOverflowLogged_ = true;
      Log("観測点が " + std::to_string(kMaxStations) + " を超えました: これより後の観測点は表示も記録もしません");
    }
    return nullptr;
  }
  Station& s = stations_[name];
  s.Name = name;
  s.Indoor = settings_.UseIndoor;
  RebuildExposure(s);
  return &s;
}

void SiteCore::RebuildExposure(Station& s) {
  const DayCount now = clock_.Now();
  s.Exposure.Reset();
  RebuildExposureFromDayFile(archive_.DayFilePath(s.Name, DayOf(now)), s.Exposure, s.Indoor, now,
                             [&](const std::string& line) { Log("観測点 " + s.Name + ": " + line); });
  // What today's rows already crossed was crossed before: not news now.
  s.Continuous = s.Exposure.ContinuousLimitReached();
  s.DailyDay = s.Exposure.DailyLimitPassed() ? DayOf(now) : -1;
}

void SiteCore::Take(const std::vector<IncomingMessage>& messages) {
  const std::string start = prefix_ + "/";
  for (const IncomingMessage& m : messages) {
    if (!m.Topic.starts_with(start)) continue;
    const std::string_view rest = std::string_view(m.Topic).substr(start.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view leaf = rest.substr(slash + 1);
    if (leaf != "live" && leaf != "status" && leaf != "minute" && leaf != "alert") continue;
    Station* s = Find(std::string(rest.substr(0, slash)), true);
    if (s == nullptr) continue;
    if (leaf == "live") TakeLive(*s, m);
    else if (leaf == "status") TakeStatus(*s, m);
    else if (leaf == "minute") TakeMinute(*s, m);
    else TakeAlert(*s, m);
  }
}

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
  s.LiveFresh = !m.Retained;
  // The broker's stored copy is as old as the time it carries.
  s.LiveAt = m.Retained ? std::min(live->Time.Local, now) : now;
  if (live->Indoor != s.Indoor) {
    s.Indoor = live->Indoor;
    RebuildExposure(s);
  }
  if (!s.LiveFresh) return;
  s.LastFreshLive = now;
  s.QuietAlerted = false;
  const bool danger = live->Level == HeatLevel::Danger;
  if (danger && !s.Danger) Alert(live->Time.Local, s, DangerText(live->IndexWbgt, live->Indoor));
  s.Danger = danger;
  if (TraceLive) traced_.emplace_back(s.Name, live->Time);
}

void SiteCore::TakeStatus(Station& s, const IncomingMessage& m) {
  std::string error;
  const std::optional<StatusMessage> status = DecodeStatusPayload(m.Payload, &error);
  if (!status) return DecodeFailed(s, "status", error);
  const bool wasFailing = s.HasStatus && s.Status.RecordingFailing;
  const std::string oldError = s.Status.RecordError;
  s.HasStatus = true;
  s.Status = *status;
  s.StatusAt = clock_.Now();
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
  const StationArchive::Outcome outcome = archive_.AddMinute(s.Name, *minute, &error);
  if (outcome == StationArchive::Outcome::Failed) {
    if (error != s.LastArchiveError) Log("観測点 " + s.Name + " の記録を書けません: " + error);
    s.LastArchiveError = error;
  } else if (outcome != StationArchive::Outcome::Duplicate && !s.LastArchiveError.empty()) {
    s.LastArchiveError.clear();
    Log("観測点 " + s.Name + " の記録を再開しました");
  }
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
  if (alert->Danger && !s.Danger) Alert(alert->Time.Local, s, DangerText(alert->IndexWbgt, alert->Indoor));
  s.Danger = alert->Danger;
}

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
    s.Continuous = s.Continuous && s.Exposure.ContinuousLimitReached();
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

bool SiteCore::Current(const Station& s, DayCount now) const {
  if (!s.HasLive || !s.LiveFresh || SecondsBetween(s.LiveAt, now) > kStaleSeconds) return false;
  return !(s.HasStatus && !s.Status.Online && s.StatusAt >= s.LiveAt);
}

std::vector<StationView> SiteCore::Rows() const {
  const DayCount now = clock_.Now();
  std::vector<StationView> rows;
  rows.reserve(stations_.size());
  for (const auto& [name, s] : stations_) {
    StationView v;
    v.Station = name;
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
      if (s.Status.RecordingFailing) {
        v.LinkText += "・記録できません";
        v.Detail = "記録できません: " + s.Status.RecordError;
      }
    }
    v.AgeText = s.HasLive ? AgeText(SecondsBetween(s.LiveAt, now)) : "受信なし";
    rows.push_back(std::move(v));
  }
  std::sort(rows.begin(), rows.end(), StationRowBefore);
  return rows;
}

void SiteCore::Alert(DayCount time, const Station& s, std::string what) {
  SiteAlertLine line{time, s.Name, std::move(what)};
  alerts_.push_back(line);
  if (alerts_.size() > kMaxAlertLines) alerts_.pop_front();
  newAlerts_.push_back(std::move(line));
  if (newAlerts_.size() > kMaxAlertLines) newAlerts_.erase(newAlerts_.begin());
}

std::vector<SiteAlertLine> SiteCore::TakeNewAlerts() {
  std::vector<SiteAlertLine> out;
  out.swap(newAlerts_);
  return out;
}

void SiteCore::Log(std::string line) {
  if (log_.size() < kMaxPendingLog) log_.push_back(std::move(line));
}

std::vector<std::string> SiteCore::TakeLog() {
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

std::vector<std::pair<std::string, PayloadTime>> SiteCore::TakeTracedLive() {
  std::vector<std::pair<std::string, PayloadTime>> out;
  out.swap(traced_);
  return out;
}

std::optional<std::filesystem::path> SiteCore::ArchiveFolder(const std::string& station) const {
  if (stations_.count(station) == 0) return std::nullopt;
  return archive_.StationFolder(station);
}

HeatStressSettings SiteCore::SettingsFor(const std::string& station) const {
  HeatStressSettings s = settings_;
  const auto it = stations_.find(station);
  if (it != stations_.end()) s.UseIndoor = it->second.Indoor;
  return s;
}

}  // namespace orb
