#pragma once
// Heat stress: the daily-life level of a WBGT value, today's hot-minute exposure against the
// workplace rule (WBGT 28 or air temperature 31 for an hour on end, or more than 4 hours a day),
// and the alert that fires once each time one of them is crossed.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/datetime.h"
#include "polling/measurement.h"

namespace orb {

enum class HeatLevel { Danger, SevereWarning, Warning, Caution, AlmostSafe };

// "危険", "厳重警戒", "警戒", "注意", "ほぼ安全" (UTF-8).
const std::string& HeatLevelName(HeatLevel level);

struct Rgb {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Red, orange, yellow, light blue, blue.
Rgb HeatLevelBackground(HeatLevel level);
// Black or white, whichever reads better on the level's background.
Rgb HeatLevelText(HeatLevel level);

struct HeatStressSettings {
  bool UseIndoor = false;
  // Lower bounds of Danger, SevereWarning, Warning and Caution, strictly descending.
  double Thresholds[4] = {31, 28, 25, 21};
};

// BaseSetpoint.ini [HeatStress]: Index=outdoor|indoor, Danger, SevereWarning, Warning, Caution.
// A missing file, key or unreadable value gives the default; thresholds that are not strictly
// descending are all replaced by the defaults, since the levels would otherwise overlap.
void LoadHeatStressSettings(const std::filesystem::path& path, HeatStressSettings& settings);
// Throws std::runtime_error when the file cannot be written. Other lines are kept.
void SaveHeatStressSettings(const std::filesystem::path& path, const HeatStressSettings& settings);

// The WBGT the settings choose from a record (outdoor unless UseIndoor).
double SelectedWbgt(const MeasurementRecord& record, const HeatStressSettings& settings);
// A value that is not a number compares below every threshold and gives AlmostSafe.
HeatLevel LevelOf(double wbgt, const HeatStressSettings& settings);

// Hot minutes of the current local day, fed one minute row at a time, oldest first.
class ExposureCounter {
 public:
  static constexpr double kHotWbgt = 28;
  static constexpr double kHotAirTemp = 31;
  static constexpr int kContinuousLimitMinutes = 60;
  static constexpr int kDailyLimitMinutes = 240;

  // A minute not later than the last one fed is ignored (a row written twice or a clock set back).
  void AddMinute(DayCount minuteTime, double avgWbgt, double avgAirTemp);
  void Reset();

  int ContinuousMinutes() const { return continuous_; }
  int TodayMinutes() const { return today_; }
  // "28以上 連続 0:45 / 本日 3:10"
  std::string Text() const;
  bool ContinuousLimitReached() const { return continuous_ >= kContinuousLimitMinutes; }
  bool DailyLimitPassed() const { return today_ > kDailyLimitMinutes; }

 private:
  bool hasLast_ = false;
  long long lastMinute_ = 0;  // minutes since day 0
  int continuous_ = 0;
  int today_ = 0;
};

// Feeds every row ReadDayFile accepts from a minute record file (either layout, layouts may
// change mid-file) to the counter, in file order; lines it skips, such as one cut off by a crash,
// feed nothing. A missing or unreadable file feeds nothing. Returns the number of rows fed.
int RebuildExposureFromDayFile(const std::filesystem::path& path, ExposureCounter& counter, bool useIndoor);

// Draws attention once per crossing: the level rising into Danger, or a limit becoming true.
class HeatAlert {
 public:
  // True when at least one of the three crossed since the previous call.
  bool Update(HeatLevel level, bool continuousLimit, bool dailyLimit);

 private:
  bool danger_ = false;
  bool continuous_ = false;
  bool daily_ = false;
};

}  // namespace orb
