// The speaker behind the alarm, in a module of its own: loading Qt Multimedia and the sound
// system's libraries added about 16 ms to every start, so the program loads them only once its
// window is on the screen.
#include <QSoundEffect>
#include <QUrl>
#include <QtGlobal>
#include <memory>

#include "mainwindow/alarm_speaker_module.h"

namespace {

class SoundEffectSpeaker final : public orb::AlarmSound {
 public:
  explicit SoundEffectSpeaker(const char* source) : source_(QString::fromUtf8(source)) {}

  void PlayTone() override {
    if (!effect_) {
      effect_ = std::make_unique<QSoundEffect>();
      effect_->setSource(QUrl(source_));
      effect_->setVolume(1.0);
    }
    // Asked while the file is still loading, it plays as soon as it is loaded; a machine without
    // an audio device plays nothing and says nothing, as the banner carries the alarm anyway.
    effect_->play();
  }

 private:
  QString source_;
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace

extern "C" Q_DECL_EXPORT orb::AlarmSound* orb_make_alarm_speaker(const char* source) {
  return new SoundEffectSpeaker(source);
}
