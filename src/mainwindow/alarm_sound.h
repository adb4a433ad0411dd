#pragma once
// The alarm's tone through the speaker: the WAV the build made, embedded in the program, played
// by Qt Multimedia's sound effect. Nothing is loaded before the first tone, so a station that
// never alarms never starts the sound system.
#include <memory>

#include "monitor/heat_alarm.h"

class QSoundEffect;

namespace orb {

inline constexpr const char* kAlarmToneResource = "qrc:/orb/alarm_tone.wav";

class QtAlarmSound final : public AlarmSound {
 public:
  QtAlarmSound();
  ~QtAlarmSound() override;
  void PlayTone() override;

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

// Passes the tone on to the sound it is given (the speaker, or a test's own).
class AlarmSoundRelay final : public AlarmSound {
 public:
  void Use(AlarmSound* target) { target_ = target; }
  void PlayTone() override {
    if (target_ != nullptr) target_->PlayTone();
  }

 private:
  AlarmSound* target_ = nullptr;
};

}  // namespace orb
