#pragma once
// Heat stress: the daily-life level of a WBGT value, today's hot-minute exposure against the
// workplace rule (WBGT 28 or air temperature 31 for an hour on end, or more than 4 hours a day),
// and the alert that fires once each time one of them is crossed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
  // Whether the alarm sounds its tone (the banner shows either way).
  bool Sound = true;
};

// BaseSetpoint.ini [HeatStress]: Index=outdoor|indoor, Danger, SevereWarning, Warning, Caution,
// Sound=0|1. A missing file, key or unreadable value gives the default; thresholds that are not
// strictly descending are all replaced by the defaults, since the levels would otherwise overlap.
void LoadHeatStressSettings(const std::filesystem::path& path, HeatStressSettings& settings);
// Throws std::runtime_error when the file cannot be written. Other lines are kept.
void SaveHeatStressSettings(const std::filesystem::path& path, const HeatStressSettings& settings);

// The WBGT the settings choose from a record (outdoor unless UseIndoor).
double SelectedWbgt(const MeasurementRecord& record, const HeatStressSettings& settings);
// The same, or nothing when the record holds no measurement of it.
std::optional<double> MeasuredWbgt(const MeasurementRecord& record, const HeatStressSettings& settings);
// A value that is not a number compares below every threshold and gives AlmostSafe.
HeatLevel LevelOf(double wbgt, const HeatStressSettings& settings);

// Hot minutes of the current local day, fed one minute row at a time, oldest first.
class ExposureCounter {
 public:
  static constexpr double kHotWbgt = 28;
  static constexpr double kHotAirTemp = 31;
  static constexpr int kContinuousLimitMinutes = 60;
  static constexpr int kDailyLimitMinutes = 240;
  // Minutes without a measurement (no row, a reconnection, a silent sensor) between two hot
  // ones that leave the run unbroken: a short gap must not hide an hour on end.
  static constexpr int kMaxGapMinutes = 10;

  // A minute is hot when a value it has reaches its mark, cool when both values are there and
  // below their marks; a cool minute ends the run. A minute with neither verdict (a value
  // missing) neither adds to the run nor ends it. A minute not later than the last one fed is
  // ignored (a row written twice or a clock set back).
  void AddMinute(DayCount minuteTime, std::optional<double> avgWbgt, std::optional<double> avgAirTemp);
  // The clock goes on between rows: a new day starts both counts again, and a run whose last hot
  // minute lies more than kMaxGapMinutes missing minutes back is over.
  void AdvanceTo(DayCount now);
  void Reset();

  int ContinuousMinutes() const { return continuous_; }
  // The first minute of the current run (meaningful while it is not 0).
  DayCount ContinuousStart() const { return static_cast<double>(runStart_) / 1440.0; }
  int TodayMinutes() const { return today_; }
  // "WBGT28/気温31以上 連続 0:45 / 本日 3:10": Label(), a blank, CountsText().
  std::string Text() const;
  // What counts: "WBGT28/気温31以上".
  static const std::string& Label();
  // "連続 0:45 / 本日 3:10"
  std::string CountsText() const;
  bool ContinuousLimitReached() const { return continuous_ >= kContinuousLimitMinutes; }
  bool DailyLimitPassed() const { return today_ > kDailyLimitMinutes; }

 private:
  void StartDay(long long minute);

  bool hasLast_ = false;
  long long lastMinute_ = 0;     // minutes since day 0, of the last minute fed
  long long lastHotMinute_ = 0;  // of the run's last hot minute
  long long runStart_ = 0;       // of its first
  bool hasDay_ = false;
  long long day_ = 0;
  int continuous_ = 0;
  int today_ = 0;
};

// Feeds today's rows of today's minute record file (either layout, layouts may change mid-file)
// to the counter, in file order, up to now; lines it cannot read feed nothing, and a row later
// than now (a clock that was ahead, a file from another machine) is skipped with a log line.
// The counter then advances to now. A missing or unreadable file feeds nothing. Returns the
// number of rows fed.
int RebuildExposureFromDayFile(const std::filesystem::path& path, ExposureCounter& counter, bool useIndoor,
                               DayCount now, const std::function<void(const std::string&)>& log = {});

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
