#include "review/month_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "monitor/day_journal.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;
using test::FileBytes;

DayCount At(int day, int hour, int minute) { return test::MinuteAt(2025, 8, day, hour, minute); }

// A stretch of minutes with the same averages; a NaN WBGT writes empty WBGT fields.
struct Stretch {
  int Hour, Minute, Count;
  double Air, Wbgt;
};

// A short row; a NaN WBGT leaves both WBGT quantities' three fields empty, as the recorder writes
// a minute without them.
std::string Row(DayCount time, double air, double wbgt) {
  if (!std::isnan(wbgt)) return DayRow(RecordLayout::Short, time, air, wbgt, wbgt - 3);
  std::string row = DayRow(RecordLayout::Short, time, air, 20, 20);
  std::vector<std::string> fields;
  for (std::size_t at = 0, end; at < row.size(); at = end + 1) {
    end = row.find(',', at);
    if (end == std::string::npos) end = row.size();
    fields.push_back(row.substr(at, end - at));
  }
  // The time, then air, humidity and globe (three fields each), then WBGT outdoor and indoor.
  for (std::size_t f = 10; f < 16; ++f) fields[f].clear();
  std::string out;
  for (const std::string& f : fields) out += f + ',';
  return out;
}

void WriteDay(const test::TempFolder& folder, DayCount day, const std::vector<Stretch>& stretches,
              const char* ext = ".RCD") {
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (const Stretch& s : stretches)
    for (int i = 0; i < s.Count; ++i)
      lines.push_back(Row(day + (s.Hour * 60 + s.Minute + i) / 1440.0, s.Air, s.Wbgt));
  folder.Write("RT_" + FormatDateTime("yyyymmdd", day) + ext, FileBytes(lines));
}

JournalEvent Event(DayCount time, std::string_view kind) {
  JournalEvent e;
  e.Time = time;
  e.Kind = std::string(kind);
  e.Text = "テスト";
  e.Source = std::string(journal_source::kMainWindow);
  return e;
}

void WriteJournal(const test::TempFolder& folder, DayCount day, const std::vector<JournalEvent>& events) {
  std::vector<std::string> lines{JournalHeader()};
  for (const JournalEvent& e : events) lines.push_back(JournalLine(e));
  folder.Write(JournalFilePath({}, day).filename().string(), FileBytes(lines));
}

