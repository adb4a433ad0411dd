/*
 * Builds the communication console and ties it to the link controller both ways: the check boxes
 * set the link's log flags, and callbacks registered there bring back log lines and activity. A
 * lamp's state is kept in a property on its label and painted in a second step, so it can change
 * while the window is hidden and be caught up on showing. The connection lamp is polled by a timer
 * that runs while the window is visible; the two activity lamps are lit by callbacks and put out
 * by single-shot timers. Closing hides the window, and the callbacks stay registered until the
 * destructor.
 */
#include "windows/comctrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "common/prompts.h"
#include "link/link_controller.h"
#include "windows/port_setup_dialog.h"

namespace orb {
namespace {

const char* const kBusyMessage = "接続中は変更できません";

// The lit colour travels with the label as the property "onColor", which ApplyLamp reads back. The
// lamp has no fill of its own until ApplyLamp first paints it.
QLabel* MakeLamp(QWidget* parent, const char* name, const char* caption, const char* onColor) {
  auto* lamp = new QLabel(QString::fromLatin1(caption), parent);
  lamp->setObjectName(QString::fromLatin1(name));
  lamp->setAlignment(Qt::AlignCenter);
  lamp->setMinimumWidth(80);
  lamp->setFrameShape(QFrame::Panel);
  lamp->setFrameShadow(QFrame::Sunken);
  lamp->setProperty("onColor", QString::fromLatin1(onColor));
  lamp->setAccessibleName(QString::fromLatin1(caption) + QStringLiteral(" lamp"));
  return lamp;
}

// The block limit makes the memo drop its oldest lines once it is full, and without wrapping one
// log line stays one row. The parent may be null, as MakeLogPanel takes the memo into its panel.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setMaximumBlockCount(TCommCtrlForm::kMaxLogLines);
  memo->setAccessibleName(accessibleName);
  return memo;
}

// A log panel: its switch above its memo.
QWidget* MakeLogPanel(QWidget* parent, const char* name, QCheckBox* box, QPlainTextEdit* memo) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  // Box and memo arrive without a parent; from here the panel owns and deletes them.
  box->setParent(panel);
  memo->setParent(panel);
  layout->addWidget(box);
  layout->addWidget(memo, 1);
  return panel;
}

// A serial plug, drawn here: asking the style for a stock icon loads the icon theme machinery,
// a cost paid at every start for a picture no one needs to be exact.
QPixmap SerialPlugPicture() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(170, 180, 200));
  p.drawPolygon(QPolygonF({QPointF(2, 7), QPointF(22, 7), QPointF(19, 17), QPointF(5, 17)}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 40));
  // Two rows of pins, the lower one shifted by half a step: centres at x = 6, 9, 12, 15, 18 above
  // and 7.5, 10.5, 13.5, 16.5 below.
  for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(6.0 + 3 * i, 10.5), 1, 1);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(7.5 + 3 * i, 14), 1, 1);
  return pixmap;
}

}  // namespace

