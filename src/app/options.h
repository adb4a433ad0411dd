#pragma once
// The program's own command line, read before any application object exists, so that "--help"
// and a mistyped option work without a display. Single-dash options are left to the toolkit.
#include <optional>
#include <string>
#include <vector>

#include "review/month_report.h"

namespace orb {

struct MonitorOptions {
  bool Start = false;     // --start: collect as soon as the window is shown
  bool Signboard = false;  // --signboard: the signboard over the whole screen at start
  bool Headless = false;  // --headless: no window, no display; collect at once
  bool Help = false;      // --help, -h
  bool Version = false;   // --version
  std::optional<std::string> DataDir;  // --data-dir DIR or --data-dir=DIR
  // --month-report YYYY-MM FILE: the month report of the data folder's records written as PDF
  // into FILE, without a window; both or neither are set.
  std::optional<YearMonth> MonthReport;
  std::optional<std::string> MonthReportFile;
  // How many entries of argv (after the program's name) were ours: whatever the toolkit leaves
  // beyond these is not an option of anyone's.
  int Consumed = 0;
  // Empty when the line was understood; otherwise what was wrong with it.
  std::string Error;
};

MonitorOptions ParseMonitorOptions(const std::vector<std::string>& arguments);

// The usage text; dataFolderLine says which folder this run would use.
std::string MonitorUsage(const std::string& dataFolderLine);

}  // namespace orb
