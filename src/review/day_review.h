#pragma once
// Looking back at recorded days: which days have a minute record file (from the file names
// alone, so that a year of files lists at once), a day's minutes in time order, the figures of
// the daily heat-stress report and their CSV summary line.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "mainwindow/chart_data.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"

namespace orb {

struct RecordedDay {
  DayCount Day = 0;  // whole day count
  std::filesystem::path Path;
};

// The day of a minute record file name, "RT_yyyymmdd.RCD" (the extension in either case); none
// for any other name or a date that is not in the calendar.
std::optional<DayCount> DayOfRecordFileName(std::string_view fileName);
// The minute record files of a folder, oldest first. Nothing is opened; a missing folder lists
// nothing.
std::vector<RecordedDay> ListRecordedDays(const std::filesystem::path& recordFolder);

// The rows in time order with one row per minute: when a minute appears twice (a clock set
// back), its first row is kept.
std::vector<DayFileMinute> MinutesInOrder(const std::vector<DayFileMinute>& minutes);
// The same for the rows of one day, in one pass and without a copy of the rows: at most 1,440
// minutes come out however many rows go in (a file of a day's rows written again and again).
std::vector<DayFileMinute> DayMinutesInOrder(DayCount day, const std::vector<DayFileMinute>& minutes);

// One quantity of ordered minutes as chart points; a minute without a row breaks the line.
std::vector<ChartPoint> DayChartPoints(const std::vector<DayFileMinute>& ordered, MainQuantity quantity);

struct DayReportFigures {
  DayCount Day = 0;
  bool UseIndoor = false;  // which WBGT the figures are taken from
  // Minutes of the day with a row (one a minute, however often it was written), and those of them
  // without a measurement of the chosen WBGT: the level minutes and these add up to it.
  int RecordedMinutes = 0;
  int NoWbgtMinutes = 0;
  // Minutes of the day that had passed when the figures were made: 1440 for a past day, the
  // minutes up to now for today.
  int DayMinutes = 1440;
  bool SoFar() const { return DayMinutes < 1440; }
  // Minutes of the day (up to DayMinutes) without a row, and how many of them came before the
  // day's first row (all of them while there is none).
  int MissingMinutes = 0;
  int MinutesBeforeFirstRecord = 0;
  int MissingAfterFirstRecord() const { return MissingMinutes - MinutesBeforeFirstRecord; }
  int SkippedLines = 0;
  // The highest minute average of the chosen WBGT and the first minute it was reached.
  std::optional<double> MaxWbgt;
  DayCount MaxWbgtTime = 0;
  // The highest air temperature of the day (the highest of the minute maxima) and the first
  // minute it was reached.
  std::optional<double> MaxAirTemp;
  DayCount MaxAirTempTime = 0;
  // The highest minute average of the chosen WBGT in each hour, 0:00-0:59 first; nothing for an
  // hour without a measurement of it.
  std::array<std::optional<double>, 24> HourlyMaxWbgt{};
  // Recorded minutes by the level of their average WBGT, indexed by HeatLevel; a minute without
  // the WBGT is in NoWbgtMinutes instead.
  std::array<int, 5> LevelMinutes{};
  // The workplace rule (WBGT 28 or more, or air 31 or more), counted as the live panel counts.
  int LongestContinuousHot = 0;
  DayCount LongestContinuousStart = 0;  // first minute of the longest run
  int TotalHot = 0;
  bool ContinuousLimitReached() const { return LongestContinuousHot >= ExposureCounter::kContinuousLimitMinutes; }
  bool DailyLimitPassed() const { return TotalHot > ExposureCounter::kDailyLimitMinutes; }
};

// dayMinutes: minutes of the day that have passed (1440 for a past day), for the missing count.
DayReportFigures ComputeDayReport(DayCount day, const DayFileContents& contents, const HeatStressSettings& settings,
                                  int dayMinutes = 1440);
// The same from the day's minutes already in order (DayMinutesInOrder) and its unreadable lines.
DayReportFigures ComputeDayReport(DayCount day, const std::vector<DayFileMinute>& ordered, int skippedLines,
                                  const HeatStressSettings& settings, int dayMinutes = 1440);

// "h:mm".
std::string HoursMinutesText(int minutes);

// A header line and a summary line for a spreadsheet (UTF-8; "." as decimal separator).
std::string DayReportCsvHeader();
std::string DayReportCsvLine(const DayReportFigures& figures, std::string_view station);
// The summary file after saving a day (CP932, CR LF): the header first when the file is empty, the
// day's line in place of the lines of the same day and station already there, or added at the
// end. Every other line stays byte for byte. Throws std::runtime_error for text CP932 cannot hold.
std::string MergeDayReportCsv(std::string_view fileCp932, const DayReportFigures& figures, std::string_view station);

// A journal event's kind in a word for people: "警報", "確認", "対策", "レベル", "開始"...; the code
// itself for a kind this program does not know.
std::string JournalKindLabel(std::string_view kind);

// The events the day report lists: the alarm crossings, their acknowledgements and the notes.
bool IsReportedEvent(std::string_view kind);
struct ReportEvent {
  DayCount Time = 0;
  std::string TimeText;   // "hh:nn"
  std::string What;       // the kind's word and the event's text; a late note says when written
  std::string Value;
  std::string Where;      // the source
  std::string Who;        // the person
};
// The reported events of the day in time order (a note written later stands at the minute it is
// for); events of other days are left out.
std::vector<ReportEvent> DayReportEvents(DayCount day, const std::vector<JournalEvent>& events);

// The sensor's model and version from the day's last journal line that names them ("Model 2.00
// Ver. 1.05"); empty when none does.
std::string DaySensorIdentity(const std::vector<JournalEvent>& events);

// BaseSetpoint.ini [Report] Station, or the fallback (the host name) when it is not set.
std::string StationName(const std::filesystem::path& baseSetpointIni, const std::string& fallback);

}  // namespace orb