TCommCtrlForm::TCommCtrlForm(LinkController& link, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(link), prompts_(prompts) {
  setObjectName(QStringLiteral("CommCtrlForm"));
  resize(480, 520);
  // The default runner opens the real dialog with this window as its parent; SetPortSetupRunner
  // can replace it before ShowPortSetup calls it.
  runSetup_ = [this](const PortSettings& current) { return PortSetupDialog::Run(current, this); };

  PTop = new QWidget(this);
  PTop->setObjectName(QStringLiteral("PTop"));
  PTop->setAccessibleName(QStringLiteral("Port state"));
  ComLed2 = MakeLamp(PTop, "ComLed2", "Connection", "yellow");
  ComLed2->setAccessibleDescription(QStringLiteral("off"));
  ComLedTxD = MakeLamp(PTop, "ComLedTxD", "TxD", "red");
  ComLedRxD = MakeLamp(PTop, "ComLedRxD", "RxD", "lime");
  BBSetup = new QPushButton(QStringLiteral("Com Setup.."), PTop);
  BBSetup->setObjectName(QStringLiteral("BBSetup"));
  BBSetup->setAccessibleName(QStringLiteral("Com Setup"));
  BBSetup->setAccessibleDescription(QStringLiteral("Change the serial port settings (only while not connected)"));
  auto* top = new QHBoxLayout(PTop);
  top->addWidget(ComLed2);
  top->addWidget(ComLedTxD);
  top->addWidget(ComLedRxD);
  top->addStretch(1);
  top->addWidget(BBSetup);

  CBSendLog = new QCheckBox(QStringLiteral("送信ログ"));
  CBSendLog->setObjectName(QStringLiteral("CBSendLog"));
  CBSendLog->setAccessibleName(QStringLiteral("送信ログ"));
  CBSendLog->setAccessibleDescription(QStringLiteral("Log the frames sent"));
  MSend = MakeMemo(nullptr, "MSend", QStringLiteral("Send log"));
  MSend->setAccessibleDescription(QStringLiteral("Frames sent, one per line"));
  CBReciveLog = new QCheckBox(QStringLiteral("受信ログ"));
  CBReciveLog->setObjectName(QStringLiteral("CBReciveLog"));
  CBReciveLog->setAccessibleName(QStringLiteral("受信ログ"));
  CBReciveLog->setAccessibleDescription(QStringLiteral("Log the frames received"));
  MRecive = MakeMemo(nullptr, "MRecive", QStringLiteral("Receive log"));
  MRecive->setAccessibleDescription(QStringLiteral("Frames received, one per line"));

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setAccessibleName(QStringLiteral("Log divider"));
  // Neither log can be dragged down to nothing.
  Splitter1->setChildrenCollapsible(false);
  PSend = MakeLogPanel(Splitter1, "PSend", CBSendLog, MSend);
  PSend->setAccessibleName(QStringLiteral("Send log panel"));
  PRecive = MakeLogPanel(Splitter1, "PRecive", CBReciveLog, MRecive);
  PRecive->setAccessibleName(QStringLiteral("Receive log panel"));
  Splitter1->addWidget(PSend);
  Splitter1->addWidget(PRecive);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 1);

  PConsole = new QWidget(this);
  PConsole->setObjectName(QStringLiteral("PConsole"));
  PConsole->setAccessibleName(QStringLiteral("Console"));
  Image1 = new QLabel(PConsole);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(SerialPlugPicture());
  Image1->setAccessibleName(QStringLiteral("Serial link picture"));
  BBClose = new QPushButton(QStringLiteral("Close"), PConsole);
  BBClose->setObjectName(QStringLiteral("BBClose"));
  BBClose->setAccessibleName(QStringLiteral("Close"));
  BBClose->setAccessibleDescription(QStringLiteral("Hide the console; the link stays as it is"));
  auto* bottom = new QHBoxLayout(PConsole);
  bottom->addWidget(Image1);
  bottom->addStretch(1);
  bottom->addWidget(BBClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PTop);
  layout->addWidget(Splitter1, 1);
  layout->addWidget(PConsole);

  connect(BBSetup, &QPushButton::clicked, this, &TCommCtrlForm::BBSetupClick);
  connect(BBClose, &QPushButton::clicked, this, &TCommCtrlForm::BBCloseClick);
  // toggled also fires when code changes the box, so the link's flag follows the box in that case
  // too.
  connect(CBSendLog, &QCheckBox::toggled, this, &TCommCtrlForm::CBSendLogClick);
  connect(CBReciveLog, &QCheckBox::toggled, this, &TCommCtrlForm::CBReciveLogClick);

  // An activity lamp goes out when its timer runs down. Single-shot matters: a repeating timer
  // would go on firing after the lamp is dark.
  txdTimer_ = new QTimer(this);
  txdTimer_->setSingleShot(true);
  connect(txdTimer_, &QTimer::timeout, this, [this] { SetLamp(ComLedTxD, false); });
  rxdTimer_ = new QTimer(this);
  rxdTimer_->setSingleShot(true);
  connect(rxdTimer_, &QTimer::timeout, this, [this] { SetLamp(ComLedRxD, false); });
  // Not started here: showEvent starts this timer and hideEvent stops it, so a hidden console does
  // not poll the port.
  lampTimer_ = new QTimer(this);
  lampTimer_->setInterval(kLampRefreshMs);
  connect(lampTimer_, &QTimer::timeout, this, &TCommCtrlForm::RefreshLamps);

  // Both logs start switched off.
  link_.SendLogEnabled = false;
  link_.ReceiveLogEnabled = false;
  // Frames are read as Latin-1, which maps each byte to one character, so no byte value is lost to
  // a failed decoding. The event texts below are read as UTF-8 instead.
  link_.OnSendLog = [this](const std::string& line) { MSend->appendPlainText(QString::fromLatin1(line)); };
  link_.OnReceiveLog = [this](const std::string& line) { MRecive->appendPlainText(QString::fromLatin1(line)); };
  // Losses and returns of the link are always logged, in the receive pane.
  link_.OnEventLog = [this](const std::string& line) { MRecive->appendPlainText(QString::fromUtf8(line)); };
  link_.OnSendActivity = [this] { Flash(ComLedTxD, txdTimer_); };
  link_.OnReceiveActivity = [this] { Flash(ComLedRxD, rxdTimer_); };

  SetLamp(ComLed2, false);
  SetLamp(ComLedTxD, false);
  SetLamp(ComLedRxD, false);
  // The port may already be open when the console is created, so the connection lamp takes its
  // real state after the plain start values.
  RefreshLamps();
}

