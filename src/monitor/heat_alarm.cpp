/*
 * Holds a reported crossing until it is acknowledged and repeats a tone meanwhile. Crossing adds
 * its causes to those already held, Tick repeats the tone by the clock, and Text builds the banner
 * from the causes. Acknowledge clears them.
 */
#include "monitor/heat_alarm.h"

namespace orb {
namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

void HeatAlarm::Crossing(const AlarmCauses& causes) {
  if (!active_) causes_ = {};
  active_ = true;
  causes_.Danger = causes_.Danger || causes.Danger;
  causes_.ContinuousHour = causes_.ContinuousHour || causes.ContinuousHour;
  causes_.DailyFourHours = causes_.DailyFourHours || causes.DailyFourHours;
  Sound();
}

void HeatAlarm::Tick() {
  if (!active_) return;
  // A clock set back restarts the wait rather than silencing the alarm until it catches up.
  const double since = (clock_.Now() - lastTone_) * kSecondsPerDay;
  // With no tone played yet, as when the sound was off at the crossing, it sounds at once. The
  // margin accepts a difference of day fractions that lands just under four seconds.
  if (!toned_ || since < 0 || since >= kRepeatSeconds - 1e-6) Sound();
}

void HeatAlarm::Acknowledge() {
  active_ = false;
  causes_ = {};
  toned_ = false;
}

void HeatAlarm::Sound() {
  if (!soundOn_) return;
  sound_.PlayTone();
  ++tones_;
  toned_ = true;
  lastTone_ = clock_.Now();
}

std::string HeatAlarm::Text() const {
  if (!active_) return {};
  std::string text;
  auto add = [&text](const char* part) {
    if (!text.empty()) text += "　";
    text += part;
  };
  if (causes_.Danger) add("暑さ指数が「危険」になりました");
  if (causes_.ContinuousHour) add("WBGT28/気温31以上が連続1時間に達しました");
  if (causes_.DailyFourHours) add("WBGT28/気温31以上が本日4時間を超えました");
  if (text.empty()) add("暑さの警報");
  return text;
}

}  // namespace orb
