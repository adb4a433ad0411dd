#pragma once
// The signboard ("大型表示"): the heat-stress level for a screen on the wall, read from several
// metres away. It fills the screen and scales with it; what it says is worked out by
// MakeSignboardContent, and the alarm's banner stands on it as on the main window. Esc or F11
// leaves it; Enter (or the "確認" button) acknowledges the alarm; Ctrl+N (or the button at the
// bottom left) notes a measure taken.
#include <QWidget>
#include <string>

#include "mainwindow/signboard_content.h"

class QLabel;
class QPushButton;

namespace orb {

class HeatAlarm;
class ProgramCore;

inline constexpr const char* kSignboardTitle = "大型表示";

class TSignboardForm : public QWidget {
  Q_OBJECT
 public:
  TSignboardForm(ProgramCore& core, const HeatAlarm& alarm, std::string station, QWidget* parent = nullptr);

  // Brings every text up to date from the core and the alarm (the main window's tick calls it).
  void Refresh();
  const SignboardContent& Content() const { return content_; }
  // The station, and the title shown in its place when not empty ([Signboard] Title).
  void SetNames(std::string station, std::string title);

  QLabel* StationLabel = nullptr;
  QLabel* ClockLabel = nullptr;
  QLabel* LevelLabel = nullptr;
  QLabel* IndexLabel = nullptr;
  QLabel* WbgtLabel = nullptr;
  QLabel* UnitLabel = nullptr;
  QLabel* TrendLabel = nullptr;
  QLabel* AirLabel = nullptr;
  QLabel* HumidityLabel = nullptr;
  QLabel* ExposureLabel = nullptr;
  QLabel* NoticeLabel = nullptr;
  QWidget* AlarmBand = nullptr;
  QLabel* AlarmText = nullptr;
  QPushButton* AlarmAck = nullptr;
  // "対策を記録..." (or Ctrl+N): a note of a measure taken, in a dialog on top of the board.
  QPushButton* NoteButton = nullptr;
  void OpenNoteDialog();

 signals:
  // "確認" or Enter while the alarm is on.
  void AcknowledgeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();
  void SetText(QLabel* label, const std::string& text, const QString& accessible);

  ProgramCore& core_;
  const HeatAlarm& alarm_;
  std::string station_;
  std::string title_;
  SignboardContent content_;
  bool alarmShown_ = false;
  std::string alarmText_;
  bool shownOnce_ = false;
};

}  // namespace orb
