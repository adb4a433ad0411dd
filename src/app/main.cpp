// The program's entry point: the application object, the window set, the message loop.
#include <QDir>
#include <QFont>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "app/guarded_application.h"
#include "core/program_core.h"
#include "app/qt_prompts.h"
#include "common/clock.h"
#include "link/comctrl.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainform.h"
#include "monitor/monlist.h"
#include "review/day_review.h"
#include "review/review_window.h"
#include "settings/setwrite.h"
#include "settings/systemset.h"

namespace {

int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: orb-monitor [--start] [--signboard]\n"
               "  --start       start collecting as soon as the window is shown, as the start button does\n"
               "  --signboard   open the signboard (大型表示) over the whole screen at start\n");
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Our options are read before the application object, which needs a display: "--help" and a
  // mistyped option then work anywhere. Single-dash options are the toolkit's.
  bool startCollecting = false;
  bool signboard = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--start") {
      startCollecting = true;
    } else if (argument == "--signboard") {
      signboard = true;
    } else if (argument == "--help" || argument == "-h") {
      return Usage(true);
    } else if (argument.starts_with("--")) {
      return Usage(false);
    }
  }
  // No application display name is set: the window system would append it to every title.
  orb::GuardedApplication app(argc, argv);
  // Japanese captions need a CJK face wherever the named one is missing.
  QFont::insertSubstitutions("Tahoma", {"DejaVu Sans", "Noto Sans CJK JP"});
  QFont::insertSubstitutions("Arial Narrow", {"Liberation Sans Narrow", "DejaVu Sans Condensed", "DejaVu Sans", "Noto Sans CJK JP"});

  // Whatever the toolkit did not take is not an option of ours either.
  if (QCoreApplication::arguments().size() > 1 + (startCollecting ? 1 : 0) + (signboard ? 1 : 0)) return Usage(false);

  orb::QtPrompts prompts;
  app.SetPrompts(&prompts);
  try {
    orb::SystemClock clock;
    orb::QtSerialPort port;
    const std::filesystem::path folder = QDir(QCoreApplication::applicationDirPath()).filesystemAbsolutePath();
    orb::ProgramCore core(port, clock, prompts, folder);
    // The window set, in its order of creation; each window gets the core, none owns its state.
    orb::TMainForm mainForm(core, prompts);
    orb::TSysSetForm sysSetForm(core, prompts);
    orb::TMonForm monForm(core);
    orb::TWriteForm writeForm(core);
    orb::TReviewForm reviewForm(core.Records.RecordFolder(), core.HeatSettings,
                                orb::StationName(core.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()),
                                clock);
    // The windows ask for one another by signal; only the window set knows them all.
    auto raise = [](QWidget& window) {
      window.show();
      window.raise();
      window.activateWindow();
    };
    QObject::connect(&mainForm, &orb::TMainForm::MonitorListRequested, &monForm, [&] { raise(monForm); });
    QObject::connect(&mainForm, &orb::TMainForm::ReviewRequested, &reviewForm, [&] { raise(reviewForm); });
    QObject::connect(&mainForm, &orb::TMainForm::SystemSettingsRequested, &sysSetForm, [&] { raise(sysSetForm); });
    QObject::connect(&sysSetForm, &orb::TSysSetForm::ConsoleRequested, &mainForm,
                     [&] { raise(*mainForm.CommCtrlForm()); });
    QObject::connect(&sysSetForm, &orb::TSysSetForm::PortSetupRequested, &mainForm,
                     [&] { mainForm.CommCtrlForm()->BBSetupClick(); });
    QObject::connect(&sysSetForm, &orb::TSysSetForm::WriteWindowRequested, &writeForm, [&] { raise(writeForm); });
    // Closing the main window ends the program even while a settings window is open.
    QObject::connect(&mainForm, &orb::TMainForm::Closing, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainForm.show();
    if (startCollecting) QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.BBStartClick(); });
    if (signboard) QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.OpenSignboard(); });
    const int code = app.exec();
    return code;
  } catch (const std::exception& e) {
    // A failed start is not a success: show the reason and end with a non-zero code.
    orb::ShowEscapedError(&prompts, e.what());
  } catch (...) {
    orb::ShowEscapedError(&prompts, "");
  }
  return 1;
}
