#include "site/site_report.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "common/filewrite.h"
#include "site/site_core.h"
#include "publish/station_names.h"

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
  // A station writes each row under the minute it ends at, as that minute begins: the row of
  // 10:05-10:06 is 10:06's, there from 10:06:00. So the minute now is one that has passed.
  if (DayOf(now) == day) return MinuteOfDay(now) + 1;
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
  const int dayMinutes = DayMinutesFor(day, now);
  // Only the minutes that have passed: a row stamped later (a station's clock ahead of ours) would
  // otherwise count in the levels but not as recorded.
  out.Ordered = DayMinutesInOrder(day, contents.Minutes);
  std::erase_if(out.Ordered, [&](const DayFileMinute& m) { return MinuteOfDay(m.Time) >= dayMinutes; });
  out.Figures = ComputeDayReport(day, out.Ordered, contents.SkippedLines, settings, dayMinutes);
  return out;
}

bool SiteReportsJournalKind(std::string_view kind) {
  return IsAlarmKind(kind) || kind == journal_kind::kAlarmAcknowledged || kind == journal_kind::kNote;
}

std::vector<SiteJournalEntry> LoadSiteJournal(const std::filesystem::path& siteFolder, DayCount day) {
  std::vector<SiteJournalEntry> out;
  for (const std::string& station : ArchiveStations(siteFolder)) {
    const JournalContents contents = ReadJournal(JournalFilePath(siteFolder / PathFromUtf8(station), day), day);
    for (const JournalEvent& event : contents.Events) {
      if (SiteReportsJournalKind(event.Kind)) out.push_back({station, event});
    }
  }
  // By the second: the stations are in table order already, and each one's lines in its file's.
  std::stable_sort(out.begin(), out.end(), [](const SiteJournalEntry& a, const SiteJournalEntry& b) {
    return std::llround(a.Event.Time * 86400.0) < std::llround(b.Event.Time * 86400.0);
  });
  return out;
}

}  // namespace orb
