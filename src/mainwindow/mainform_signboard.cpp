// The main window's signboard button and F11, and the alarm's banner: kept apart from the rest of
// the window's code.
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/user_settings.h"
#include "mainwindow/mainform.h"
#include "mainwindow/signboard.h"
#include "mainwindow/signboard_content.h"
#include "review/day_review.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Builds the text form that a Qt style sheet accepts, so an Rgb of 220, 0, 0 becomes rgb(220,0,0).
QString CssColour(Rgb c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.R).arg(c.G).arg(c.B); }

// A screen on a stand with a large figure on it.
QIcon SignboardGlyph() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 70, 70), 2));
  p.setBrush(QColor(220, 0, 0));
  // The rectangle spans y 4 to 22, so the stand's upright starts at 22, on its lower edge, and the
  // figure below is centred in the same rectangle.
  p.drawRect(QRectF(3, 4, 26, 18));
  p.drawLine(QPointF(16, 22), QPointF(16, 27));
  p.drawLine(QPointF(10, 28), QPointF(22, 28));
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(3, 4, 26, 18), Qt::AlignCenter, QStringLiteral("31"));
  return QIcon(pixmap);
}

}  // namespace

void TMainForm::BuildSignboardParts() {
  // The alarm holds only the relay, so changing the relay's target later leaves the alarm itself
  // untouched.
  sound_.Use(&speaker_);

  // In the strip just before the start button, so the buttons to its right keep their places.
  BBSignboard = new QToolButton(PBottom);
  BBSignboard->setObjectName("BBSignboard");
  BBSignboard->setIcon(SignboardGlyph());
  BBSignboard->setIconSize(QSize(28, 28));
  BBSignboard->setFixedSize(41, 41);
  BBSignboard->setFocusPolicy(Qt::StrongFocus);
  BBSignboard->setToolTip(QString::fromUtf8("大型表示 (F11)"));
  BBSignboard->setAccessibleName(QString::fromUtf8("大型表示"));
  BBSignboard->setAccessibleDescription(QString::fromUtf8("暑さ指数を画面いっぱいに表示 (F11)"));
  // The strip and BBStart must be built before this runs. The new button takes BBStart's index and
  // pushes BBStart one place to the right.
  if (auto* strip = qobject_cast<QHBoxLayout*>(PBottom->layout())) strip->insertWidget(strip->indexOf(BBStart), BBSignboard);
  // Tab reaches it where it stands.
  setTabOrder(HeatIndex, BBSignboard);
  // Together the two calls chain the focus from HeatIndex to this button and then to BBStart.
  setTabOrder(BBSignboard, BBStart);
  connect(BBSignboard, &QToolButton::clicked, this, [this] { OpenSignboard(); });
  auto* signboardKey = new QAction(this);
  signboardKey->setShortcut(QKeySequence(Qt::Key_F11));
  signboardKey->setShortcutContext(Qt::WindowShortcut);
  // F11 toggles. CloseSignboard leaves the pointer set, so visibility has to be tested as well to
  // tell open from closed.
  connect(signboardKey, &QAction::triggered, this, [this] {
    if (signboard_ != nullptr && signboard_->isVisible()) CloseSignboard();
    else OpenSignboard();
  });
  addAction(signboardKey);

  // The banner across the top of the window, in the signboard's alarm colours.
  AlarmBanner = new QWidget(this);
  AlarmBanner->setObjectName("AlarmBanner");
  // A plain child widget does not paint its palette's Window colour by itself; without this the
  // band colour set below would not show.
  AlarmBanner->setAutoFillBackground(true);
  QPalette band = AlarmBanner->palette();
  const Rgb background = SignboardAlarmBackground();
  const Rgb text = SignboardAlarmText();
  band.setColor(QPalette::Window, QColor(background.R, background.G, background.B));
  band.setColor(QPalette::WindowText, QColor(text.R, text.G, text.B));
  AlarmBanner->setPalette(band);
  auto* layout = new QHBoxLayout(AlarmBanner);
  layout->setContentsMargins(8, 4, 8, 4);
  AlarmText = new QLabel(AlarmBanner);
  AlarmText->setObjectName("AlarmText");
  AlarmText->setWordWrap(true);
  QFont bold = AlarmText->font();
  bold.setPixelSize(15);
  bold.setBold(true);
  AlarmText->setFont(bold);
  AlarmAck = new QPushButton(QString::fromUtf8("確認"), AlarmBanner);
  AlarmAck->setObjectName("AlarmAck");
  AlarmAck->setAccessibleName(QString::fromUtf8("確認"));
  AlarmAck->setAccessibleDescription(QString::fromUtf8("警報を止める (Enter)"));
  AlarmAck->setFont(bold);
  AlarmAck->setMinimumWidth(80);
  // %2 stands twice in the pattern, so the text colour also draws the border.
  AlarmAck->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid %2; padding: 3px 12px; }")
                              .arg(CssColour(SignboardButtonBackground()), CssColour(SignboardButtonText())));
  layout->addWidget(AlarmText, 1);
  layout->addWidget(AlarmAck);
  // Index 0 puts the banner above everything else in the column, so the central widget and its
  // layout must already exist.
  if (auto* column = qobject_cast<QVBoxLayout*>(centralWidget()->layout())) column->insertWidget(0, AlarmBanner);
  AlarmBanner->hide();
  connect(AlarmAck, &QPushButton::clicked, this, [this] { AcknowledgeAlarm(); });
  // Enter acknowledges while the banner stands, wherever the focus is in this window.
  auto* enter = new QAction(this);
  enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  enter->setShortcutContext(Qt::WindowShortcut);
  // UpdateAlarm switches this on and off with the banner, so that Enter is left to the focused
  // control while no alarm stands.
  enter->setEnabled(false);
  // The signboard is a window of this one: its Enter comes here too, and is the signboard's.
  connect(enter, &QAction::triggered, this, [this] {
    AcknowledgeAlarm(signboard_ != nullptr && signboard_->isActiveWindow() ? journal_source::kSignboard
                                                                           : journal_source::kMainWindow);
  });
  addAction(enter);
  // UpdateAlarm uses this pointer without a null check, so this method has to run before the first
  // tick.
  alarmEnter_ = enter;
}

