#pragma once
// The site day report's figures: for a chosen day, each station of the Site archive with the
// figures of its one-page report (highest WBGT and its time, time in each level, the hot-minute
// runs against the 1 h and 4 h marks, missing minutes), and the alarms, acknowledgements and notes
// of the stations' journals. Standard C++ only.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"
#include "review/day_review.h"

namespace orb {

// The stations of the archive: its folders with a safe station name, in table order of names.
std::vector<std::string> ArchiveStations(const std::filesystem::path& siteFolder);
// The stations of the month report: every one in the archive and every registered one with a
// safe name (a station registered but never heard of has its page too), once each, in table order.
std::vector<std::string> MonthReportStations(const std::filesystem::path& siteFolder,
                                             const std::vector<std::string>& registered);

// The minutes of the day that count for the missing minutes: all of a past day, those up to now
// of today (the minute now included: its row is written as it begins), none of a day to come.
int DayMinutesFor(DayCount day, DayCount now);

struct StationDay {
  std::string Station;
  bool HasFile = false;  // the station has a minute file for the day
  HeatStressSettings Settings;
  std::vector<DayFileMinute> Ordered;  // the day's minutes that have passed, in time order, one row each
  DayReportFigures Figures;
};

// One station's day from its archive folder (Site/<station>).
StationDay LoadStationDay(const std::filesystem::path& siteFolder, const std::string& station, DayCount day,
                          DayCount now, const HeatStressSettings& settings);

// One line of the site's journal table.
struct SiteJournalEntry {
  std::string Station;
  JournalEvent Event;
};

// True for what the site's report lists of a journal: the alarms, their acknowledgements and notes.
bool SiteReportsJournalKind(std::string_view kind);
// Those events of the day from every station's journal in the archive (Site/<station>/EV_*.CSV), in
// time order (stations in table order within a second, each station's own order kept).
std::vector<SiteJournalEntry> LoadSiteJournal(const std::filesystem::path& siteFolder, DayCount day);

}  // namespace orb