TEST(YearMonthText, OnlyAMonthOfTheCalendarAsYyyyDashMm) {
  struct Case {
    const char* Text;
    std::optional<YearMonth> Month;
  };
  const Case cases[] = {
      {"2025-08", YearMonth{2025, 8}}, {"2024-02", YearMonth{2024, 2}}, {"1999-12", YearMonth{1999, 12}},
      {"2025-13", std::nullopt},      {"2025-00", std::nullopt},       {"2025-8", std::nullopt},
      {"2025/08", std::nullopt},      {"25-08", std::nullopt},         {"2025-08-01", std::nullopt},
      {"", std::nullopt},             {"２０２５-08", std::nullopt},   {"2025-0a", std::nullopt},
      {"1899-12", std::nullopt},      {" 2025-08", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseYearMonth(c.Text), c.Month) << c.Text;
  EXPECT_EQ(DaysInMonth({2024, 2}), 29);
  EXPECT_EQ(DaysInMonth({2025, 2}), 28);
  EXPECT_EQ(DaysInMonth({2000, 2}), 29);
  EXPECT_EQ(DaysInMonth({2100, 2}), 28);
  EXPECT_EQ(DaysInMonth({2025, 8}), 31);
  EXPECT_EQ(DaysInMonth({2025, 9}), 30);
  EXPECT_EQ(FirstDayOf({2025, 8}), At(1, 0, 0));
  EXPECT_EQ(MonthOf(At(31, 23, 59)), (YearMonth{2025, 8}));
  EXPECT_EQ(YearMonthText({2025, 8}), "2025/08");
  EXPECT_EQ(YearMonthTitle({2025, 8}), "2025年8月");
}

// August 2025 of a small record folder: every kind of day a month has.
class MonthReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1st: a whole day, 70 hot minutes on end (WBGT 29, severe warning) and 10 of danger; two
    // alarms, their acknowledgement (not an alarm) and two notes in the journal.
    WriteDay(folder, At(1, 0, 0), {{0, 0, 600, 25, 22}, {10, 0, 60, 32, 29}, {11, 0, 10, 33, 31.5}, {11, 10, 770, 25, 22}});
    WriteJournal(folder, At(1, 0, 0),
                 {Event(At(1, 11, 0), journal_kind::kAlarmHour), Event(At(1, 11, 0), journal_kind::kAlarmDanger),
                  Event(At(1, 11, 2), journal_kind::kAlarmAcknowledged), Event(At(1, 11, 5), journal_kind::kNote),
                  Event(At(1, 11, 30), journal_kind::kNote), Event(At(1, 8, 0), journal_kind::kProgramStart),
                  Event(At(1, 10, 0), journal_kind::kLevel)});
    // 2nd: the journal only (the sensor was away): a note and a four-hour alarm.
    WriteJournal(folder, At(2, 0, 0),
                 {Event(At(2, 9, 0), journal_kind::kNote), Event(At(2, 15, 0), journal_kind::kAlarmFourHours)});
    // 3rd: nothing at all.
    // 4th: gaps: an hour in the morning, half an hour without WBGT, then 250 hot minutes in runs
    // of 50 broken by cool minutes: more than four hours in the day, never an hour on end. The
    // lower-case extension is the same day's file.
    WriteDay(folder, At(4, 0, 0),
             {{6, 0, 60, 24, 20},
              {7, 0, 30, 25, nan},
              {9, 0, 50, 31, 27.5},
              {9, 50, 5, 25, 22},
              {10, 0, 50, 31, 27.5},
              {10, 50, 5, 25, 22},
              {11, 0, 50, 31, 27.5},
              {11, 50, 5, 25, 22},
              {12, 0, 50, 31, 27.5},
              {12, 50, 5, 25, 22},
              {13, 0, 50, 31, 27.5},
              {13, 50, 5, 25, 22}},
             ".rcd");
    // 5th: a journal holding a line of another day (copied in): not the 5th's.
    WriteJournal(folder, At(5, 0, 0),
                 {Event(At(6, 9, 0), journal_kind::kAlarmDanger), Event(At(5, 9, 0), journal_kind::kNote)});
    // 31st and the next month's 1st: the month ends with the 31st.
    WriteDay(folder, At(31, 0, 0), {{12, 0, 1, 26, 23}});
    WriteDay(folder, test::MinuteAt(2025, 9, 1, 0, 0), {{12, 0, 1, 40, 35}});
  }

  test::TempFolder folder;
  HeatStressSettings settings;
};

