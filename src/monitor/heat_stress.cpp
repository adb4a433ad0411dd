/*
 * Turns WBGT and air temperature into a heat level, counts of hot minutes and a signal when a
 * limit is newly reached. The settings choose the indoor or outdoor WBGT and hold the thresholds
 * LevelOf compares it with. ExposureCounter takes minute averages in rising time order, and
 * AdvanceTo lets its counts expire when no minutes arrive; RebuildExposureFromDayFile feeds it the
 * rows already recorded today. HeatAlert remembers three conditions, so that Update answers true
 * only when one of them begins.
 */
#include "monitor/heat_stress.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/filewrite.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "monitor/day_file.h"

namespace orb {
namespace {

constexpr std::string_view kSection = "HeatStress";
// Runs parallel to kLevelsAbove and to settings.Thresholds, highest level first; the three must
// keep the same order.
constexpr std::array<const char*, 4> kThresholdKeys = {"Danger", "SevereWarning", "Warning", "Caution"};
constexpr std::array<HeatLevel, 4> kLevelsAbove = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                                   HeatLevel::Caution};

struct LevelLook {
  std::string Name;
  Rgb Background;
  Rgb Text;
};

// Text colours chosen for a contrast ratio of at least 4.5 on their background.
const std::array<LevelLook, 5> kLooks = {{
    {"危険", {220, 0, 0}, {255, 255, 255}},
    {"厳重警戒", {255, 140, 0}, {0, 0, 0}},
    {"警戒", {255, 230, 0}, {0, 0, 0}},
    {"注意", {150, 210, 255}, {0, 0, 0}},
    {"ほぼ安全", {0, 90, 255}, {255, 255, 255}},
}};

// The enumerator's value is the index, so kLooks has to follow the order of HeatLevel.
const LevelLook& Look(HeatLevel level) { return kLooks[static_cast<std::size_t>(level)]; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The minutes are padded to two digits, the hours are not: 65 gives "1:05".
std::string HoursMinutes(int minutes) {
  const int m = minutes % 60;
  return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

long long MinuteNumber(DayCount time) {
  // A row's time is a whole minute that may come back a hair below it from the day count.
  return static_cast<long long>(std::floor(time * 1440.0 + 1e-6));
}

}  // namespace

const std::string& HeatLevelName(HeatLevel level) { return Look(level).Name; }
Rgb HeatLevelBackground(HeatLevel level) { return Look(level).Background; }
Rgb HeatLevelText(HeatLevel level) { return Look(level).Text; }

void LoadHeatStressSettings(const std::filesystem::path& path, HeatStressSettings& settings) {
  const HeatStressSettings defaults;
  const IniFile ini(path);
  settings.UseIndoor = Lower(ini.ReadString(kSection, "Index", "outdoor")) == "indoor";
  settings.Sound = ini.ReadBool(kSection, "Sound", defaults.Sound);
  for (std::size_t i = 0; i < kThresholdKeys.size(); ++i) {
    const std::optional<double> value = ParseNumber(ini.ReadString(kSection, kThresholdKeys[i], ""));
    // A missing or unreadable threshold takes its own default, and the mixed set must then still
    // pass the order check below.
    settings.Thresholds[i] = value ? *value : defaults.Thresholds[i];
  }
  for (std::size_t i = 1; i < kThresholdKeys.size(); ++i) {
    // Each threshold must be strictly below the one before it: 31, 31, 28, 25 fails at the second,
    // and all four go back to the defaults. Written as a negation, the test also refuses NaN.
    if (!(settings.Thresholds[i] < settings.Thresholds[i - 1])) {
      for (std::size_t j = 0; j < kThresholdKeys.size(); ++j) settings.Thresholds[j] = defaults.Thresholds[j];
      return;
    }
  }
}

namespace {

// The shortest text that reads back as exactly this value. Fifteen digits are not always enough:
// two thresholds a hair apart would be written alike, and the next start would find them not
// descending and fall back to the defaults.
std::string ThresholdText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

void SaveHeatStressSettings(const std::filesystem::path& path, const HeatStressSettings& settings) {
  std::vector<IniEntry> entries;
  entries.push_back({std::string(kSection), "Index", settings.UseIndoor ? "indoor" : "outdoor"});
  entries.push_back({std::string(kSection), "Sound", settings.Sound ? "1" : "0"});
  for (std::size_t i = 0; i < kThresholdKeys.size(); ++i)
    entries.push_back({std::string(kSection), kThresholdKeys[i], ThresholdText(settings.Thresholds[i])});
  IniFile(path).WriteStrings(entries);
}

double SelectedWbgt(const MeasurementRecord& record, const HeatStressSettings& settings) {
  return static_cast<double>(settings.UseIndoor ? record.WbgtIndoor : record.WbgtOutdoor);
}

std::optional<double> MeasuredWbgt(const MeasurementRecord& record, const HeatStressSettings& settings) {
  if (!record.Has(settings.UseIndoor ? &MeasurementRecord::WbgtIndoor : &MeasurementRecord::WbgtOutdoor))
    return std::nullopt;
  return SelectedWbgt(record, settings);
}

// Tests from the highest threshold down, so the first one reached decides, and a value equal to a
// threshold belongs to the higher level. NaN reaches none and ends as AlmostSafe; MeasuredWbgt
// tells a missing value apart beforehand.
HeatLevel LevelOf(double wbgt, const HeatStressSettings& settings) {
  for (std::size_t i = 0; i < kLevelsAbove.size(); ++i)
    if (wbgt >= settings.Thresholds[i]) return kLevelsAbove[i];
  return HeatLevel::AlmostSafe;
}

namespace {

// Rounds down for negative minutes too, where plain division would round towards zero: minute -1
// gives day -1, not day 0.
long long DayOfMinute(long long minute) { return minute >= 0 ? minute / 1440 : (minute - 1439) / 1440; }

}  // namespace

// The last minute seen is kept, so a new day does not let an old minute be counted again.
void ExposureCounter::StartDay(long long minute) {
  hasDay_ = true;
  day_ = DayOfMinute(minute);
  continuous_ = 0;
  today_ = 0;
}

void ExposureCounter::AddMinute(DayCount minuteTime, std::optional<double> avgWbgt, std::optional<double> avgAirTemp) {
  const long long minute = MinuteNumber(minuteTime);
  // A repeated or earlier minute is ignored, so no minute counts twice.
  if (hasLast_ && minute <= lastMinute_) return;
  if (!hasDay_ || DayOfMinute(minute) != day_) StartDay(minute);
  hasLast_ = true;
  lastMinute_ = minute;
  const bool hot = (avgWbgt && *avgWbgt >= kHotWbgt) || (avgAirTemp && *avgAirTemp >= kHotAirTemp);
  // One value at its limit is enough for hot, but cool needs both values present and below. With
  // one missing and the other low the minute is undecided: it adds nothing and does not end the
  // run.
  const bool cool = !hot && avgWbgt && avgAirTemp;
  if (hot) {
    // Counts the minutes strictly between two hot ones: 600 and 603 have two between them. A run
    // survives up to kMaxGapMinutes of these, but they are not added to it.
    if (continuous_ > 0 && minute - lastHotMinute_ - 1 > kMaxGapMinutes) continuous_ = 0;
    if (continuous_ == 0) runStart_ = minute;
    ++continuous_;
    ++today_;
    lastHotMinute_ = minute;
  } else if (cool) {
    continuous_ = 0;
  }
}

void ExposureCounter::AdvanceTo(DayCount now) {
  const long long minute = MinuteNumber(now);
  // Only a later day clears the counts; a clock set back to the day before leaves them standing.
  if (hasDay_ && DayOfMinute(minute) > day_) StartDay(minute);
  if (continuous_ > 0 && minute - lastHotMinute_ - 1 > kMaxGapMinutes) continuous_ = 0;
}

void ExposureCounter::Reset() { *this = ExposureCounter(); }

const std::string& ExposureCounter::Label() {
  static const std::string label = "WBGT28/気温31以上";
  return label;
}

std::string ExposureCounter::CountsText() const {
  return "連続 " + HoursMinutes(continuous_) + " / 本日 " + HoursMinutes(today_);
}

std::string ExposureCounter::Text() const { return Label() + " " + CountsText(); }

// Adds to the counter as it stands, without a reset. The result is the number of rows handed over,
// including those AddMinute ignores as repeated or out of order.
int RebuildExposureFromDayFile(const std::filesystem::path& path, ExposureCounter& counter, bool useIndoor,
                               DayCount now, const std::function<void(const std::string&)>& log) {
  const DayFileContents contents = ReadDayFile(path, DayOf(now));
  const MainQuantity wbgt = useIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor;
  const long long nowMinute = MinuteNumber(now);
  int fed = 0;
  int later = 0;
  DayCount firstLater = 0;
  for (const DayFileMinute& minute : contents.Minutes) {
    // A row from the future would stop every real minute after it from counting today.
    if (MinuteNumber(minute.Time) > nowMinute) {
      if (later++ == 0) firstLater = minute.Time;
      continue;
    }
    counter.AddMinute(minute.Time, minute.ValueIf(wbgt), minute.ValueIf(MainQuantity::AirTemp));
    ++fed;
  }
  if (contents.Truncated && log) {
    log("今日の記録ファイルが1日分の記録より大きいため、先頭 " + std::to_string(kMaxDayFileBytes >> 20) +
        " MB だけを暑さの集計に読みました (" + PathToUtf8(path) + ")");
  }
  if (later > 0 && log) {
    log("今日の記録に現在より後の時刻の行があります (" + std::to_string(later) + " 行、最初は " +
        FormatDateTime("hh:nn", firstLater) + "): 暑さの集計には入れません");
  }
  // Ends a run whose last hot minute is already too far back, which the rows alone would leave
  // standing.
  counter.AdvanceTo(now);
  return fed;
}

// True when at least one condition holds now and did not at the previous call. All three are
// stored each time, so one that lasts reports once, and one that ends and returns reports again.
bool HeatAlert::Update(HeatLevel level, bool continuousLimit, bool dailyLimit) {
  const bool danger = level == HeatLevel::Danger;
  const bool crossed = (danger && !danger_) || (continuousLimit && !continuous_) || (dailyLimit && !daily_);
  danger_ = danger;
  continuous_ = continuousLimit;
  daily_ = dailyLimit;
  return crossed;
}

}  // namespace orb
