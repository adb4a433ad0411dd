#pragma once
// The month report's figures: for each calendar day of a month of a record folder, the day
// report's figures (highest WBGT and when, minutes per level, the longest hot run and the day's
// hot minutes against the 1 h and 4 h marks) and the alarms and notes of that day's journal.
// Standard C++ only; the PDF is drawn elsewhere.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "review/day_review.h"

namespace orb {

struct YearMonth {
  int Year = 0;
  int Month = 0;  // 1..12
  friend bool operator==(const YearMonth&, const YearMonth&) = default;
};

// "YYYY-MM", a month of the calendar (year 1900..9999); nothing for any other text.
std::optional<YearMonth> ParseYearMonth(std::string_view text);
// "yyyy/mm" and "yyyy年m月".
std::string YearMonthText(const YearMonth& month);
std::string YearMonthTitle(const YearMonth& month);
int DaysInMonth(const YearMonth& month);
DayCount FirstDayOf(const YearMonth& month);
// The month a day count falls in.
YearMonth MonthOf(DayCount time);

// The minutes of a day that count for its missing minutes: all of a past day, those up to now of
// today, none of a day to come.
int PassedMinutesOfDay(DayCount day, DayCount now);

struct MonthReportDay {
  DayCount Day = 0;
  bool HasRecord = false;   // a minute record file for the day
  bool HasJournal = false;  // a journal file for the day
  DayReportFigures Figures;
  // Recorded minutes without a WBGT of the chosen index: with the five levels they add up to the
  // recorded minutes.
  int MinutesWithoutWbgt = 0;
  int Alarms = 0;  // IsAlarmKind events of the day
  int Notes = 0;   // notes of measures taken that day
};

struct MonthReport {
  YearMonth Month;
  bool UseIndoor = false;
  // Every day of the calendar month, the first first, with a file or without.
  std::vector<MonthReportDay> Days;

  int RecordedDays() const;
  // The month's highest WBGT and the first minute it was reached; nothing without one.
  std::optional<double> MaxWbgt() const;
  DayCount MaxWbgtTime() const;
  int DaysWithDanger() const;
  int DaysContinuousReached() const;  // an hour on end reached
  int DaysDailyPassed() const;        // more than four hours in the day
  int TotalHotMinutes() const;
  int Alarms() const;
  int Notes() const;
  bool HasAnything() const;  // a minute file or a journal on any day
};

// Reads each day file and journal of the month once (Record/RT_yyyymmdd.RCD, Record/EV_yyyymmdd.CSV);
// now decides how many minutes of today and of days to come count as missing.
MonthReport ComputeMonthReport(const std::filesystem::path& recordFolder, const YearMonth& month,
                               const HeatStressSettings& settings, DayCount now);

}  // namespace orb
