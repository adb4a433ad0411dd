#include "mainwindow/alarm_sound.h"

#include <QSoundEffect>
#include <QUrl>

namespace orb {

QtAlarmSound::QtAlarmSound() = default;
QtAlarmSound::~QtAlarmSound() = default;

void QtAlarmSound::PlayTone() {
  if (!effect_) {
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl(QString::fromUtf8(kAlarmToneResource)));
    effect_->setVolume(1.0);
  }
  // Asked while the file is still loading, it plays as soon as it is loaded; a machine without
  // an audio device plays nothing and says nothing, as the banner carries the alarm anyway.
  effect_->play();
}

}  // namespace orb
