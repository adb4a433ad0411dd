#include "monitor/heat_stress.h"

#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ansifile.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "monitor/record_files.h"

namespace orb {
namespace {

constexpr std::string_view kSection = "HeatStress";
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

const LevelLook& Look(HeatLevel level) { return kLooks[static_cast<std::size_t>(level)]; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string HoursMinutes(int minutes) {
  const int m = minutes % 60;
  return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

long long MinuteNumber(DayCount time) {
  // A row's time is a whole minute that may come back a hair below it from the day count.
  return static_cast<long long>(std::floor(time * 1440.0 + 1e-6));
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

// "yyyy/mm/dd hh:nn", nothing else.
std::optional<DayCount> ParseRowTime(std::string_view text) {
  constexpr std::string_view kShape = "0000/00/00 00:00";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  DateTimeFields fields;
  fields.Year = number(0, 4);
  fields.Month = number(5, 2);
  fields.Day = number(8, 2);
  fields.Hour = number(11, 2);
  fields.Minute = number(14, 2);
  try {
    return EncodeDateTime(fields);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct RowShape {
  std::size_t FieldCount;  // including the empty field after the row's last comma
  std::size_t AirTemp;     // field index of the average
  std::size_t WbgtOutdoor;
  std::size_t WbgtIndoor;
};

// Field 0 is the time; each quantity then has average, maximum and minimum.
constexpr std::size_t AverageField(std::size_t quantityPosition) { return 1 + 3 * quantityPosition; }
// Short: air, humidity, globe, WBGT outdoor, WBGT indoor, absolute humidity, dew point.
constexpr RowShape kShortShape = {1 + 7 * 3 + 1, AverageField(0), AverageField(3), AverageField(4)};
// Long: the accumulated quantities in their order, WBGTo and WBGTi at positions 5 and 6.
constexpr RowShape kLongShape = {1 + 21 * 3 + 1, AverageField(0), AverageField(5), AverageField(6)};

}  // namespace

const std::string& HeatLevelName(HeatLevel level) { return Look(level).Name; }
Rgb HeatLevelBackground(HeatLevel level) { return Look(level).Background; }
Rgb HeatLevelText(HeatLevel level) { return Look(level).Text; }

void LoadHeatStressSettings(const std::filesystem::path& path, HeatStressSettings& settings) {
  const HeatStressSettings defaults;
  const IniFile ini(path);
  settings.UseIndoor = Lower(ini.ReadString(kSection, "Index", "outdoor")) == "indoor";
  for (std::size_t i = 0; i < kThresholdKeys.size(); ++i) {
    const std::optional<double> value = ParseNumber(ini.ReadString(kSection, kThresholdKeys[i], ""));
    settings.Thresholds[i] = value ? *value : defaults.Thresholds[i];
  }
  for (std::size_t i = 1; i < kThresholdKeys.size(); ++i) {
    if (!(settings.Thresholds[i] < settings.Thresholds[i - 1])) {
      for (std::size_t j = 0; j < kThresholdKeys.size(); ++j) settings.Thresholds[j] = defaults.Thresholds[j];
      return;
    }
  }
}

void SaveHeatStressSettings(const std::filesystem::path& path, const HeatStressSettings& settings) {
  std::vector<IniEntry> entries;
  entries.push_back({std::string(kSection), "Index", settings.UseIndoor ? "indoor" : "outdoor"});
  for (std::size_t i = 0; i < kThresholdKeys.size(); ++i)
    entries.push_back({std::string(kSection), kThresholdKeys[i], FormatGeneral(settings.Thresholds[i])});
  IniFile(path).WriteStrings(entries);
}

double SelectedWbgt(const MeasurementRecord& record, const HeatStressSettings& settings) {
  return static_cast<double>(settings.UseIndoor ? record.WbgtIndoor : record.WbgtOutdoor);
}

HeatLevel LevelOf(double wbgt, const HeatStressSettings& settings) {
  for (std::size_t i = 0; i < kLevelsAbove.size(); ++i)
    if (wbgt >= settings.Thresholds[i]) return kLevelsAbove[i];
  return HeatLevel::AlmostSafe;
}

void ExposureCounter::AddMinute(DayCount minuteTime, double avgWbgt, double avgAirTemp) {
  const long long minute = MinuteNumber(minuteTime);
  if (hasLast_ && minute <= lastMinute_) return;
  const auto day = [](long long m) { return m >= 0 ? m / 1440 : (m - 1439) / 1440; };
  if (!hasLast_ || day(minute) != day(lastMinute_)) {
    continuous_ = 0;
    today_ = 0;
  } else if (minute - lastMinute_ > 1) {
    // A minute without a row is a minute nobody can vouch for: the run is broken.
    continuous_ = 0;
  }
  hasLast_ = true;
  lastMinute_ = minute;
  const bool hot = avgWbgt >= kHotWbgt || avgAirTemp >= kHotAirTemp;
  if (hot) {
    ++continuous_;
    ++today_;
  } else {
    continuous_ = 0;
  }
}

void ExposureCounter::Reset() { *this = ExposureCounter(); }

std::string ExposureCounter::Text() const {
  return "28以上 連続 " + HoursMinutes(continuous_) + " / 本日 " + HoursMinutes(today_);
}

int RebuildExposureFromDayFile(const std::filesystem::path& path, ExposureCounter& counter, bool useIndoor) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::array<std::string, 2>& shortHeader = MinuteHeaderPair(RecordLayout::Short);
  const std::array<std::string, 2>& longHeader = MinuteHeaderPair(RecordLayout::Long);
  const RowShape* shape = nullptr;  // unknown until a header pair or a row tells
  int fed = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view raw(bytes.data() + start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line;
    try {
      line = Cp932ToUtf8(raw);
    } catch (const std::exception&) {
      continue;  // cut inside a double-byte character
    }
    if (line == shortHeader[0] || line == shortHeader[1]) {
      shape = &kShortShape;
      continue;
    }
    if (line == longHeader[0] || line == longHeader[1]) {
      shape = &kLongShape;
      continue;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    const RowShape* rowShape = shape;
    if (rowShape == nullptr) {
      if (fields.size() == kShortShape.FieldCount) rowShape = &kShortShape;
      else if (fields.size() == kLongShape.FieldCount) rowShape = &kLongShape;
      else continue;
    }
    // A row cut off by a crash lacks fields or the comma after its last value.
    if (fields.size() != rowShape->FieldCount || !fields.back().empty()) continue;
    const std::optional<DayCount> time = ParseRowTime(fields[0]);
    const std::optional<double> wbgt = ParseNumber(fields[useIndoor ? rowShape->WbgtIndoor : rowShape->WbgtOutdoor]);
    const std::optional<double> air = ParseNumber(fields[rowShape->AirTemp]);
    if (!time || !wbgt || !air) continue;
    counter.AddMinute(*time, *wbgt, *air);
    ++fed;
  }
  return fed;
}

bool HeatAlert::Update(HeatLevel level, bool continuousLimit, bool dailyLimit) {
  const bool danger = level == HeatLevel::Danger;
  const bool crossed = (danger && !danger_) || (continuousLimit && !continuous_) || (dailyLimit && !daily_);
  danger_ = danger;
  continuous_ = continuousLimit;
  daily_ = dailyLimit;
  return crossed;
}

}  // namespace orb
