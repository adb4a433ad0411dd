/*
 * Turns a month of minute record files and journals into one entry per calendar day, and works out
 * the month's totals from those entries. ComputeMonthReport walks the days in order: it finds the
 * minute file, has ComputeDayReport make the figures, then counts alarms and notes from the
 * journal. A day with neither file keeps its place with both flags false, so position i in Days is
 * day i + 1 of the month. The MonthReport methods store nothing and go through Days afresh at each
 * call.
 */
#include "review/month_report.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

#include "monitor/day_file.h"
#include "monitor/day_journal.h"

namespace orb {
namespace {

// The day's minute file, in either case of its extension (as the shelf lists them).
std::optional<std::filesystem::path> DayFileOf(const std::filesystem::path& folder, DayCount day) {
  const std::string stem = "RT_" + FormatDateTime("yyyymmdd", day);
  std::error_code ec;
  // On a file system that tells case apart, a folder may hold both spellings; the upper-case one
  // is then taken and the other is not read.
  for (const char* ext : {".RCD", ".rcd"}) {
    std::filesystem::path path = folder / (stem + ext);
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// The journal's bytes, as many as the file has up to the reader's bound: a month reads 31 of
// them, mostly a few kilobytes each.
std::optional<std::string> JournalBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxJournalBytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have become shorter since its size was taken, so only the bytes really read are
  // kept and no zero padding reaches the parser.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

// The dash must be the fifth of exactly seven characters and the rest plain digits, so "2024-7"
// and "2024/07" give nothing. The six digits are gathered without the dash: "2024-07" becomes
// 2,0,2,4,0,7, then year 2024 and month 7. Four digits keep the year at 9999 or below, so only the
// lower bound is tested.
std::optional<YearMonth> ParseYearMonth(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  int digits[6];
  for (std::size_t i = 0, d = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    digits[d++] = text[i] - '0';
  }
  YearMonth month{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5]};
  if (month.Year < 1900 || month.Month < 1 || month.Month > 12) return std::nullopt;
  return month;
}

std::string YearMonthText(const YearMonth& month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d", month.Year, month.Month);
  return text;
}

std::string YearMonthTitle(const YearMonth& month) {
  return std::to_string(month.Year) + "年" + std::to_string(month.Month) + "月";
}

int DaysInMonth(const YearMonth& month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (month.Year % 4 == 0 && month.Year % 100 != 0) || month.Year % 400 == 0;
  // The month must be 1..12, as ParseYearMonth ensures; 0 or 13 would index outside the table.
  return month.Month == 2 && leap ? 29 : kDays[month.Month - 1];
}

DayCount FirstDayOf(const YearMonth& month) {
  DateTimeFields fields;
  fields.Year = month.Year;
  fields.Month = month.Month;
  fields.Day = 1;
  return EncodeDateTime(fields);
}

YearMonth MonthOf(DayCount time) {
  const DateTimeFields fields = DecodeDateTime(DayOf(time));
  return {fields.Year, fields.Month};
}

int PassedMinutesOfDay(DayCount day, DayCount now) {
  if (DayOf(now) == day) return MinuteOfDay(now);
  return day > now ? 0 : 1440;
}

int MonthReport::RecordedDays() const {
  return static_cast<int>(std::count_if(Days.begin(), Days.end(), [](const auto& d) { return d.HasRecord; }));
}

std::optional<double> MonthReport::MaxWbgt() const {
  std::optional<double> highest;
  for (const MonthReportDay& d : Days)
    if (d.Figures.MaxWbgt && (!highest || *d.Figures.MaxWbgt > *highest)) highest = d.Figures.MaxWbgt;
  return highest;
}

// MaxWbgt returns a copy of one of these very values, so comparing doubles for equality finds it
// again. When two days share the highest, the earlier one gives the time. The 0 without a WBGT is
// no time to show: callers ask MaxWbgt first.
DayCount MonthReport::MaxWbgtTime() const {
  const std::optional<double> highest = MaxWbgt();
  for (const MonthReportDay& d : Days)
    if (highest && d.Figures.MaxWbgt == highest) return d.Figures.MaxWbgtTime;
  return 0;
}

int MonthReport::DaysWithDanger() const {
  return static_cast<int>(std::count_if(Days.begin(), Days.end(), [](const auto& d) {
    return d.Figures.LevelMinutes[static_cast<std::size_t>(HeatLevel::Danger)] > 0;
  }));
}

int MonthReport::DaysContinuousReached() const {
  return static_cast<int>(
      std::count_if(Days.begin(), Days.end(), [](const auto& d) { return d.Figures.ContinuousLimitReached(); }));
}

int MonthReport::DaysDailyPassed() const {
  return static_cast<int>(
      std::count_if(Days.begin(), Days.end(), [](const auto& d) { return d.Figures.DailyLimitPassed(); }));
}

int MonthReport::TotalHotMinutes() const {
  int total = 0;
  for (const MonthReportDay& d : Days) total += d.Figures.TotalHot;
  return total;
}

int MonthReport::Alarms() const {
  int total = 0;
  for (const MonthReportDay& d : Days) total += d.Alarms;
  return total;
}

int MonthReport::Notes() const {
  int total = 0;
  for (const MonthReportDay& d : Days) total += d.Notes;
  return total;
}

bool MonthReport::HasAnything() const {
  return std::any_of(Days.begin(), Days.end(), [](const auto& d) { return d.HasRecord || d.HasJournal; });
}

MonthReport ComputeMonthReport(const std::filesystem::path& recordFolder, const YearMonth& month,
                               const HeatStressSettings& settings, DayCount now) {
  MonthReport report;
  report.Month = month;
  report.UseIndoor = settings.UseIndoor;
  const DayCount first = FirstDayOf(month);
  const int days = DaysInMonth(month);
  report.Days.reserve(static_cast<std::size_t>(days));
  for (int i = 0; i < days; ++i) {
    MonthReportDay entry;
    entry.Day = first + i;
    const std::optional<std::filesystem::path> file = DayFileOf(recordFolder, entry.Day);
    entry.HasRecord = file.has_value();
    // The day's rows are read once and dropped once its figures are taken: a month keeps 31 lines
    // of figures, never 31 days of minutes.
    const DayFileContents contents = file ? ReadDayFile(*file, entry.Day) : DayFileContents{};
    // This runs for a day without a file too, with empty contents, so that its passed minutes can
    // still be counted as missing.
    entry.Figures = ComputeDayReport(entry.Day, contents, settings, PassedMinutesOfDay(entry.Day, now));
    int levelled = 0;
    for (int minutes : entry.Figures.LevelMinutes) levelled += minutes;
    // With 600 recorded minutes of which 580 fall in the five levels, 20 had no WBGT of the chosen
    // index. The floor of 0 keeps a negative count out of the report.
    entry.MinutesWithoutWbgt = std::max(0, entry.Figures.RecordedMinutes - levelled);

    // An empty journal file still yields a string, so it counts as a journal with no alarms; only
    // a file that is absent or cannot be opened leaves HasJournal false.
    if (const std::optional<std::string> bytes = JournalBytes(JournalFilePath(recordFolder, entry.Day))) {
      entry.HasJournal = true;
      for (const JournalEvent& event : ParseJournal(*bytes, entry.Day).Events) {
        if (IsAlarmKind(event.Kind)) ++entry.Alarms;
        else if (event.Kind == journal_kind::kNote) ++entry.Notes;
      }
    }
    report.Days.push_back(std::move(entry));
  }
  return report;
}

}  // namespace orb