TEST_F(MonthReportTest, ADayALineWithFiguresAndJournalCounts) {
  const MonthReport report = ComputeMonthReport(folder.Path(), {2025, 8}, settings, test::MinuteAt(2025, 9, 10, 0, 0));
  ASSERT_EQ(report.Days.size(), 31u);
  for (std::size_t i = 0; i < report.Days.size(); ++i) EXPECT_EQ(report.Days[i].Day, At(1, 0, 0) + i);

  struct Case {
    int Day;
    bool Record, Journal;
    int Recorded, Missing;
    std::optional<double> Max;
    const char* MaxTime;
    std::array<int, 5> Levels;
    int WithoutWbgt;
    int Longest, Total;
    bool Hour, FourHours;
    int Alarms, Notes;
  };
  const Case cases[] = {
      {1, true, true, 1440, 0, 31.5, "11:00", {10, 60, 0, 1370, 0}, 0, 70, 70, true, false, 2, 2},
      {2, false, true, 0, 1440, std::nullopt, "", {0, 0, 0, 0, 0}, 0, 0, 0, false, false, 1, 1},
      {3, false, false, 0, 1440, std::nullopt, "", {0, 0, 0, 0, 0}, 0, 0, 0, false, false, 0, 0},
      {4, true, false, 365, 1075, 27.5, "09:00", {0, 0, 250, 25, 60}, 30, 50, 250, false, true, 0, 0},
      {5, false, true, 0, 1440, std::nullopt, "", {0, 0, 0, 0, 0}, 0, 0, 0, false, false, 0, 1},
      {31, true, false, 1, 1439, 23, "12:00", {0, 0, 0, 1, 0}, 0, 0, 0, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("day " + std::to_string(c.Day));
    const MonthReportDay& d = report.Days[static_cast<std::size_t>(c.Day - 1)];
    EXPECT_EQ(d.HasRecord, c.Record);
    EXPECT_EQ(d.HasJournal, c.Journal);
    EXPECT_EQ(d.Figures.RecordedMinutes, c.Recorded);
    EXPECT_EQ(d.Figures.MissingMinutes, c.Missing);
    EXPECT_EQ(d.Figures.MaxWbgt, c.Max);
    if (c.Max) {
      EXPECT_EQ(FormatDateTime("hh:nn", d.Figures.MaxWbgtTime), c.MaxTime);
    }
    EXPECT_EQ(d.Figures.LevelMinutes, c.Levels);
    EXPECT_EQ(d.MinutesWithoutWbgt, c.WithoutWbgt);
    int sum = d.MinutesWithoutWbgt;
    for (int m : d.Figures.LevelMinutes) sum += m;
    EXPECT_EQ(sum, d.Figures.RecordedMinutes) << "the levels and the minutes without WBGT add up to the recorded";
    EXPECT_EQ(d.Figures.LongestContinuousHot, c.Longest);
    EXPECT_EQ(d.Figures.TotalHot, c.Total);
    EXPECT_EQ(d.Figures.ContinuousLimitReached(), c.Hour);
    EXPECT_EQ(d.Figures.DailyLimitPassed(), c.FourHours);
    EXPECT_EQ(d.Alarms, c.Alarms);
    EXPECT_EQ(d.Notes, c.Notes);
  }
  // The month's totals are those of its days, the next month's file not among them.
  EXPECT_EQ(report.RecordedDays(), 3);
  EXPECT_EQ(report.MaxWbgt(), 31.5);
  EXPECT_EQ(report.MaxWbgtTime(), At(1, 11, 0));
  EXPECT_EQ(report.DaysWithDanger(), 1);
  EXPECT_EQ(report.DaysContinuousReached(), 1);
  EXPECT_EQ(report.DaysDailyPassed(), 1);
  EXPECT_EQ(report.TotalHotMinutes(), 70 + 250);
  EXPECT_EQ(report.Alarms(), 3);
  EXPECT_EQ(report.Notes(), 4);
  EXPECT_TRUE(report.HasAnything());
}

TEST_F(MonthReportTest, TodayCountsMissingMinutesUpToNowAndDaysToComeNone) {
  const MonthReport report = ComputeMonthReport(folder.Path(), {2025, 8}, settings, At(4, 12, 30));
  EXPECT_EQ(report.Days[0].Figures.MissingMinutes, 0);
  EXPECT_EQ(report.Days[2].Figures.MissingMinutes, 1440);
  // The 4th up to 12:30: 750 minutes passed, 285 of them recorded.
  EXPECT_EQ(report.Days[3].Figures.MissingMinutes, 750 - 285);
  EXPECT_EQ(report.Days[4].Figures.MissingMinutes, 0);
  EXPECT_EQ(report.Days[30].Figures.MissingMinutes, 0);
}

TEST_F(MonthReportTest, IndoorIndexAndAnEmptyMonth) {
  settings.UseIndoor = true;
  const MonthReport indoor = ComputeMonthReport(folder.Path(), {2025, 8}, settings, At(31, 23, 59) + 1);
  EXPECT_TRUE(indoor.UseIndoor);
  EXPECT_EQ(indoor.MaxWbgt(), 31.5 - 3);  // the rows' indoor WBGT is three below the outdoor

  const MonthReport empty = ComputeMonthReport(folder.Path(), {2025, 2}, settings, At(31, 0, 0));
  EXPECT_EQ(empty.Days.size(), 28u);
  EXPECT_FALSE(empty.HasAnything());
  EXPECT_EQ(empty.RecordedDays(), 0);
  EXPECT_FALSE(empty.MaxWbgt());

  const MonthReport missingFolder = ComputeMonthReport(folder.Path() / "nothing", {2025, 8}, settings, At(31, 0, 0));
  EXPECT_EQ(missingFolder.Days.size(), 31u);
  EXPECT_FALSE(missingFolder.HasAnything());
}

}  // namespace
}  // namespace orb
