// The program's entry point: the application object, the window set, the message loop.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFont>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/data_folder.h"
#include "app/folder_lock.h"
#include "app/guarded_application.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/program_folder.h"
#include "app/qt_prompts.h"
#include "core/program_core.h"
#include "common/clock.h"
#include "windows/comctrl.h"
#ifdef _WIN32
#include "link/win_serial_port.h"
#else
#include "link/qt_serial_port.h"
#endif
#include "mainwindow/mainform.h"
#include "windows/monlist.h"
#include "polling/poll_cycle.h"
#include "review/day_review.h"
#include "review/month_report.h"
#include "review/month_report_pdf.h"
#include "review/review_window.h"
#include "windows/setwrite.h"
#include "windows/systemset.h"

namespace {

// The folder this run would use, for --help and for a refused command line.
int Usage(const orb::MonitorOptions& options, int& argc, char** argv, bool asked) {
  QCoreApplication app(argc, argv);  // no display needed
  const std::string text = orb::MonitorUsage(orb::DataFolderLine(orb::ResolveDataFolder(options)));
  std::fputs(text.c_str(), asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// --month-report: the month's PDF from the data folder's records, with no window and without the
// folder's lock (it only reads, and may run beside the station's program).
int WriteMonthReport(int& argc, char** argv, const orb::MonitorOptions& options) {
  // Fonts and the PDF need a GUI application; it never needs a screen. (Windows' own platform
  // needs none either.)
#ifndef _WIN32
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QGuiApplication app(argc, argv);
  if (QCoreApplication::arguments().size() > 1 + options.Consumed) {
    std::fputs(orb::MonitorUsage(orb::DataFolderLine(orb::ResolveDataFolder(options))).c_str(), stderr);
    return 2;
  }
  const QString file = QString::fromStdString(*options.MonthReportFile);
  try {
    const orb::DataFolder folder = orb::ResolveDataFolder(options);
    orb::StationMonthReport station;
    orb::LoadHeatStressSettings(folder.Path / orb::kBaseSetpointFile, station.Settings);
    station.Station = QString::fromStdString(
        orb::StationName(folder.Path / orb::kBaseSetpointFile, QSysInfo::machineHostName().toStdString()));
    const orb::DayCount now = orb::SystemClock().Now();
    station.Report = orb::ComputeMonthReport(folder.Path / "Record", *options.MonthReport, station.Settings, now);
    QString error;
    if (!orb::WriteMonthReportPdf(file, station, now, &error)) {
      std::fprintf(stderr, "orb-monitor: cannot write the month report to %s: %s\n", file.toLocal8Bit().constData(),
                   error.toLocal8Bit().constData());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orb-monitor: cannot write the month report to %s: %s\n", file.toLocal8Bit().constData(),
                 e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Our options are read before the application object, which needs a display: "--help", a
  // mistyped option and --headless then work anywhere. Single-dash options are the toolkit's.
  const orb::MonitorOptions options = orb::ParseMonitorOptions({argv + (argc > 0 ? 1 : 0), argv + argc});
  // The name of the per-user data folder; no display name is set, since the window system would
  // append that to every title.
  QCoreApplication::setApplicationName(orb::kApplicationName);
  if (!options.Error.empty()) {
    std::fprintf(stderr, "orb-monitor: %s\n", options.Error.c_str());
    return Usage(options, argc, argv, false);
  }
  if (options.Help) return Usage(options, argc, argv, true);
  if (options.Version) {
    std::printf("orb-monitor %s\n", orb::kVersionText);
    return 0;
  }
  if (options.MonthReport) return WriteMonthReport(argc, argv, options);
#ifdef _WIN32
  if (options.Headless) {
    std::fputs("orb-monitor: --headless is not available on Windows\n", stderr);
    return 2;
  }
#else
  if (options.Headless) return orb::RunHeadless(argc, argv, options);
#endif

  orb::GuardedApplication app(argc, argv);
  // Windows are matched with the menu entry (its icon in the task bar) by this name.
  QGuiApplication::setDesktopFileName(orb::kDesktopFileName);
  // Standard buttons and dialogs in Japanese, as the rest of the program.
  orb::InstallToolkitJapanese();
  // The windows name Windows faces; where they are missing, the nearest installed ones. Japanese
  // text takes the system's own CJK face, as in any window: naming one here loaded a second,
  // large CJK face at every start.
  QFont::insertSubstitutions("Tahoma", {"DejaVu Sans"});
  QFont::insertSubstitutions("Arial Narrow", {"Liberation Sans Narrow", "DejaVu Sans Condensed", "DejaVu Sans"});

  // Whatever the toolkit did not take is not an option of ours either.
  if (QCoreApplication::arguments().size() > 1 + options.Consumed) {
    std::fputs(orb::MonitorUsage(orb::DataFolderLine(orb::ResolveDataFolder(options))).c_str(), stderr);
    return 2;
  }

  orb::QtPrompts prompts;
  app.SetPrompts(&prompts);
  try {
    orb::SystemClock clock;
#ifdef _WIN32
    // QSerialPort's reads wait on a completion that Wine never delivers; this port polls instead.
    orb::WinSerialPort port;
#else
    orb::QtSerialPort port;
#endif
    const orb::DataFolder folder = orb::ResolveDataFolder(options);
    orb::MakeDataFolder(folder.Path);
    // One program per data folder: a second one would write into the first one's day files.
    orb::DataFolderLock lock(folder.Path);
    if (const auto taken = lock.Take(); taken != orb::DataFolderLock::Result::Taken) {
      std::fprintf(stderr, "orb-monitor: %s\n", lock.RefusalLine().c_str());
      prompts.Error(lock.RefusalBoxText());
      return taken == orb::DataFolderLock::Result::InUse ? orb::kFolderInUseExitCode : 1;
    }
    orb::ProgramCore core(port, clock, prompts, folder.Path);
    // The window set, in its order of creation; each window gets the core, none owns its state.
    // The main window is made and shown first; the others, which nobody sees before asking for
    // them, are made as soon as it is on the screen, so that a station's window comes up sooner.
    orb::TMainForm mainForm(core, prompts);
    std::optional<orb::TSysSetForm> sysSetForm;
    std::optional<orb::TMonForm> monForm;
    std::optional<orb::TWriteForm> writeForm;
    std::optional<orb::TReviewForm> reviewForm;
    // Closing the main window ends the program even while a settings window is open.
    QObject::connect(&mainForm, &orb::TMainForm::Closing, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainForm.show();
    // The request to map the window goes out before the rest is made.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sysSetForm.emplace(core, prompts);
    monForm.emplace(core);
    writeForm.emplace(core);
    reviewForm.emplace(core.Records.RecordFolder(), core.HeatSettings,
                       orb::StationName(core.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()), clock);
    reviewForm->SetJournalWriter([&core](const orb::JournalEvent& event) { core.Journal.Add(event); });
    mainForm.PrepareAlarmSpeaker();
    // The windows ask for one another by signal; only the window set knows them all.
    auto raise = [](QWidget& window) {
      window.show();
      window.raise();
      window.activateWindow();
    };
    QObject::connect(&mainForm, &orb::TMainForm::MonitorListRequested, &*monForm, [&] { raise(*monForm); });
    QObject::connect(&mainForm, &orb::TMainForm::ReviewRequested, &*reviewForm, [&] { raise(*reviewForm); });
    QObject::connect(&mainForm, &orb::TMainForm::UserSettingsSaved, &*reviewForm, [&] {
      reviewForm->SetStation(orb::StationName(core.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()));
    });
    QObject::connect(&mainForm, &orb::TMainForm::SystemSettingsRequested, &*sysSetForm, [&] { raise(*sysSetForm); });
    QObject::connect(&*sysSetForm, &orb::TSysSetForm::ConsoleRequested, &mainForm,
                     [&] { raise(*mainForm.CommCtrlForm()); });
    QObject::connect(&*sysSetForm, &orb::TSysSetForm::PortSetupRequested, &mainForm,
                     [&] { mainForm.CommCtrlForm()->BBSetupClick(); });
    QObject::connect(&*sysSetForm, &orb::TSysSetForm::WriteWindowRequested, &*writeForm, [&] { raise(*writeForm); });
    if (options.Start) QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.BBStartClick(); });
    if (options.Signboard) QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.OpenSignboard(); });
    core.JournalProgramStart(orb::kVersionText,
                             orb::StationName(core.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()));
    const int code = app.exec();
    core.JournalProgramEnd();
    return code;
  } catch (const std::exception& e) {
    // A failed start is not a success: show the reason and end with a non-zero code.
    orb::ShowEscapedError(&prompts, e.what());
  } catch (...) {
    orb::ShowEscapedError(&prompts, "");
  }
  return 1;
}
