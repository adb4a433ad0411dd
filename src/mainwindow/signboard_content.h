#pragma once
// What the signboard ("大型表示") shows, worked out without a window: the level's name and
// colours, the chosen WBGT, air temperature and humidity, the trend, today's hot minutes
// against their marks, the clock and the station; and, when the values are not current
// measurements or the rows are not being recorded, the words that take their place.
#include <optional>
#include <string>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "monitor/wbgt_trend.h"
#include "polling/measurement.h"

namespace orb {

// The program core's LinkStateText(): "collecting", "sensor silent", "reconnecting", "stopped".
enum class CollectionState { Collecting, SensorSilent, Reconnecting, Stopped };
CollectionState CollectionStateOf(const std::string& linkStateText);

struct SignboardInput {
  CollectionState Collection = CollectionState::Stopped;
  // The level of the chosen WBGT while it is measured (ProgramCore::CurrentLevel).
  std::optional<HeatLevel> Level;
  MeasurementRecord Live;
  bool UseIndoor = false;
  // The recorder's problem in words while rows cannot be written.
  std::optional<std::string> RecordProblem;
  int ContinuousMinutes = 0;
  int TodayMinutes = 0;
  bool ContinuousReached = false;
  bool DailyPassed = false;
  WbgtTrend Trend = WbgtTrend::Unknown;
  DayCount Now = 0;
  std::string Station;
  // [Signboard] Title: shown in the station's place when set.
  std::string Title;
};

struct SignboardContent {
  // False: Notice stands where the WBGT, air temperature and humidity would be.
  bool ValuesShown = false;
  // The level's name, empty while there is no current level; written whenever it has a colour.
  std::string LevelName;
  Rgb Background;
  Rgb Foreground;
  std::string IndexCaption;  // "暑さ指数 WBGT(外)"
  std::string Wbgt;          // "31.5"
  std::string WbgtUnit;      // "℃"
  std::string TrendArrow;    // "↑", "→", "↓" or ""
  std::string TrendWords;    // "上昇", "横ばい", "下降", "傾向 --"
  std::string AirTemp;       // "気温 33.2 ℃" ("気温 ---" without a measurement)
  std::string Humidity;      // "湿度 65.0 %"
  std::string Continuous;    // "連続 0:45 / 1:00", " 到達" once reached
  std::string Today;         // "本日 3:10 / 4:00", " 超過" once passed
  std::string Clock;         // "14:32"
  std::string Date;          // "2025/08/05 (火)"
  std::string Station;
  // What the board's corner says: the title when one is set, else the station.
  std::string Heading;
  // In words: why there are no current values, and that recording fails (one line each).
  std::string Notice;
  friend bool operator==(const SignboardContent&, const SignboardContent&) = default;
};

SignboardContent MakeSignboardContent(const SignboardInput& input);

// The board's colours besides the levels': while there is no level, and the alarm's band with
// its button. Every text the board writes is on one of these or on a level colour.
Rgb SignboardNeutralBackground();
Rgb SignboardNeutralText();
Rgb SignboardAlarmBackground();
Rgb SignboardAlarmText();
Rgb SignboardButtonBackground();
Rgb SignboardButtonText();

// "yyyy/mm/dd (曜)".
std::string DateWithWeekday(DayCount day);

}  // namespace orb
