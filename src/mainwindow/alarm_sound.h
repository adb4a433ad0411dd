#pragma once
// The alarm's tone through the speaker: the WAV the build made, embedded in the program, played
// by Qt Multimedia's sound effect from a module (orb_alarm_speaker) that the program loads after
// its window is shown, so that start-up does not wait for the sound system's libraries. Windows
// plays it with the system's own sound call instead, and needs no module.
#include <QString>
#include <QStringList>
#include <memory>

#include "monitor/heat_alarm.h"

namespace orb {

inline constexpr const char* kAlarmToneResource = "qrc:/orb/alarm_tone.wav";

class QtAlarmSound final : public AlarmSound {
 public:
  QtAlarmSound();
  ~QtAlarmSound() override;
  // The folders the module is looked for in, in order: beside the executable (a build tree or a
  // portable copy), where an install keeps it relative to the program (a prefix moved), then
  // where this build installs it.
  static QStringList ModuleFolders();
  // Loads the module from the first of the folders that holds it. Returns an empty text when the
  // speaker is ready (or was already), otherwise what went wrong, for the console.
  QString Load(const QStringList& folders);
  bool Ready() const { return speaker_ != nullptr; }
  // Plays nothing until the module is loaded: the banner carries the alarm anyway.
  void PlayTone() override;

 private:
  std::unique_ptr<AlarmSound> speaker_;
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
