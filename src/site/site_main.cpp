// orb-site, the site office's program: every station on the site's broker in one window.
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/folder_lock.h"
#include "app/guarded_application.h"
#include "app/program_folder.h"
#include "app/qt_prompts.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "common/version.h"
#include "monitor/heat_stress.h"
#include "publish/publish_settings.h"
#include "site/site_core.h"
#include "review/month_report_pdf.h"
#include "site/site_options.h"
#include "site/site_report.h"
#include "site/site_report_pdf.h"
#include "site/site_subscriber.h"
#include "site/site_window.h"
#include "site/web_page.h"
#include "site/web_server.h"

namespace {

// The folder this run would use is said too, as orb-monitor's --help does.
int Usage(int& argc, char** argv, const orb::SiteOptions& options, bool asked, const std::string& error = {}) {
  if (!error.empty()) std::fprintf(stderr, "orb-site: %s\n", error.c_str());
  std::optional<QCoreApplication> own;  // no display needed
  if (QCoreApplication::instance() == nullptr) own.emplace(argc, argv);
  const std::string folder =
      orb::DataFolderLine(orb::ChooseDataFolder(options.DataDir, orb::LocateProgram(orb::kSiteMetainfoFile)));
  std::fprintf(asked ? stdout : stderr,
               "usage: orb-site [--data-dir DIR] [--report FILE --day YYYY-MM-DD | --month-report YYYY-MM FILE]\n"
               "       orb-site --help | --version\n"
               "  --data-dir DIR   keep Site.ini and the Site archive in DIR (made when missing); by\n"
               "                   default the program's own folder in a build tree or portable copy,\n"
               "                   and the per-user data folder when installed\n"
               "  --report FILE --day YYYY-MM-DD\n"
               "                   write the site day report of that day as PDF into FILE and end,\n"
               "                   without a window (for a scheduled task)\n"
               "  --month-report YYYY-MM FILE\n"
               "                   write the month report as PDF into FILE and end, without a window: a\n"
               "                   page of every station's month, then each station's own page\n"
               "data folder: %s\n",
               folder.c_str());
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Our options are read before the application object, which needs a display.
  std::vector<std::string> ours;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).starts_with("--") || std::string(argv[i]) == "-h") ours.push_back(argv[i]);
    // The value of an option of ours that takes one.
    const std::string a = argv[i];
    if ((a == "--data-dir" || a == "--trace-repaint" || a == "--report" || a == "--day") && i + 1 < argc) {
      ours.push_back(argv[++i]);
    }
    // The month and the file of --month-report.
    if (a == "--month-report")
      for (int k = 0; k < 2 && i + 1 < argc; ++k) ours.push_back(argv[++i]);
  }
  const orb::SiteOptions options = orb::ParseSiteOptions(ours);
  // The name of the per-user data folder, as orb-monitor's.
  QCoreApplication::setApplicationName(orb::kSiteApplicationName);
  if (options.Help) return Usage(argc, argv, options, true);
  if (!options.Error.empty()) return Usage(argc, argv, options, false, options.Error);
  if (options.Version) {
    std::printf("orb-site %s\n", orb::kVersionText);
    return 0;
  }
  // The report needs no screen.
  if ((options.ReportFile || options.MonthReportFile) && std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  orb::GuardedApplication app(argc, argv);
  // Windows are matched with the office's menu entry (its icon in the task bar) by this name.
  QGuiApplication::setDesktopFileName(orb::kSiteDesktopFileName);
  // The toolkit's own texts (file dialogs, standard buttons) in Japanese, as in orb-monitor.
  orb::InstallToolkitJapanese();
  // As in orb-monitor: Japanese takes the system's own CJK face.
  QFont::insertSubstitutions("Tahoma", {"DejaVu Sans"});
  // Whatever the toolkit did not take is not an option of ours either.
  if (QCoreApplication::arguments().size() > 1 + static_cast<qsizetype>(ours.size()))
    return Usage(argc, argv, options, false);

  orb::QtPrompts prompts;
  app.SetPrompts(&prompts);
  try {
    orb::SystemClock clock;
    const std::filesystem::path folder = orb::SiteDataFolder(options, orb::LocateProgram(orb::kSiteMetainfoFile)).Path;
    const std::filesystem::path ini = folder / orb::kSiteIniFile;
    const orb::PublishSettings broker = orb::LoadBrokerSettings(ini, "Broker");
    orb::HeatStressSettings heat;
    orb::LoadHeatStressSettings(ini, heat);
    if (options.ReportFile) {
      // Each station's WBGT is the one Site.ini names: no station has said otherwise yet.
      QString error;
      const QString file = QString::fromStdString(orb::PathToUtf8(*options.ReportFile));
      if (!orb::WriteSiteReportPdf(file, folder / orb::kSiteArchiveFolder, *options.ReportDay, clock.Now(),
                                   [&](const std::string&) { return heat; }, &error)) {
        std::fprintf(stderr, "orb-site: %s: %s\n", file.toStdString().c_str(), error.toStdString().c_str());
        return 1;
      }
      return 0;
    }
    if (options.MonthReportFile) {
      // Every station by Site.ini's index and levels, as the day report; only reads the archive.
      const orb::DayCount now = clock.Now();
      const std::filesystem::path site = folder / orb::kSiteArchiveFolder;
      std::vector<orb::StationMonthReport> stations;
      for (const std::string& name : orb::MonthReportStations(site, orb::LoadSiteRegistry(ini).Registered)) {
        stations.push_back({QString::fromStdString(name), heat,
                            orb::ComputeMonthReport(site / orb::PathFromUtf8(name), *options.MonthReport, heat, now)});
      }
      QString error;
      const QString file = QString::fromStdString(orb::PathToUtf8(*options.MonthReportFile));
      if (!orb::WriteSiteMonthReportPdf(file, *options.MonthReport, stations, now, &error)) {
        std::fprintf(stderr, "orb-site: cannot write the month report to %s: %s\n", file.toStdString().c_str(),
                     error.toStdString().c_str());
        return 1;
      }
      return 0;
    }
    // One office per folder: two would both append the same minutes to the archive. (The report
    // above only reads, and may be made while the office runs.)
    orb::DataFolderLock lock(folder, "orb-site");
    if (const auto taken = lock.Take(); taken != orb::DataFolderLock::Result::Taken) {
      std::fprintf(stderr, "orb-site: %s\n", lock.RefusalLine().c_str());
      prompts.Error(lock.RefusalBoxText());
      return taken == orb::DataFolderLock::Result::InUse ? orb::kFolderInUseExitCode : 1;
    }
    orb::SiteCore core(folder, broker.Prefix, heat, clock, orb::LoadSiteRegistry(ini));
    std::unique_ptr<orb::SiteSubscriber> subscriber;
    if (!broker.Refusal.empty()) {
      // The archive can still be looked at; nothing is subscribed to under a prefix that cannot be.
      std::fprintf(stderr, "orb-site: %s\n", broker.Refusal.c_str());
      prompts.Warning(broker.Refusal);
    } else if (broker.Enabled()) {
      subscriber = std::make_unique<orb::SiteSubscriber>(
          broker, orb::SiteClientId(orb::LocalHostName(), folder, broker.Prefix));
      subscriber->Start();
    }
    std::FILE* trace = nullptr;
    if (options.TraceRepaint) {
      trace = std::fopen(options.TraceRepaint->string().c_str(), "w");
      if (trace == nullptr) throw std::runtime_error("cannot write " + orb::PathToUtf8(*options.TraceRepaint));
    }
    // The page for phones (Site.ini [Web]): off unless asked for, and refused in words when it is
    // not safe to open. Declared before the window, which publishes to it once a second.
    const orb::WebSettings webSettings = orb::LoadWebSettings(ini);
    std::string webLine = webSettings.Refusal;
    std::unique_ptr<orb::WebServer> web;
    orb::WebHistory webHistory;
    std::uint64_t webVersion = 0;
    if (webSettings.Enabled && webLine.empty()) {
      const orb::WebToken token = orb::LoadWebToken(webSettings.TokenFile);
      webLine = token.Refusal;
      if (webLine.empty()) {
        web = std::make_unique<orb::WebServer>(webSettings, token.Value);
        webLine = web->Start();
        if (!webLine.empty()) web.reset();
        else webLine = "携帯向けのページを開きました: " + web->Address() + " (アドレスに ?token= とトークンを付けて開きます)";
      }
    }
    const auto publishPage = [&] {
      if (!web) return;
      const orb::DayCount now = clock.Now();
      std::vector<orb::StationView> rows = core.Rows();
      webHistory.Add(rows, now);
      web->Publish(orb::MakeWebSnapshot(++webVersion, now, std::move(rows), core.Alerts(), webHistory));
    };
    orb::TSiteForm form(core, subscriber.get());
    form.SetRepaintTrace(trace);
    if (!webLine.empty()) form.AddLog(webLine);
    publishPage();
    // After the window's own refresh: the page shows what the table has just taken.
    QObject::connect(form.RefreshTimer, &QTimer::timeout, &form, publishPage);
    form.show();
    const int code = app.exec();
    if (web) web->Stop();
    if (trace != nullptr) std::fclose(trace);
    return code;  // the window ends the subscription and keeps what it had received
  } catch (const std::exception& e) {
    orb::ShowEscapedError(&prompts, e.what());
  } catch (...) {
    orb::ShowEscapedError(&prompts, "");
  }
  return 1;
}