void TMainForm::SetAlarmSound(AlarmSound* sound) {
  // A null sound brings the speaker back, so the relay is never left without a target here.
  sound_.Use(sound != nullptr ? sound : &speaker_);
  speakerInUse_ = sound == nullptr;
}

void TMainForm::PrepareAlarmSpeaker(const QStringList& folders) {
  // Load answers with the problem in words, or an empty string when there is none. A failure is
  // only logged; the banner works without the tone.
  const QString problem = speaker_.Load(folders);
  if (!problem.isEmpty()) core_.Log(problem.toStdString() + "。警報は音なしで表示します");
}

void TMainForm::UpdateAlarm(bool crossed) {
  // Read again on every call, and before Crossing, so that a new alarm starts with the present
  // sound setting.
  alarm_.SetSoundOn(core_.HeatSettings.Sound);
  if (crossed) {
    const std::optional<HeatLevel> level = core_.CurrentLevel();
    // With no current level the optional is empty, which compares unequal to Danger, so the first
    // flag is then false.
    alarm_.Crossing({level == HeatLevel::Danger, core_.Exposure.ContinuousLimitReached(),
                     core_.Exposure.DailyLimitPassed()});
  }
  alarm_.Tick();
  // Taken after Crossing and Tick, so the banner shows the alarm as this call leaves it.
  const QString text = FromUtf8(alarm_.Text());
  if (AlarmText->text() != text) {
    AlarmText->setText(text);
    AlarmText->setAccessibleName(text);
    AlarmBanner->setAccessibleName(text);
  }
  // isVisibleTo ignores whether the window itself is shown. With isVisible, a banner in a hidden
  // window would look hidden and be set again every tick.
  if (AlarmBanner->isVisibleTo(this) != alarm_.Active()) AlarmBanner->setVisible(alarm_.Active());
  alarmEnter_->setEnabled(alarm_.Active());
  if (signboard_ != nullptr && signboard_->isVisible()) signboard_->Refresh();
}

void TMainForm::AcknowledgeAlarm(std::string_view source) {
  // Once per banner: a second press on a banner already gone is no acknowledgement.
  if (alarm_.Active()) core_.JournalAcknowledgement(alarm_.Text(), source);
  alarm_.Acknowledge();
  // Brings the banner, the Enter action and an open signboard up to date at once instead of at the
  // next tick; false, because nothing was crossed.
  UpdateAlarm(false);
}

void TMainForm::OpenSignboard() {
  // Made once and then reused, with this window as its parent and owner. The names are therefore
  // read here only at the first opening.
  if (signboard_ == nullptr) {
    signboard_ = new TSignboardForm(core_, alarm_,
                                    StationName(core_.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()), this);
    signboard_->SetNames(StationName(core_.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()),
                         LoadUserSettings(core_.BaseSetpointPath()).SignboardTitle);
    // Connected inside this branch so that there is one connection; repeating it at each opening
    // would call AcknowledgeAlarm several times for one press.
    connect(signboard_, &TSignboardForm::AcknowledgeRequested, this,
            [this] { AcknowledgeAlarm(journal_source::kSignboard); });
  }
  // On the screen the main window is on, all of it.
  if (QScreen* here = screen()) signboard_->setGeometry(here->geometry());
  // UpdateAlarm skips a hidden signboard, so its content may be old and is renewed before it
  // appears.
  signboard_->Refresh();
  signboard_->showFullScreen();
  signboard_->raise();
  signboard_->activateWindow();
  signboard_->setFocus();
}

void TMainForm::CloseSignboard() {
  // Does nothing before the first opening.
  if (signboard_ != nullptr) signboard_->close();
}

}  // namespace orb
