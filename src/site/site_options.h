#pragma once
// The site office program's command line and its data folder (Site.ini, the Site archive), and
// the client id its broker session keeps.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "common/datetime.h"
#include "review/month_report.h"

namespace orb {

inline constexpr const char* kSiteIniFile = "Site.ini";
inline constexpr const char* kSiteArchiveFolder = "Site";
// The name of the office's per-user data folder (~/.local/share/orb-site, %APPDATA%\orb-site).
inline constexpr const char* kSiteApplicationName = "orb-site";
// The office's menu entry, without ".desktop"; its AppStream file, which an install lays out
// beside bin/ (../share/metainfo/), tells an installed office from a build tree.
inline constexpr const char* kSiteDesktopFileName = "jp.orb_monitor.OrbSite";
inline constexpr const char* kSiteMetainfoFile = "jp.orb_monitor.OrbSite.metainfo.xml";

struct SiteOptions {
  std::optional<std::filesystem::path> DataDir;  // --data-dir DIR
  // --trace-repaint FILE: a line per station row refreshed by each repaint (the benchmark's).
  std::optional<std::filesystem::path> TraceRepaint;
  // --report FILE --day YYYY-MM-DD: the site day report of that day into FILE, without a window.
  std::optional<std::filesystem::path> ReportFile;
  std::optional<DayCount> ReportDay;
  // --month-report YYYY-MM FILE: the site month report (a summary page, then each station's) into
  // FILE, without a window; both or neither are set.
  std::optional<YearMonth> MonthReport;
  std::optional<std::filesystem::path> MonthReportFile;
  bool Help = false;
  bool Version = false;  // --version
  std::string Error;  // what was wrong with the command line; empty when nothing
};

// Our options only; what is left (the toolkit's own, single-dash) is not looked at.
SiteOptions ParseSiteOptions(const std::vector<std::string>& arguments);

// The data folder by the station's rules (app/data_folder.h): --data-dir, otherwise the program's
// own folder in a build tree or portable copy, otherwise the per-user folder of an installed
// office. Made when it is not there; throws std::runtime_error, with the folder and the system's
// reason, when it cannot be made.
DataFolder SiteDataFolder(const SiteOptions& options, const ProgramPlace& place);

// A client id that stays the same for this computer, data folder and topic prefix, so that the
// broker keeps the session (and the minutes published meanwhile) while the program is not
// running: "orb-site-" and 14 hex digits, within the 23 characters every broker accepts.
std::string SiteClientId(const std::string& hostName, const std::filesystem::path& dataFolder,
                         const std::string& prefix);

}  // namespace orb
