#include "mainwindow/alarm_sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "mainwindow/alarm_speaker_module.h"

#ifdef _WIN32
#include <QFile>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#endif

namespace orb {

#ifdef _WIN32
namespace {

// Windows plays a WAV held in memory with its own sound call: no module and no multimedia
// library to load, and no sound device is no error (the banner carries the alarm anyway).
class SystemSoundSpeaker final : public AlarmSound {
 public:
  explicit SystemSoundSpeaker(QByteArray wave) : wave_(std::move(wave)) {}
  ~SystemSoundSpeaker() override { PlaySoundW(nullptr, nullptr, 0); }  // the bytes go with us

  void PlayTone() override {
    PlaySoundW(reinterpret_cast<LPCWSTR>(wave_.constData()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
  }

 private:
  QByteArray wave_;
};

}  // namespace
#endif

QtAlarmSound::QtAlarmSound() = default;
QtAlarmSound::~QtAlarmSound() = default;

QStringList QtAlarmSound::ModuleFolders() {
  const QString programFolder = QCoreApplication::applicationDirPath();
  QStringList folders{programFolder};
#ifdef ORB_MODULEDIR_FROM_BINDIR
  folders << QDir::cleanPath(programFolder + '/' + QStringLiteral(ORB_MODULEDIR_FROM_BINDIR));
#endif
#ifdef ORB_INSTALL_MODULEDIR
  folders << QStringLiteral(ORB_INSTALL_MODULEDIR);
#endif
  folders.removeDuplicates();
  return folders;
}

QString QtAlarmSound::Load(const QStringList& folders) {
  if (speaker_) return {};
#ifdef _WIN32
  Q_UNUSED(folders);
  // The tone's resource path without its URL scheme.
  QFile tone(QString::fromLatin1(kAlarmToneResource).mid(3));
  if (!tone.open(QIODevice::ReadOnly)) {
    return QString::fromUtf8("警報音 %1 を読めません: %2").arg(tone.fileName(), tone.errorString());
  }
  speaker_ = std::make_unique<SystemSoundSpeaker>(tone.readAll());
  return {};
#else
  QStringList reasons;
  for (const QString& folder : folders) {
    // Only a file that is there is tried: the loader's own search path is never used, so a
    // module of the same name elsewhere cannot stand in for ours.
    QLibrary library(QDir(folder).filePath(QString::fromLatin1(kAlarmSpeakerModule)));
    bool present = false;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*") + kAlarmSpeakerModule + "*"}, QDir::Files)) {
      present = present || QLibrary::isLibrary(name);
    }
    if (!present) continue;
    // The library stays loaded for the life of the program: the speaker's code lives in it.
    const auto make = reinterpret_cast<MakeAlarmSpeaker>(library.resolve(kAlarmSpeakerFactory));
    if (make == nullptr) {
      reasons << library.errorString();
      continue;
    }
    speaker_.reset(make(kAlarmToneResource));
    return {};
  }
  if (reasons.isEmpty()) {
    return QString::fromUtf8("警報音のモジュール %1 が見つかりません (%2)")
        .arg(QString::fromLatin1(kAlarmSpeakerModule), QDir::toNativeSeparators(folders.join(QStringLiteral(", "))));
  }
  return QString::fromUtf8("警報音のモジュールを読み込めません: %1").arg(reasons.join(QStringLiteral("; ")));
#endif
}

void QtAlarmSound::PlayTone() {
  if (speaker_) speaker_->PlayTone();
}

}  // namespace orb
