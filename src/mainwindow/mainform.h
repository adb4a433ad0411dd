#pragma once
// The main window: the seven read-outs, the two trend charts, the button strip and the status
// bar. It forwards its timer ticks and clicks to the program core and draws what it holds.
#include <QColor>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <memory>

#include "core/program_core.h"
#include "mainwindow/alarm_sound.h"
#include "mainwindow/chart_data.h"
#include "mainwindow/signboard_content.h"
#include "monitor/heat_alarm.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QSplitter;
class QToolButton;

namespace orb {

class Prompts;
class TCommCtrlForm;
class TSignboardForm;
class TrendPlot;

inline constexpr const char* kTitlePrefix = "ORB-series sensor monitor. Ver.";
// Our own notice line: names no company.
inline constexpr const char* kMakerNotice = "ORB-series heat-stress sensor monitor";
// Shown while the port is open but no reply has been decoded for a while.
inline constexpr const char* kSilentReadout = "---";
inline constexpr const char* kSilentSensor = "センサー応答なし";

// The collection indicator's words for the core's link state.
QString CollectionStateWords(CollectionState state);
// Its mark, drawn in colour on a transparent ground; each state has a shape of its own, so that
// the state is told without its colour.
QPixmap CollectionStateGlyph(CollectionState state, const QColor& colour, int size);

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  TMainForm(ProgramCore& core, Prompts& prompts, QWidget* parent = nullptr);
  ~TMainForm() override;

  TCommCtrlForm* CommCtrlForm() const { return commCtrlForm_; }

  void UpdateDisplay();
  void UpdateCharts();
  void SetupChartAxes();

  void MainTimerTimer();
  void BBStartClick();
  void BBStopClick();
  void BBSaveDataClick();
  // Without Shift: the user's settings dialog ("設定"); with Shift: the System Setting window.
  void BBSetpointClick();
  // "設定": opened window-modal without waiting; the dialog deletes itself when closed.
  void OpenUserSettings();
  // What the windows show of saved settings (the index box, the signboard's station and title),
  // brought up to date after the dialog's OK.
  void ShowUserSettings();
  // With Shift held: the monitor list window is asked for and the maintenance mode goes on.
  void SBStatusDblClick(bool shiftHeld);

 signals:
  // The window set shows the monitor list or the system settings; this window does not reach
  // into other windows.
  void MonitorListRequested();
  void SystemSettingsRequested();
  // The review button: the window set shows the day review window.
  void ReviewRequested();
  // The settings dialog saved: the window set passes the station on to the windows it holds.
  void UserSettingsSaved();
  // The main window was closed: the program ends, whatever other window is still open.
  void Closing();

 public:

  // Controls, named as in the rest of the program.
  QWidget* PTop = nullptr;
  QLabel* PAirTemp = nullptr;
  QLabel* PAirHumid = nullptr;
  QLabel* PORB = nullptr;
  QLabel* PWBGTo = nullptr;
  QLabel* PWBGTi = nullptr;
  QLabel* PSHumid = nullptr;
  QLabel* PDewTemp = nullptr;
  TrendPlot* RTCTemp = nullptr;
  QSplitter* Splitter1 = nullptr;
  TrendPlot* RTCHumid = nullptr;
  QWidget* PBottom = nullptr;
  QToolButton* BBStart = nullptr;
  QToolButton* BBStop = nullptr;
  QToolButton* BBSaveData = nullptr;
  QToolButton* BBSetpoint = nullptr;
  QToolButton* BBReview = nullptr;
  // Beside the start and stop buttons: whether collection runs, in words and a mark of its own.
  QLabel* CollectionIndicator = nullptr;
  CollectionState ShownCollectionState() const { return shownState_; }
  // Over the charts while the sensor is silent or rows cannot be recorded; hidden otherwise.
  QLabel* ProblemBanner = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  // The MQTT broker connection in plain words, or why publishing stays off; hidden while no broker
  // is named.
  QLabel* StatusPanelBroker = nullptr;
  // The data folder, so that two programs side by side (one sensor each) are told apart.
  QLabel* StatusPanelFolder = nullptr;
  // What the WBGT means now: the level in its colour and today's exposure.
  QLabel* HeatPanel = nullptr;
  // Which WBGT the level is taken from: outdoor (a sensor in the sun) or indoor.
  QComboBox* HeatIndex = nullptr;
  // The heat panel and the alert, brought up to date (every tick; cheap when nothing changed).
  void UpdateHeatStress();
  QTimer MainTimer;

  // "対策を記録..." (or Ctrl+N): a note of a measure taken, for today's journal.
  QToolButton* BBNote = nullptr;
  void OpenNoteDialog();

  // The signboard ("大型表示"): the strip's button or F11 opens it over the whole screen; F11 or
  // Esc there closes it. It is made when first opened.
  QToolButton* BBSignboard = nullptr;
  void OpenSignboard();
  void CloseSignboard();
  TSignboardForm* Signboard() const { return signboard_; }
  // The alarm: a tone every few seconds and this banner (also on the signboard) from a crossing
  // of the alert until "確認" or Enter.
  QWidget* AlarmBanner = nullptr;
  QLabel* AlarmText = nullptr;
  QPushButton* AlarmAck = nullptr;
  HeatAlarm& Alarm() { return alarm_; }
  // "確認" at the main window or the signboard (source says which, for the journal).
  void AcknowledgeAlarm(std::string_view source = journal_source::kMainWindow);
  // The tone goes to this sound instead of the speaker (tests); nullptr gives the speaker back.
  void SetAlarmSound(AlarmSound* sound);
  // Loads the speaker (a module, so that start-up does not wait for the sound system); called
  // once the window is on the screen. A speaker that cannot be loaded is said in the console.
  void PrepareAlarmSpeaker(const QStringList& folders = QtAlarmSound::ModuleFolders());
  bool AlarmSpeakerReady() const { return speaker_.Ready(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildReadoutStrip();
  void BuildCharts();
  void BuildButtonStrip();
  void BuildStatusBar();
  // The read-outs and status panel 1: the live values, or "---" and "センサー応答なし".
  void ShowReadouts(bool current);
  // The indicator and the banner, brought up to date (every tick; cheap when nothing changed).
  void ShowCollectionState();

  ProgramCore& core_;
  Prompts& prompts_;
  QSystemTrayIcon* tray_ = nullptr;
  TCommCtrlForm* commCtrlForm_ = nullptr;
  std::array<QLabel*, 7> readouts_{};
  ChartSeriesPoints points_;
  bool shownOnce_ = false;
  bool recordProblemShown_ = false;
  CollectionState shownState_ = CollectionState::Stopped;

  // Signboard and alarm (mainform_signboard.cpp).
  void BuildSignboardParts();
  // Every tick, after the alert: crossed is what UpdateAlert said.
  void UpdateAlarm(bool crossed);
  QtAlarmSound speaker_;
  AlarmSoundRelay sound_;
  // Whether the tone goes to the speaker (not a test's sound), which may not be loaded.
  bool speakerInUse_ = true;
  HeatAlarm alarm_{core_.ClockSource(), sound_};
  TSignboardForm* signboard_ = nullptr;
  QAction* alarmEnter_ = nullptr;
};

}  // namespace orb
