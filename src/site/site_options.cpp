/*
 * Reads the office's command line into a SiteOptions, settles the data folder from it and derives
 * the client id for the broker. Parsing stops at the first problem and reports it in Error, with
 * earlier options already filled in, so Error has to be looked at before the other fields. The
 * folder step throws instead. The id is a hash over host name, folder and prefix, so a change to
 * one of them gives a different id.
 */
#include "site/site_options.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "common/filewrite.h"

namespace orb {

SiteOptions ParseSiteOptions(const std::vector<std::string>& arguments) {
  SiteOptions out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Takes both "--name=VALUE" and "--name VALUE"; the second form moves i on, so that the loop
    // does not read the value as an option.
    auto value = [&](const char* name, std::optional<std::filesystem::path>& slot) {
      const std::string prefix = std::string(name) + "=";
      if (a.starts_with(prefix)) {
        slot = std::filesystem::path(a.substr(prefix.size()));
      } else if (i + 1 < arguments.size()) {
        slot = std::filesystem::path(arguments[++i]);
      } else {
        out.Error = std::string(name) + " needs a value";
        return;
      }
      // Catches "--report=" and an empty next argument alike; slot is set in both branches that
      // get here.
      if (slot->empty()) out.Error = std::string(name) + " needs a value";
    };
    if (a == "--help" || a == "-h") {
      out.Help = true;
    } else if (a == "--version") {
      out.Version = true;
    } else if (a == "--data-dir" || a.starts_with("--data-dir=")) {
      value("--data-dir", out.DataDir);
    } else if (a == "--trace-repaint" || a.starts_with("--trace-repaint=")) {
      value("--trace-repaint", out.TraceRepaint);
    } else if (a == "--report" || a.starts_with("--report=")) {
      value("--report", out.ReportFile);
    } else if (a == "--day" || a.starts_with("--day=")) {
      std::optional<std::filesystem::path> text;
      value("--day", text);
      if (out.Error.empty()) {
        // "YYYY-MM-DD", a day of the calendar.
        const std::string t = text->string();
        DateTimeFields f;
        // The length and dashes are checked first because %4d and %2d also accept shorter numbers:
        // "2024-7-1" has 8 characters and fails here.
        if (t.size() == 10 && t[4] == '-' && t[7] == '-' &&
            std::sscanf(t.c_str(), "%4d-%2d-%2d", &f.Year, &f.Month, &f.Day) == 3) {
          try {
            out.ReportDay = EncodeDateTime(f);
          } catch (const std::exception&) {
          }
        }
        if (!out.ReportDay) out.Error = "--day needs a date YYYY-MM-DD, not " + t;
      }
    } else if (a == "--month-report") {
      // Must come first: the branches below index i + 1 and i + 2.
      if (i + 2 >= arguments.size()) {
        out.Error = "--month-report needs a month YYYY-MM and a file";
      } else if (out.MonthReport) {
        out.Error = "--month-report given twice";
      } else if (!(out.MonthReport = ParseYearMonth(arguments[i + 1]))) {
        out.Error = "--month-report needs a month YYYY-MM, not " + arguments[i + 1];
      } else if (arguments[i + 2].empty()) {
        out.Error = "--month-report needs a file to write";
      } else {
        out.MonthReportFile = std::filesystem::path(arguments[i + 2]);
        i += 2;
      }
    } else if (a.starts_with("--")) {
      out.Error = "unknown option " + a;
    }
    if (!out.Error.empty()) break;
  }
  // True when exactly one of the two was given.
  if (out.Error.empty() && out.ReportFile.has_value() != out.ReportDay.has_value()) {
    out.Error = "--report FILE and --day YYYY-MM-DD go together";
  }
  if (out.Error.empty() && out.MonthReport && (out.ReportFile || out.TraceRepaint)) {
    out.Error = "--month-report writes one file and ends; it does not go with --report or --trace-repaint";
  }
  return out;
}

DataFolder SiteDataFolder(const SiteOptions& options, const ProgramPlace& place) {
  const DataFolder folder = ChooseDataFolder(options.DataDir, place);
  // The office says it in Japanese, as it did before it shared the station's rules.
  if (folder.Path.empty()) {
    throw std::runtime_error("データフォルダが分かりません (ホームフォルダがありません): --data-dir で指定してください");
  }
  std::error_code ec;
  std::filesystem::create_directories(folder.Path, ec);
  // An existing folder is no error, so the outcome is judged by ec and by what is really there.
  if (ec || !std::filesystem::is_directory(folder.Path)) {
    throw std::runtime_error("データフォルダを作れません: " + PathToUtf8(folder.Path) + ": " +
                             (ec ? ec.message() : std::string("not a folder")));
  }
  return folder;
}

std::string SiteClientId(const std::string& hostName, const std::filesystem::path& dataFolder,
                         const std::string& prefix) {
  // FNV-1a over the three, each ended by a zero byte so that no two lists run together.
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](const std::string& text) {
    for (std::size_t i = 0; i <= text.size(); ++i) {  // the terminating zero included
      hash ^= static_cast<unsigned char>(text.c_str()[i]);
      hash *= 1099511628211ull;
    }
  };
  std::error_code ec;
  // Different spellings of one folder, relative or through a link, should give the same id; when
  // resolving fails the path is hashed as given.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(dataFolder, ec);
  add(hostName);
  add(PathToUtf8(ec ? dataFolder : canonical));
  add(prefix);
  char text[32];
  // The mask keeps 56 bits, which is 14 hex digits; with the 9 characters of "orb-site-" that
  // makes 23.
  std::snprintf(text, sizeof text, "orb-site-%014llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFFFull));
  return text;
}

}  // namespace orb
