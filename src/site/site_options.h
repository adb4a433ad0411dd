#pragma once
// The site office program's command line and its data folder (Site.ini, the Site archive), and
// the client id its broker session keeps.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "review/month_report.h"

namespace orb {

inline constexpr const char* kSiteIniFile = "Site.ini";
inline constexpr const char* kSiteArchiveFolder = "Site";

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
  std::string Error;  // what was wrong with the command line; empty when nothing
};

// Our options only; what is left (the toolkit's own, single-dash) is not looked at.
SiteOptions ParseSiteOptions(const std::vector<std::string>& arguments);

// The data folder: --data-dir (made when it is not there), otherwise the executable's folder.
// Throws std::runtime_error, with the folder and the system's reason, when it cannot be made.
// One function, so that the office follows the station's data-folder rules when they are shared.
std::filesystem::path SiteDataFolder(const SiteOptions& options, const std::filesystem::path& executableFolder);

// A client id that stays the same for this computer, data folder and topic prefix, so that the
// broker keeps the session (and the minutes published meanwhile) while the program is not
// running: "orb-site-" and 14 hex digits, within the 23 characters every broker accepts.
std::string SiteClientId(const std::string& hostName, const std::filesystem::path& dataFolder,
                         const std::string& prefix);

}  // namespace orb
