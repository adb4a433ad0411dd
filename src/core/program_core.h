#pragma once
// The program's objects, created once by main() and handed by reference to the windows that use
// them: the link and its reconnection, the transactions and poll cycle, the live record and history, the maintenance
// mode, the per-minute statistics, the recorder, the history exports, the setpoint set and the
// write sequence. Standard C++ only, so
// that a test can run the whole chain (port -> poll -> record file) without a window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_controller.h"
#include "core/no_data_alert.h"
#include "link/reconnector.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"
#include "monitor/history_export.h"
#include "monitor/record_files.h"
#include "monitor/statistics.h"
#include "polling/measurement.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"
#include "publish/payloads.h"
#include "publish/publish_service.h"
#include "settings/setpoints.h"
#include "settings/write_sequence.h"

namespace orb {

class Clock;
class Prompts;
class SerialPort;

inline constexpr const char* kBaseSetpointFile = "BaseSetpoint.ini";

// "Model 2.00 Ver. 1.05", as the status bar shows the sensor.
std::string SensorIdentityText(float model, float version);

class ProgramCore {
 public:
  // programFolder holds Port0.ini, BaseSetpoint.ini and the Record folder.
  ProgramCore(SerialPort& port, const Clock& clock, Prompts& prompts, std::filesystem::path programFolder);
  ProgramCore(const ProgramCore&) = delete;
  ProgramCore& operator=(const ProgramCore&) = delete;

  const std::filesystem::path& ProgramFolder() const { return programFolder_; }
  std::filesystem::path BaseSetpointPath() const { return programFolder_ / kBaseSetpointFile; }
  const Clock& ClockSource() const { return clock_; }

  // The 200 ms tick: a due reconnection attempt, then the poll.
  void MainTimerTimer();
  // The one-second tick, with or without a window: the record tick (statistics, second and
  // minute rows) and the exposure's clock. Lines logged before a console listened go out first,
  // here and at the 200 ms tick.
  void SecondTick();
  // The live values are measurements now, or the last ones measured before a deliberate stop;
  // false while the sensor is silent, polling is starting, or collection is wanted and the port
  // is lost (being opened again).
  bool LiveValuesCurrent() const;
  // Every tick: true once when collection has been wanted for a minute without a measured second
  // (again only after data came back, or after a new start).
  bool UpdateNoDataAlert();
  // The start and stop buttons: collection wanted (the port comes back by itself while it is)
  // or not. why says who or what started or stopped it, for the journal.
  void StartCollection(std::string_view why = kByOperator);
  void StopCollection(std::string_view why = kByOperator);
  static constexpr std::string_view kByOperator = "操作";
  static constexpr std::string_view kAtProgramStart = "起動時";
  static constexpr std::string_view kAtProgramEnd = "プログラム終了";
  static constexpr std::string_view kBySignal = "シグナル";

  // Loads the saved port settings and opens the port; the connect button of the settings window
  // and the main window's start both use it. The settings window's latching pair shows it.
  void ConnectPort();
  // Closes the port and ends a reconnect as the stop button does: an explicit close holds.
  // Polling stops with the port; PollEnabled stays as it is.
  void DisconnectPort();
  // Which of the settings window's latching pair is down: the last command given through it or
  // ConnectPort, not the port's own state.
  bool ConnectionLatched() const { return connectionLatched_; }
  std::function<void()> ConnectionLatchChanged;
  // A line for the communication console (stderr when headless); kept until a console listens
  // when there is none yet.
  void Log(const std::string& line);

 private:
  const Clock& clock_;
  std::filesystem::path programFolder_;
  bool connectionLatched_ = false;
  // Publishing: the last pushed second and the last link and record states posted.
  DayCount lastPublishedSecond_ = 0;
  std::string lastLinkState_;
  std::string lastRecordState_;
  // Why publishing stays off although a broker is named; said once in the console.
  std::string publishRefusal_;
  void PublishTick();
  void FlushStartupLog();
  std::vector<std::string> startupLog_;
  RecordProblem lastRecordProblem_;
  RecordProblem lastRowsProblem_;
  NoDataAlert noData_;
  // What the journal has said last: the port lost (since when), the sensor silent (since when and
  // whether said), the level of the last minute, the alarm crossings in force, collection wanted.
  void JournalTick();
  std::optional<DayCount> portLostSince_;
  std::optional<DayCount> silentSince_;
  bool silenceJournaled_ = false;
  std::optional<HeatLevel> lastMinuteLevel_;
  bool dangerCrossed_ = false;
  bool hourCrossed_ = false;
  bool fourHoursCrossed_ = false;
  std::string sensorIdentity_;
  // Whether the console has been told that rows or journal lines cannot be written.
  bool recordFailing_ = false;
  void ReportRecordState();
  // Identical journal lines of the day so far, for the occurrence each one is published with.
  JournalRepeats journalRepeats_;

 public:
  MeasurementStore Measurements;
  // Set by either Shift gesture of the main window and never cleared while the program runs.
  bool MaintenanceMode = false;
  LinkController Link;
  Reconnector Reconnect;
  RegisterTransactions Transactions;
  PollCycle Cycle;
  StatisticsAccumulator Statistics;
  Recorder Records;
  HistoryExports Exports;
  TSetpointSet Setpoints;
  WriteSequence Writer;
  // What the WBGT means now: the level's settings, today's hot minutes (rebuilt from today's
  // minute file at start-up, then fed by every minute), and the alert's memory of crossings.
  HeatStressSettings HeatSettings;
  ExposureCounter Exposure;
  HeatAlert Alert;
  // What happened and what was done, day by day beside the minute files.
  DayJournal Journal;
  // Where the program's own events come from: the main window, or a station without one.
  std::string JournalSource{journal_source::kMainWindow};
  // Silence of this long after polling began is journaled (a start's first second is not).
  static constexpr double kSilenceJournalSeconds = 5;
  // The program's start (its version, data folder and station) and end.
  void JournalProgramStart(std::string_view version, const std::string& station);
  void JournalProgramEnd();
  // An acknowledgement of the alarm (its banner text) at a window.
  void JournalAcknowledgement(const std::string& alarmText, std::string_view source);

  // The level of the chosen WBGT while the sensor answers; nothing while it does not.
  std::optional<HeatLevel> CurrentLevel() const;
  // Once a second: true when attention is due (the level rose into danger or a limit was crossed).
  bool UpdateAlert();

  // Section "Publish" of BaseSetpoint.ini, read at start-up; nothing while no broker is set.
  std::unique_ptr<PublishService> Publishing;
  // The broker connection in plain words for the status bar, or why publishing stays off although
  // a broker is named; empty while no broker is named.
  std::string PublishStatusText() const;
  // "collecting", "reconnecting", "sensor silent" or "stopped".
  std::string LinkStateText() const;
};

}  // namespace orb
