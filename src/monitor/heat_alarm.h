#pragma once
// The alarm behind the heat alert: when the alert reports a crossing (the level rising into
// danger, an hour on end or four hours in the day reached), a short tone repeats every
// kRepeatSeconds and a banner stands until someone acknowledges it. The crossing itself is the
// alert's (HeatAlert, once per crossing); the alarm only holds it until acknowledged, so the same
// crossing never sounds twice and a later one sounds again. The tone is asked of a small
// interface: the window layer plays it, tests count it, a station without windows has none.
#include <string>

#include "common/clock.h"

namespace orb {

class AlarmSound {
 public:
  virtual ~AlarmSound() = default;
  // One short tone; returns at once.
  virtual void PlayTone() = 0;
};

// What is reached at the moment of a crossing.
struct AlarmCauses {
  bool Danger = false;
  bool ContinuousHour = false;
  bool DailyFourHours = false;
  bool Any() const { return Danger || ContinuousHour || DailyFourHours; }
  friend bool operator==(const AlarmCauses&, const AlarmCauses&) = default;
};

class HeatAlarm {
 public:
  static constexpr double kRepeatSeconds = 4;

  HeatAlarm(const Clock& clock, AlarmSound& sound) : clock_(clock), sound_(sound) {}

  // [HeatStress] Sound: off keeps the banner and silences the tone, also one already repeating.
  void SetSoundOn(bool on) { soundOn_ = on; }
  bool SoundOn() const { return soundOn_; }

  // A crossing reported by the alert: the alarm goes on, or stays on with the new causes added,
  // and the tone sounds at once.
  void Crossing(const AlarmCauses& causes);
  // Every tick: the tone again once kRepeatSeconds have passed since the last one.
  void Tick();
  // "確認": the tone stops and the banner goes until the next crossing.
  void Acknowledge();

  bool Active() const { return active_; }
  const AlarmCauses& Causes() const { return causes_; }
  int TonesPlayed() const { return tones_; }
  // What the banner says: "暑さ指数が「危険」になりました" and the limits reached, or empty.
  std::string Text() const;

 private:
  void Sound();

  const Clock& clock_;
  AlarmSound& sound_;
  bool soundOn_ = true;
  bool active_ = false;
  AlarmCauses causes_;
  DayCount lastTone_ = 0;
  bool toned_ = false;
  int tones_ = 0;
};

}  // namespace orb
