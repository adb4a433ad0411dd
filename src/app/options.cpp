/*
 * Turns the argument list into a MonitorOptions value in one pass from left to right, and builds
 * the help text. A bad option or value stops the pass at once with Error filled in, so the other
 * fields then hold just what came before it. Consumed grows with each argument recognised here,
 * while others are passed over uncounted. Combinations that exclude each other are checked after
 * the pass.
 */
#include "app/options.h"

#include <string_view>

namespace orb {

namespace {
constexpr std::string_view kDataDirOption = "--data-dir";
}  // namespace

MonitorOptions ParseMonitorOptions(const std::vector<std::string>& arguments) {
  MonitorOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--start") {
      options.Start = true;
    } else if (argument == "--signboard") {
      options.Signboard = true;
    } else if (argument == "--headless") {
      options.Headless = true;
    } else if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument == kDataDirOption || argument.starts_with("--data-dir=")) {
      // Both spellings end in the same value but count differently: "--data-dir /tmp/a" adds 2 to
      // Consumed, one here and one at the end of the loop, while "--data-dir=/tmp/a" adds 1.
      std::string value;
      if (argument == kDataDirOption) {
        if (i + 1 >= arguments.size()) {
          options.Error = "--data-dir needs a folder";
          return options;
        }
        value = arguments[++i];
        ++options.Consumed;
      } else {
        // The + 1 skips the equals sign: the option name has 10 characters, so "--data-dir=/tmp/a"
        // is cut at 11 and leaves "/tmp/a".
        value = std::string(argument.substr(kDataDirOption.size() + 1));
      }
      if (value.empty()) {
        options.Error = "--data-dir needs a folder";
        return options;
      }
      // Repeating the same folder is accepted; only a different text is an error. The comparison
      // is by characters, so "a" and "a/" count as different.
      if (options.DataDir && *options.DataDir != value) {
        options.Error = "--data-dir given twice";
        return options;
      }
      options.DataDir = value;
    } else if (argument == "--month-report") {
      // Both values must exist: at i = 0 the list needs at least three entries, since 0 + 2 >= 2
      // is refused and 0 + 2 >= 3 is not.
      if (i + 2 >= arguments.size()) {
        options.Error = "--month-report needs a month YYYY-MM and a file";
        return options;
      }
      if (options.MonthReport) {
        options.Error = "--month-report given twice";
        return options;
      }
      const std::string& month = arguments[i + 1];
      options.MonthReport = ParseYearMonth(month);
      if (!options.MonthReport) {
        options.Error = "--month-report needs a month YYYY-MM, not " + month;
        return options;
      }
      options.MonthReportFile = arguments[i + 2];
      if (options.MonthReportFile->empty()) {
        options.Error = "--month-report needs a file to write";
        return options;
      }
      // Steps over the month and the file so that neither is read as an option; with the shared
      // increment below, the three arguments count as 3.
      i += 2;
      options.Consumed += 2;
    } else if (argument.starts_with("--")) {
      // This branch has to stay after the known options, as they begin with "--" too. A bare "--"
      // also ends here.
      options.Error = "unknown option " + std::string(argument);
      return options;
    } else {
      continue;  // the toolkit's, or a stray word that is refused once the toolkit has had its own
    }
    ++options.Consumed;
  }
  // Checked once everything is read, so the order on the command line does not matter. If both
  // conditions hold, the second message replaces the first.
  if (options.Headless && options.Signboard) options.Error = "--signboard needs a window, --headless has none";
  if (options.MonthReport && (options.Start || options.Signboard || options.Headless))
    options.Error = "--month-report writes a file and ends; it does not go with --start, --signboard or --headless";
  return options;
}

std::string MonitorUsage(const std::string& dataFolderLine) {
  return "usage: orb-monitor [--start] [--signboard] [--headless] [--data-dir DIR]\n"
         "       orb-monitor [--data-dir DIR] --month-report YYYY-MM FILE\n"
         "  --start          start collecting as soon as the window is shown, as the start button does\n"
         "  --signboard      open the signboard (大型表示) over the whole screen at start\n"
         "  --headless       no window and no display: collect, record and publish at once, log to\n"
         "                   stderr; SIGTERM or SIGINT stops\n"
         "  --data-dir DIR   keep Port0.ini, BaseSetpoint.ini, Record/ and Publish/ in DIR (made if\n"
         "                   missing); one program per folder\n"
         "  --month-report YYYY-MM FILE\n"
         "                   write the month report of the data folder's records as PDF into FILE\n"
         "                   and end, without a window (a month without records is a page saying so)\n"
         "  --version        print the version\n"
         "  --help           this text\n"
         "The data folder is the one given with --data-dir; otherwise the program's own folder when it\n"
         "runs from its build tree or a portable copy; otherwise, for an installed program, the per-user\n"
         "data folder (~/.local/share/orb-monitor).\n"
         "data folder: " +
         dataFolderLine + "\n";
}

}  // namespace orb
