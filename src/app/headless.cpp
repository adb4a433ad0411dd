#include "app/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "app/data_folder.h"
#include "app/folder_lock.h"
#include "app/program_folder.h"
#include "common/clock.h"
#include "common/numtext.h"
#include "common/prompts.h"
#include "core/program_core.h"
#include "core/start_up.h"
#include "link/qt_serial_port.h"
#include "polling/poll_cycle.h"
#include "review/day_review.h"

namespace orb {

namespace {

// The signal handler's only way out: one byte into a pipe that the event loop watches.
int stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
  errno = saved;
}

// One write per line, so that lines from a crash report or another writer never cut into it.
class StderrLog {
 public:
  explicit StderrLog(const Clock& clock) : clock_(clock) {}
  void Line(const std::string& text) const {
    const std::string line = HeadlessLogLine(clock_.Now(), text) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nobody reads stderr any more: the station goes on all the same
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  const Clock& clock_;
};

// Whatever would be a message box is a log line; no file is ever asked for.
class LogPrompts final : public Prompts {
 public:
  explicit LogPrompts(const StderrLog& log) : log_(log) {}
  void Information(const std::string& text) override { log_.Line(text); }
  void Warning(const std::string& text) override { log_.Line("warning: " + text); }
  void Error(const std::string& text) override { log_.Line("error: " + text); }
  std::optional<std::string> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> OpenFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  const StderrLog& log_;
};

// An exception that reaches the top of an event handler is logged, and the station goes on.
class HeadlessApplication final : public QCoreApplication {
 public:
  HeadlessApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
  void SetLog(const StderrLog* log) { log_ = log; }
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (log_ != nullptr) log_->Line(std::string("error: ") + e.what());
    } catch (...) {
      if (log_ != nullptr) log_->Line("error: unknown exception");
    }
    return false;
  }

 private:
  const StderrLog* log_ = nullptr;
};

bool InstallStopSignals(std::string& reason) {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // SIGHUP (the terminal or ssh session that started us has gone) ends the station as SIGTERM
  // does: the row being written is finished, the broker is told, the lock is freed. Settings are
  // read at start-up only, so a restart is what takes a changed file.
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0 ||
      ::sigaction(SIGHUP, &action, nullptr) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  // A log reader that goes away must not end the station.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::string StartLine(const ProgramCore& core, const DataFolder& folder) {
  std::string line = std::string("orb-monitor ") + kVersionText + " headless: data folder " + DataFolderLine(folder) +
                     "; port " + core.Link.Settings.Port + "; reconnect " +
                     (core.Reconnect.AutoReconnect ? "on" : "off") + "; second rows " +
                     (core.Records.SecRec ? "on" : "off") + "; ";
  if (core.Publishing) {
    const PublishSettings& publish = core.Publishing->Settings();
    line += "publishing to " + publish.Host + ":" + std::to_string(publish.Port) + " as " + publish.Prefix + "/" + publish.Station;
  } else {
    line += "publishing off";
  }
  return line;
}

}  // namespace

std::string HeadlessLogLine(DayCount time, const std::string& text) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", time) + " " + text;
}

std::string JournalLogText(const JournalEvent& event, DayCount now) {
  std::string text = "journal " + event.Kind + ": " + event.Text;
  if (!event.Value.empty()) text += " [" + event.Value + "]";
  // An event of an earlier moment (a silence that began seconds ago, a note for earlier) says when.
  if (FormatDateTime("yyyy/mm/dd hh:nn:ss", event.Time) != FormatDateTime("yyyy/mm/dd hh:nn:ss", now)) {
    text += " (" + FormatDateTime("yyyy/mm/dd hh:nn:ss", event.Time) + ")";
  }
  return text;
}

