#include "site/site_report.h"

#include <algorithm>
#include <system_error>

#include "common/filewrite.h"
#include "site/site_core.h"
#include "site/station_names.h"

namespace orb {

std::vector<std::string> ArchiveStations(const std::filesystem::path& siteFolder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(siteFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    std::string name = PathToUtf8(it->path().filename());
    if (!UnsafeStationNameReason(name)) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end(), StationNameBefore);
  return out;
}

std::vector<std::string> MonthReportStations(const std::filesystem::path& siteFolder,
                                             const std::vector<std::string>& registered) {
  std::vector<std::string> out = ArchiveStations(siteFolder);
  for (const std::string& name : registered)
    if (!UnsafeStationNameReason(name) && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  std::sort(out.begin(), out.end(), StationNameBefore);
  return out;
}

int DayMinutesFor(DayCount day, DayCount now) {
  if (DayOf(now) == day) return MinuteOfDay(now);
  return day > now ? 0 : 1440;
}

StationDay LoadStationDay(const std::filesystem::path& siteFolder, const std::string& station, DayCount day,
                          DayCount now, const HeatStressSettings& settings) {
  StationDay out;
  out.Station = station;
  out.Settings = settings;
  const std::filesystem::path path =
      siteFolder / PathFromUtf8(station) / ("RT_" + FormatDateTime("yyyymmdd", day) + ".RCD");
  std::error_code ec;
  out.HasFile = std::filesystem::is_regular_file(path, ec);
  const DayFileContents contents = out.HasFile ? ReadDayFile(path, day) : DayFileContents{};
  out.Ordered = MinutesInOrder(contents.Minutes);
  out.Figures = ComputeDayReport(day, contents, settings, DayMinutesFor(day, now));
  return out;
}

}  // namespace orb
