/*
 * Puts a window around core_.Writer, which holds the state of the write sequence; the window
 * supplies the clock, the log and the buttons. A click on BBDo starts the writer and Timer1, each
 * timeout advances the writer by one Tick, and the timer stops once the writer no longer wants it.
 * Log lines come back through the AddLog callback. The buttons are set again from the writer's
 * answers after each of these steps.
 */
#include "windows/setwrite.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QShowEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/program_core.h"

namespace orb {

TWriteForm::TWriteForm(ProgramCore& core, QWidget* parent) : QDialog(parent), core_(core) {
  setObjectName("WriteForm");
  setWindowTitle(QString::fromUtf8("設定送出"));
  setWindowFlag(Qt::Tool);
  setWindowModality(Qt::ApplicationModal);
  QFont windowFont("Tahoma");
  windowFont.setPixelSize(12);
  setFont(windowFont);
  resize(340, 300);

  MSts = new QPlainTextEdit(this);
  MSts->setObjectName("MSts");
  MSts->setReadOnly(true);
  MSts->setAccessibleName(QString::fromUtf8("書込みログ"));
  BBDo = new QPushButton(QString::fromUtf8("　書込み実行"), this);
  BBDo->setObjectName("BBDo");
  BBClose = new QPushButton(QString::fromUtf8("終了"), this);
  BBClose->setObjectName("BBClose");
  BBCancel = new QPushButton(QString::fromUtf8("中止"), this);
  BBCancel->setObjectName("BBCancel");
  // Push buttons in a dialog are auto-default by nature, so Enter could otherwise press one of
  // them and start a run.
  for (QPushButton* b : {BBDo, BBClose, BBCancel}) b->setAutoDefault(false);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(BBClose);
  bottom->addWidget(BBCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MSts, 1);
  layout->addWidget(BBDo);
  layout->addLayout(bottom);

  Timer1.setObjectName("Timer1");
  Timer1.setInterval(kTimer1Ms);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(BBDo, &QPushButton::clicked, this, [this] { BBDoClick(); });
  connect(BBClose, &QPushButton::clicked, this, [this] { accept(); });
  connect(BBCancel, &QPushButton::clicked, this, [this] { reject(); });

  // The callback holds this window's pointer, so it must not outlive the window; the destructor
  // clears it. The core must in turn outlive the window.
  core_.Writer.AddLog = [this](const std::string& line) {
    MSts->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  };
}

TWriteForm::~TWriteForm() {
  Timer1.stop();
  core_.Writer.AddLog = nullptr;
}

namespace {

// The program's main window: the one main window among the top-level windows that is shown.
QWidget* MainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(window) != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

}  // namespace

void TWriteForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A restore from minimised is not a new run: the log and a run going on stay as they are.
  if (event->spontaneous()) return;
  // Centred on the main window, wherever the window that asked for it stands.
  QWidget* anchor = MainWindow();
  // With no main window shown the active window serves; with neither, or if that is this window
  // itself, the position is left as it is.
  if (anchor == nullptr) anchor = QApplication::activeWindow();
  if (anchor != nullptr && anchor != this) {
    // Frames included: move() places the frame.
    const QRect frame = frameGeometry();
    // For an anchor centred at (960, 540) and a frame of 340 by 330, the corner goes to (790,
    // 375).
    move(anchor->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  // The writer is told first because ShowButtons asks it for its state. Clearing afterwards
  // removes the log of the former visit.
  core_.Writer.Shown();
  MSts->clear();
  ShowButtons();
}

// Nothing reports a change of the writer's state to the buttons, so call this after every call
// that may change it.
void TWriteForm::ShowButtons() {
  BBClose->setEnabled(core_.Writer.CloseEnabled());
  BBCancel->setEnabled(core_.Writer.CancelEnabled());
}

void TWriteForm::BBDoClick() {
  // If the writer refuses to start, the timer stays off and no Tick follows.
  if (core_.Writer.Start()) Timer1.start();
  ShowButtons();
}

void TWriteForm::Timer1Timer() {
  core_.Writer.Tick();
  // Checked right after the Tick, so the step that ends the run also ends the timer.
  if (!core_.Writer.TimerRunning()) Timer1.stop();
  ShowButtons();
}

void TWriteForm::done(int result) {
  // The timer stops before the writer is told of the closing, so no Tick can follow Closed.
  Timer1.stop();
  core_.Writer.Closed();
  QDialog::done(result);
}

}  // namespace orb