// The callbacks capture this, and the link is not owned here. They are removed in the destructor
// body, before the base class deletes the memos and lamps they write to.
TCommCtrlForm::~TCommCtrlForm() {
  link_.SendLogEnabled = false;
  link_.ReceiveLogEnabled = false;
  link_.OnEventLog = nullptr;
  link_.OnSendLog = nullptr;
  link_.OnReceiveLog = nullptr;
  link_.OnSendActivity = nullptr;
  link_.OnReceiveActivity = nullptr;
}

void TCommCtrlForm::SetPortSetupRunner(PortSetupRunner runner) { runSetup_ = std::move(runner); }

// Does not ask whether the port is open; BBSetupClick does so before calling. Without an answer
// from the runner the settings stay as they were and are still stored. An exception from the
// runner or from storing reaches the caller.
void TCommCtrlForm::ShowPortSetup() {
  // A reconnect that waits meanwhile pauses: it would otherwise open the port with the settings
  // being changed, and the dialog's answer would come too late for it.
  link_.SetupOpen = true;
  std::optional<PortSettings> chosen;
  try {
    chosen = runSetup_(link_.Settings);
  } catch (...) {
    // The flag must come down on this path too, or the reconnect would stay paused after the
    // failure.
    link_.SetupOpen = false;
    throw;
  }
  // The new settings go in before the pause ends, so a reconnect that resumes finds them. The
  // pause ends before storing, so a failed write cannot leave the flag set.
  if (chosen) link_.Settings = *chosen;
  link_.SetupOpen = false;
  link_.StorePortSettings();
}

void TCommCtrlForm::RefreshLamps() { SetLamp(ComLed2, link_.Connected()); }

void TCommCtrlForm::BBSetupClick() {
  if (link_.Connected()) {
    prompts_.Information(kBusyMessage);
    return;
  }
  // A settings file that cannot be written is reported with its own text, as any error that
  // reaches the top of an event handler is; the program goes on.
  try {
    ShowPortSetup();
  } catch (const std::exception& e) {
    prompts_.Error(e.what());
  }
}

void TCommCtrlForm::BBCloseClick() { hide(); }

// The memo's callback appends whatever it is given, so the switch works through the link's flag.
// Lines already in the memo stay when logging is turned off.
void TCommCtrlForm::CBSendLogClick() { link_.SendLogEnabled = CBSendLog->isChecked(); }

void TCommCtrlForm::CBReciveLogClick() { link_.ReceiveLogEnabled = CBReciveLog->isChecked(); }

void TCommCtrlForm::SetLamp(QLabel* lamp, bool on) {
  // The property is the lamp's true state; its palette and accessible description may lag behind
  // while the console is hidden.
  lamp->setProperty("lampOn", on);
  // A hidden console draws nothing; showing it brings every lamp up to date.
  if (isVisible()) ApplyLamp(lamp);
}

void TCommCtrlForm::ApplyLamp(QLabel* lamp) {
  const bool on = lamp->property("lampOn").toBool();
  const QString state = on ? QStringLiteral("on") : QStringLiteral("off");
  // The fill flag tells a painted lamp from a new one: ComLed2 is created with the description
  // "off", so the text alone would match and its first dark painting would be skipped.
  if (lamp->accessibleDescription() == state && lamp->autoFillBackground()) return;
  lamp->setAccessibleDescription(state);
  // A palette, not a style sheet: restyling re-polishes the widget, which costs far more.
  QPalette palette = lamp->palette();
  palette.setColor(QPalette::Window, on ? QColor(lamp->property("onColor").toString()) : QColor(0x40, 0x40, 0x40));
  palette.setColor(QPalette::WindowText, on ? QColor(Qt::black) : QColor(0xc0, 0xc0, 0xc0));
  lamp->setPalette(palette);
  lamp->setAutoFillBackground(true);
}

// RefreshLamps first takes the port's present state; the loop then paints the activity lamps,
// whose timers may have changed their state while nothing was drawn.
void TCommCtrlForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RefreshLamps();
  for (QLabel* lamp : {ComLed2, ComLedTxD, ComLedRxD}) ApplyLamp(lamp);
  lampTimer_->start();
}

// The activity timers are left running: one that ends after hiding still records its lamp as dark,
// so a later show does not find it stuck lit.
void TCommCtrlForm::hideEvent(QHideEvent* event) {
  lampTimer_->stop();
  QWidget::hideEvent(event);
}

// Activity while the console is hidden is dropped, not kept for the next showing.
void TCommCtrlForm::Flash(QLabel* lamp, QTimer* timer) {
  if (!isVisible()) return;  // twenty frames a second would otherwise keep a hidden window busy
  SetLamp(lamp, true);
  // Starting a running timer begins its interval anew, so steady traffic keeps the lamp lit:
  // activity at 0 and 50 ms puts it out at 150 ms, not at 100.
  timer->start(kActivityFlashMs);
}

}  // namespace orb