std::string HeatAlertText(const ProgramCore& core) {
  const std::string index = core.HeatSettings.UseIndoor ? "WBGT(内)" : "WBGT(外)";
  std::string text = "heat alert: ";
  if (const std::optional<HeatLevel> level = core.CurrentLevel()) {
    text += HeatLevelName(*level) + " " + index + " " +
            FormatFixed(SelectedWbgt(core.Measurements.LiveRecord, core.HeatSettings), 1) + " ℃";
  } else {
    text += index + " データなし";
  }
  text += " / " + core.Exposure.Text();
  if (core.Exposure.ContinuousLimitReached()) text += " 連続1時間に達しました";
  if (core.Exposure.DailyLimitPassed()) text += " 本日4時間を超えました";
  return text;
}

int RunHeadless(int& argc, char** argv, const MonitorOptions& options) {
  HeadlessApplication app(argc, argv);
  SystemClock clock;
  const StderrLog log(clock);
  app.SetLog(&log);
  // Stop requests are caught from here on; one that comes during start-up is served as soon as
  // the event loop runs.
  std::string reason;
  if (!InstallStopSignals(reason)) {
    log.Line("cannot watch for SIGTERM: " + reason);
    return 1;
  }
  if (QCoreApplication::arguments().size() > 1 + options.Consumed) {
    std::fputs(MonitorUsage("(not chosen: the command line was refused)").c_str(), stderr);
    return 2;
  }

  const DataFolder folder = ResolveDataFolder(options);
  try {
    MakeDataFolder(folder.Path);
  } catch (const std::exception& e) {
    log.Line(e.what());
    return 1;
  }
  DataFolderLock lock(folder.Path);
  switch (lock.Take()) {
    case DataFolderLock::Result::Taken:
      break;
    case DataFolderLock::Result::InUse:
      log.Line(lock.RefusalLine());
      return kFolderInUseExitCode;
    case DataFolderLock::Result::Failed:
      log.Line(lock.RefusalLine());
      return 1;
  }

  QSocketNotifier stopRequests(stopPipe[0], QSocketNotifier::Read);
  try {
    QtSerialPort port;
    LogPrompts prompts(log);
    ProgramCore core(port, clock, prompts, folder.Path);
    core.Link.OnEventLog = [&log](const std::string& line) { log.Line(line); };
    core.JournalSource = std::string(journal_source::kHeadless);
    // Nobody watches a window here: every journal event goes to the log as well.
    core.Journal.OnEvent = [&log, &clock](const JournalEvent& event, const std::string&) {
      log.Line(JournalLogText(event, clock.Now()));
    };
    PrepareProgramCore(core);
    log.Line(StartLine(core, folder));
    core.JournalProgramStart(kVersionText, StationName(core.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()));

    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, &app, [&core] { core.MainTimerTimer(); });
    QTimer second;
    second.setTimerType(Qt::PreciseTimer);
    second.setInterval(1000);
    QObject::connect(&second, &QTimer::timeout, &app, [&core, &log] {
      core.SecondTick();
      if (core.UpdateAlert()) log.Line(HeatAlertText(core));
    });
    QObject::connect(&stopRequests, &QSocketNotifier::activated, &app, [&] {
      unsigned char byte = 0;
      while (::read(stopPipe[0], &byte, 1) == 1) {
      }
      stopRequests.setEnabled(false);
      log.Line(std::string("stopping on ") + (byte == SIGINT ? "SIGINT" : byte == SIGHUP ? "SIGHUP" : "SIGTERM"));
      poll.stop();
      second.stop();
      core.StopCollection(ProgramCore::kBySignal);
      QCoreApplication::quit();
    });

    core.StartCollection(ProgramCore::kAtProgramStart);
    poll.start();
    second.start();
    app.exec();
    core.JournalProgramEnd();
    // The core goes with this block: a station that was publishing says "offline" as it goes.
  } catch (const std::exception& e) {
    log.Line(std::string("cannot run: ") + e.what());
    return 1;
  }
  log.Line("stopped");
  return 0;
}

}  // namespace orb
