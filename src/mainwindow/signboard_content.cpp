/*
 * Works out the signboard's words and colours from a SignboardInput, without touching a widget.
 * MakeSignboardContent first decides whether there is a current level, which settles the colours;
 * that and the recorder's state decide between values and a notice. Exposure, clock and heading
 * are filled in either way.
 */
#include "mainwindow/signboard_content.h"

#include <cmath>

#include "common/numtext.h"
#include "monitor/heat_stress.h"

namespace orb {
namespace {

// Hours are not padded, minutes are: 45 gives \"0:45\" and 190 gives \"3:10\".
std::string HoursMinutes(int minutes) {
  const int m = minutes % 60;
  return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

std::string Value(const MeasurementRecord& live, float MeasurementRecord::*field, const char* unit) {
  // A missing measurement is returned without its unit.
  if (!live.Has(field)) return kMissingValueText;
  return FormatFixed(static_cast<double>(live.*field), 1) + ' ' + unit;
}

std::string WhyNoValues(CollectionState state, bool useIndoor) {
  switch (state) {
    case CollectionState::Stopped:
      return "データ収集は停止しています";
    case CollectionState::Reconnecting:
      return "センサーとの接続が切れています（再接続を待っています）";
    case CollectionState::SensorSilent:
      return "センサーから測定値が届いていません";
    case CollectionState::Collecting:
      // Collecting, yet no level: the chosen WBGT itself is missing, and the text after the switch
      // names it.
      break;
  }
  return std::string("暑さ指数 ") + (useIndoor ? "WBGT(内)" : "WBGT(外)") + " が測定できていません";
}

}  // namespace

// The texts must match exactly; an unknown one counts as Stopped, so no values are shown for it.
CollectionState CollectionStateOf(const std::string& linkStateText) {
  if (linkStateText == "collecting") return CollectionState::Collecting;
  if (linkStateText == "sensor silent") return CollectionState::SensorSilent;
  if (linkStateText == "reconnecting") return CollectionState::Reconnecting;
  return CollectionState::Stopped;
}

Rgb SignboardNeutralBackground() { return {45, 45, 45}; }
Rgb SignboardNeutralText() { return {255, 255, 255}; }
Rgb SignboardAlarmBackground() { return {0, 0, 0}; }
Rgb SignboardAlarmText() { return {255, 235, 0}; }
Rgb SignboardButtonBackground() { return {255, 255, 255}; }
Rgb SignboardButtonText() { return {0, 0, 0}; }

std::string DateWithWeekday(DayCount day) {
  static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
  // Day 0, 1899-12-30, was a Saturday.
  const long long whole = static_cast<long long>(std::floor(day));
  // Day 0 gives index 6, 土; day 45874 (2025-08-05) gives 45880 % 7 = 2, 火. The second + 7 and % 7
  // keep the index in 0 to 6 for days before day 0, where % yields a negative result.
  const int weekday = static_cast<int>(((whole + 6) % 7 + 7) % 7);
  return FormatDateTime("yyyy/mm/dd", day) + " (" + kWeekdays[weekday] + ")";
}

SignboardContent MakeSignboardContent(const SignboardInput& in) {
  SignboardContent c;
  // Only a level measured now, while collecting, is shown; anything else would be an old value.
  const bool current = in.Collection == CollectionState::Collecting && in.Level.has_value();
  if (current) {
    c.LevelName = HeatLevelName(*in.Level);
    c.Background = HeatLevelBackground(*in.Level);
    c.Foreground = HeatLevelText(*in.Level);
  } else {
    c.Background = SignboardNeutralBackground();
    c.Foreground = SignboardNeutralText();
  }
  // A recording problem hides the values but keeps the level's name and colours.
  c.ValuesShown = current && !in.RecordProblem;
  std::string notice;
  if (!current) notice = WhyNoValues(in.Collection, in.UseIndoor);
  // With both reasons present, the recorder's goes on a second line.
  if (in.RecordProblem) notice += (notice.empty() ? "" : "\n") + *in.RecordProblem;
  c.Notice = notice;

  c.IndexCaption = std::string("暑さ指数 ") + (in.UseIndoor ? "WBGT(内)" : "WBGT(外)");
  c.WbgtUnit = "℃";
  if (c.ValuesShown) {
    const float MeasurementRecord::*wbgt = in.UseIndoor ? &MeasurementRecord::WbgtIndoor : &MeasurementRecord::WbgtOutdoor;
    // Read without asking Has: ValuesShown implies a level, which is there only while the chosen
    // WBGT is measured.
    c.Wbgt = FormatFixed(static_cast<double>(in.Live.*wbgt), 1);
    c.TrendArrow = TrendArrow(in.Trend);
    c.TrendWords = TrendWords(in.Trend);
    c.AirTemp = "気温 " + Value(in.Live, &MeasurementRecord::AirTemp, "℃");
    c.Humidity = "湿度 " + Value(in.Live, &MeasurementRecord::Humidity, "%");
  }
  c.Continuous = "連続 " + HoursMinutes(in.ContinuousMinutes) + " / " +
                 HoursMinutes(ExposureCounter::kContinuousLimitMinutes) + (in.ContinuousReached ? " 到達" : "");
  c.Today = "本日 " + HoursMinutes(in.TodayMinutes) + " / " + HoursMinutes(ExposureCounter::kDailyLimitMinutes) +
            (in.DailyPassed ? " 超過" : "");
  c.Clock = FormatDateTime("hh:nn", in.Now);
  c.Date = DateWithWeekday(in.Now);
  c.Station = in.Station;
  c.Heading = in.Title.empty() ? in.Station : in.Title;
  return c;
}

}  // namespace orb
