#include "review/day_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/datetime.h"
#include "common/inifile.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;
using test::FileBytes;

DayCount Day() { return test::MinuteAt(2025, 8, 5, 0, 0); }
DayCount At(int hour, int minute) { return test::MinuteAt(2025, 8, 5, hour, minute); }

// A stretch of minutes with the same averages.
struct Stretch {
  int Hour, Minute, Count;
  double Air, Wbgt;
};

DayFileContents ScriptedDay(const std::vector<Stretch>& stretches, RecordLayout layout = RecordLayout::Short) {
  std::vector<std::string> lines = test::HeaderLines(layout);
  for (const Stretch& s : stretches)
    for (int i = 0; i < s.Count; ++i)
      lines.push_back(DayRow(layout, At(s.Hour, s.Minute) + i / 1440.0, s.Air, s.Wbgt, s.Wbgt - 3));
  return ParseDayFile(FileBytes(lines), Day());
}

struct ReportCase {
  const char* Name;
  std::vector<Stretch> Stretches;
  double MaxWbgt;
  const char* MaxTime;
  std::array<int, 5> Levels;  // Danger, SevereWarning, Warning, Caution, AlmostSafe
  int Longest;
  int Total;
  int Missing;
  bool ContinuousLimit;
  bool DailyLimit;
};

const ReportCase kReportCases[] = {
    {"cool full day", {{0, 0, 1440, 24, 20}}, 20, "00:00", {0, 0, 0, 0, 1440}, 0, 0, 0, false, false},
    {"59 hot minutes on end",
     {{0, 0, 600, 25, 22}, {10, 0, 59, 30, 28}, {10, 59, 781, 25, 22}},
     28, "10:00", {0, 59, 0, 1381, 0}, 59, 59, 0, false, false},
    {"an hour on end",
     {{0, 0, 600, 25, 22}, {10, 0, 60, 30, 28}, {11, 0, 780, 25, 22}},
     28, "10:00", {0, 60, 0, 1380, 0}, 60, 60, 0, true, false},
    // Hot by air alone (WBGT below 28): the rule counts it, the levels do not.
    {"four hours in the day, in short runs",
     {{9, 0, 50, 31, 27}, {9, 50, 10, 25, 22}, {10, 0, 50, 31, 27}, {10, 50, 10, 25, 22},
      {11, 0, 50, 31, 27}, {11, 50, 10, 25, 22}, {12, 0, 50, 31, 27}, {12, 50, 10, 25, 22},
      {13, 0, 40, 31, 27}},
     27, "09:00", {0, 0, 240, 40, 0}, 50, 240, 1160, false, false},
    {"more than four hours in the day",
     {{9, 0, 50, 31, 27}, {9, 50, 10, 25, 22}, {10, 0, 50, 31, 27}, {10, 50, 10, 25, 22},
      {11, 0, 50, 31, 27}, {11, 50, 10, 25, 22}, {12, 0, 50, 31, 27}, {12, 50, 10, 25, 22},
      {13, 0, 41, 31, 27}},
     27, "09:00", {0, 0, 241, 40, 0}, 50, 241, 1159, false, true},
    // A missing minute neither adds to the run nor ends it, as on the live panel; the highest
    // value is dated by its first minute; each threshold falls into the level above it.
    {"gap, peak and level edges",
     {{12, 0, 40, 30, 31}, {12, 41, 30, 30, 29}, {14, 0, 1, 20, 33.5}, {14, 1, 1, 20, 33.5}, {15, 0, 1, 20, 25},
      {15, 1, 1, 20, 21}, {15, 2, 1, 20, 20.9}},
     33.5, "14:00", {42, 30, 1, 1, 1}, 70, 72, 1365, true, false},
    // Eleven minutes without a row end it.
    {"a gap of eleven minutes", {{12, 0, 40, 30, 31}, {12, 51, 30, 30, 29}},
     31, "12:00", {40, 30, 0, 0, 0}, 40, 70, 1370, false, false},
    {"nothing recorded", {}, 0, "", {0, 0, 0, 0, 0}, 0, 0, 1440, false, false},
};

TEST(DayReportTest, FiguresOfScriptedDays) {
  HeatStressSettings settings;
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.Name);
    const DayReportFigures f = ComputeDayReport(Day(), ScriptedDay(c.Stretches), settings);
    if (c.Stretches.empty()) {
      EXPECT_FALSE(f.MaxWbgt.has_value());
    } else {
      ASSERT_TRUE(f.MaxWbgt.has_value());
      EXPECT_EQ(*f.MaxWbgt, c.MaxWbgt);
      EXPECT_EQ(FormatDateTime("hh:nn", f.MaxWbgtTime), c.MaxTime);
    }
    EXPECT_EQ(f.LevelMinutes, c.Levels);
    EXPECT_EQ(f.LongestContinuousHot, c.Longest);
    EXPECT_EQ(f.TotalHot, c.Total);
    EXPECT_EQ(f.MissingMinutes, c.Missing);
    EXPECT_EQ(f.RecordedMinutes, 1440 - c.Missing);
    EXPECT_EQ(f.ContinuousLimitReached(), c.ContinuousLimit);
    EXPECT_EQ(f.DailyLimitPassed(), c.DailyLimit);
  }
}

TEST(DayReportTest, IndoorIndexAndOwnThresholds) {
  // Outdoor 29 is hot, indoor 26 (outdoor - 3) is not; with the site's thresholds 26 is Danger.
  HeatStressSettings settings;
  settings.UseIndoor = true;
  const double thresholds[4] = {26, 24, 22, 20};
  std::copy(std::begin(thresholds), std::end(thresholds), settings.Thresholds);
  const DayReportFigures f = ComputeDayReport(Day(), ScriptedDay({{10, 0, 30, 25, 29}}, RecordLayout::Long), settings);
  EXPECT_EQ(*f.MaxWbgt, 26);
  EXPECT_EQ(f.LevelMinutes[static_cast<std::size_t>(HeatLevel::Danger)], 30);
  EXPECT_EQ(f.TotalHot, 0);
}

TEST(DayReportTest, LongestRunStartAndMinutesWrittenTwice) {
  // 10:00-10:19 hot, then the clock set back writes 10:10-10:14 again (cool): the first rows win.
  DayFileContents contents = ScriptedDay({{10, 0, 20, 30, 29}, {10, 10, 5, 20, 20}, {11, 0, 30, 30, 29}});
  const DayReportFigures f = ComputeDayReport(Day(), contents, HeatStressSettings{});
  EXPECT_EQ(f.RecordedMinutes, 50);
  EXPECT_EQ(f.TotalHot, 50);
  EXPECT_EQ(f.LongestContinuousHot, 30);
  EXPECT_EQ(FormatDateTime("hh:nn", f.LongestContinuousStart), "11:00");

  // A run across a gap starts at its first hot minute, not its length before its end.
  const DayReportFigures bridged =
      ComputeDayReport(Day(), ScriptedDay({{10, 0, 20, 30, 29}, {10, 25, 30, 30, 29}}), HeatStressSettings{});
  EXPECT_EQ(bridged.LongestContinuousHot, 50);
  EXPECT_EQ(FormatDateTime("hh:nn", bridged.LongestContinuousStart), "10:00");
}

TEST(DayReportTest, TodaySoFarCountsOnlyPassedMinutes) {
  const DayReportFigures f = ComputeDayReport(Day(), ScriptedDay({{0, 0, 60, 25, 22}}), HeatStressSettings{}, 90);
  EXPECT_EQ(f.MissingMinutes, 30);
}

// The day's highest air temperature is the highest minute maximum (DayRow writes the average
// plus one); the hourly table holds the highest minute average of the chosen WBGT in each hour.
TEST(DayReportTest, HighestAirTemperatureAndTheHourlyTable) {
  const DayFileContents contents =
      ScriptedDay({{0, 30, 30, 24, 20}, {9, 0, 45, 29, 26}, {9, 45, 15, 33.5, 29.5}, {13, 59, 2, 30, 31.25},
                   {23, 59, 1, 26, 22}});
  for (const bool indoor : {false, true}) {
    SCOPED_TRACE(indoor ? "indoor" : "outdoor");
    HeatStressSettings settings;
    settings.UseIndoor = indoor;
    const DayReportFigures f = ComputeDayReport(Day(), contents, settings);
    ASSERT_TRUE(f.MaxAirTemp.has_value());
    EXPECT_DOUBLE_EQ(*f.MaxAirTemp, 34.5);
    EXPECT_EQ(FormatDateTime("hh:nn", f.MaxAirTempTime), "09:45");
    const double shift = indoor ? -3 : 0;  // DayRow's indoor WBGT is the outdoor less 3
    for (int hour = 0; hour < 24; ++hour) {
      SCOPED_TRACE(hour);
      const std::optional<double>& cell = f.HourlyMaxWbgt[static_cast<std::size_t>(hour)];
      switch (hour) {
        case 0: ASSERT_TRUE(cell); EXPECT_DOUBLE_EQ(*cell, 20 + shift); break;
        case 9: ASSERT_TRUE(cell); EXPECT_DOUBLE_EQ(*cell, 29.5 + shift); break;
        case 13: ASSERT_TRUE(cell); EXPECT_DOUBLE_EQ(*cell, 31.25 + shift); break;
        case 14: ASSERT_TRUE(cell); EXPECT_DOUBLE_EQ(*cell, 31.25 + shift); break;  // 13:59 and 14:00
        case 23: ASSERT_TRUE(cell); EXPECT_DOUBLE_EQ(*cell, 22 + shift); break;
        default: EXPECT_FALSE(cell) << *cell;
      }
    }
  }
}

TEST(DayReportTest, ADayWithoutAirTemperatureHasNoHighest) {
  // Three empty fields for the air temperature in every row: nothing measured, no maximum.
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  std::string row = DayRow(RecordLayout::Short, At(10, 0), 25, 22, 19);
  const std::size_t first = row.find(',');
  const std::size_t fourth = row.find(',', row.find(',', row.find(',', first + 1) + 1) + 1);
  row = row.substr(0, first + 1) + ",," + row.substr(fourth);
  lines.push_back(row);
  const DayReportFigures f = ComputeDayReport(Day(), ParseDayFile(FileBytes(lines), Day()), HeatStressSettings{});
  ASSERT_EQ(f.RecordedMinutes, 1) << row;
  EXPECT_FALSE(f.MaxAirTemp.has_value());
  EXPECT_TRUE(f.HourlyMaxWbgt[10].has_value());
}

// A row with one quantity's three fields empty: no measurement of it in that minute.
std::string RowWithout(std::string row, MainQuantity quantity) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t comma = row.find(',', at);
    fields.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  const std::size_t q = static_cast<std::size_t>(quantity);
  for (std::size_t f = 1 + 3 * q; f <= 3 + 3 * q; ++f) fields.at(f).clear();
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i > 0 ? "," : "") + fields[i];
  return joined;
}

// The minutes of the levels and the minutes without a WBGT always add up to the recorded minutes,
// and the recorded and missing minutes to the minutes passed, whatever the file holds: gaps, a
// restart that wrote a header pair and minutes again, minutes without a WBGT, a level change at a
// threshold, today with a row in now's minute.
TEST(DayReportTest, LevelMinutesAddUpToTheRecordedMinutes) {
  const auto rows = [](int hour, int minute, int count, double wbgt, RecordLayout layout = RecordLayout::Short) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(DayRow(layout, At(hour, minute) + i / 1440.0, 25, wbgt, wbgt - 3));
    return lines;
  };
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  std::vector<std::string> noWbgt = rows(10, 10, 5, 24);
  for (std::string& row : noWbgt) row = RowWithout(row, MainQuantity::WbgtOutdoor);
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    int DayMinutes;
    int Recorded, NoWbgt, Missing, BeforeFirst;
    std::array<int, 5> Levels;  // Danger, SevereWarning, Warning, Caution, AlmostSafe
  };
  const Case cases[] = {
      {"gaps in a past day", join({test::HeaderLines(RecordLayout::Short), rows(9, 0, 60, 22), rows(11, 0, 30, 26)}),
       1440, 90, 0, 1350, 540, {0, 0, 30, 60, 0}},
      // 9:30-9:39 written again after the restart (cooler): the first rows stand, counted once.
      {"a restart with a header pair and minutes written again",
       join({test::HeaderLines(RecordLayout::Short), rows(9, 0, 40, 29), test::HeaderLines(RecordLayout::Long),
             rows(9, 30, 30, 20, RecordLayout::Long)}),
       1440, 60, 0, 1380, 540, {0, 40, 0, 0, 20}},
      {"minutes without a WBGT", join({test::HeaderLines(RecordLayout::Short), rows(10, 0, 10, 24), noWbgt}), 1440,
       15, 5, 1425, 600, {0, 0, 0, 10, 0}},
      // Each threshold belongs to the level above it: 27.9 warning, 28.0 severe, 30.9 severe, 31.0 danger.
      {"a level change at the threshold",
       join({test::HeaderLines(RecordLayout::Short), rows(13, 58, 2, 27.9), rows(14, 0, 1, 28.0), rows(14, 1, 1, 30.9),
             rows(14, 2, 1, 31.0)}),
       1440, 5, 0, 1435, 838, {1, 2, 2, 0, 0}},
      // Today at 14:07: 0:00-14:06 have passed; the row of 14:07 is recorded but no passed minute.
      {"today with a row in now's minute", join({test::HeaderLines(RecordLayout::Short), rows(9, 0, 308, 22)}),
       14 * 60 + 7, 308, 0, 540, 540, {0, 0, 0, 308, 0}},
      {"today with a gap after the start",
       join({test::HeaderLines(RecordLayout::Short), rows(9, 0, 60, 22), rows(10, 30, 60, 22)}), 12 * 60, 120, 0, 600,
       540, {0, 0, 0, 120, 0}},
      {"today before the first row", {}, 6 * 60, 0, 0, 360, 360, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const DayFileContents contents = ParseDayFile(FileBytes(c.Lines), Day());
    const DayReportFigures f = ComputeDayReport(Day(), contents, HeatStressSettings{}, c.DayMinutes);
    EXPECT_EQ(f.RecordedMinutes, c.Recorded);
    EXPECT_EQ(f.NoWbgtMinutes, c.NoWbgt);
    EXPECT_EQ(f.MissingMinutes, c.Missing);
    EXPECT_EQ(f.MinutesBeforeFirstRecord, c.BeforeFirst);
    EXPECT_EQ(f.LevelMinutes, c.Levels);
    EXPECT_EQ(f.DayMinutes, c.DayMinutes);
    int levels = 0;
    for (int m : f.LevelMinutes) levels += m;
    EXPECT_EQ(levels + f.NoWbgtMinutes, f.RecordedMinutes);
    // The same from the rows in order, and from the file's rows followed by all of them again
    // backwards (each minute twice, out of order; the first row of a minute stands).
    std::vector<DayFileMinute> shuffled = contents.Minutes;
    shuffled.insert(shuffled.end(), contents.Minutes.rbegin(), contents.Minutes.rend());
    const DayReportFigures again = ComputeDayReport(Day(), DayMinutesInOrder(Day(), contents.Minutes), 0,
                                                    HeatStressSettings{}, c.DayMinutes);
    EXPECT_EQ(again.RecordedMinutes, f.RecordedMinutes);
    const DayReportFigures raw = ComputeDayReport(Day(), shuffled, 0, HeatStressSettings{}, c.DayMinutes);
    EXPECT_EQ(raw.RecordedMinutes, f.RecordedMinutes);
    EXPECT_EQ(raw.LevelMinutes, f.LevelMinutes);
    EXPECT_EQ(raw.TotalHot, f.TotalHot);
  }
}

// The report's events: alarms, acknowledgements and notes of the day, in time order (a note
// written later stands at its minute and says when it was written), with value, source and person;
// everything else and other days left out.
TEST(DayReportTest, TheEventsTableHoldsTheDaysAlarmsAcknowledgementsAndNotes) {
  auto event = [](DayCount time, std::string_view kind, std::string text, std::string value = {},
                  std::string_view source = journal_source::kMainWindow, std::string person = {},
                  std::optional<DayCount> written = std::nullopt) {
    return JournalEvent{time, std::string(kind), std::move(text), std::move(value), std::string(source),
                        std::move(person), written};
  };
  const std::vector<JournalEvent> events = {
      event(At(8, 0), journal_kind::kProgramStart, "プログラム開始 0.80a"),
      event(At(13, 0), journal_kind::kLevel, "厳重警戒", "28.1"),
      event(At(14, 0), journal_kind::kAlarmHour, "WBGT28以上が1時間続きました", "29.0"),
      event(At(14, 2), journal_kind::kAlarmAcknowledged, "確認: 連続1時間", {}, journal_source::kSignboard),
      event(At(15, 30), journal_kind::kAlarmDanger, "危険", "31.2"),
      // Written at 15:40 for 14:10: listed before the danger alarm.
      event(At(14, 10), journal_kind::kNote, "休憩を指示", {}, journal_source::kMainWindow, "山田", At(15, 40)),
      // Written the next day, from the review window.
      event(At(16, 0), journal_kind::kNote, "救護へ搬送", {}, journal_source::kReview, "鈴木", At(16, 0) + 1),
      event(At(17, 0), journal_kind::kAlarmFourHours, "4時間を超えました", "240"),
      event(At(17, 5), journal_kind::kSensorSilent, "センサー応答なし"),
      event(At(9, 0) + 1, journal_kind::kNote, "翌日の対策"),
  };
  const std::vector<ReportEvent> rows = DayReportEvents(Day(), events);
  struct Row {
    const char* Time;
    const char* What;
    const char* Value;
    std::string_view Where;
    const char* Who;
  };
  const Row expected[] = {
      {"14:00", "警報 WBGT28以上が1時間続きました", "29.0", journal_source::kMainWindow, ""},
      {"14:02", "確認 確認: 連続1時間", "", journal_source::kSignboard, ""},
      {"14:10", "対策 休憩を指示 (15:40 記入)", "", journal_source::kMainWindow, "山田"},
      {"15:30", "警報 危険", "31.2", journal_source::kMainWindow, ""},
      {"16:00", "対策 救護へ搬送 (2025/08/06 16:00 記入)", "", journal_source::kReview, "鈴木"},
      {"17:00", "警報 4時間を超えました", "240", journal_source::kMainWindow, ""},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].TimeText, expected[i].Time);
    EXPECT_EQ(rows[i].What, expected[i].What);
    EXPECT_EQ(rows[i].Value, expected[i].Value);
    EXPECT_EQ(rows[i].Where, expected[i].Where);
    EXPECT_EQ(rows[i].Who, expected[i].Who);
  }
}

TEST(DayReportTest, CsvSummaryLine) {
  DayFileContents contents = ScriptedDay({{13, 0, 61, 32, 31.25}, {14, 1, 4, 26, 24}});
  contents.SkippedLines = 2;
  const DayReportFigures f = ComputeDayReport(Day(), contents, HeatStressSettings{});
  EXPECT_EQ(DayReportCsvLine(f, "Site \"A\", roof"),
            "2025/08/05,\"Site \"\"A\"\", roof\",WBGT(外),31.3,13:00,61,0,0,4,0,61,61,1,0,1375,2");
  // One header field per value.
  const auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), ','); };
  EXPECT_EQ(count(DayReportCsvHeader()), count(DayReportCsvLine(f, "roof")));
}

// Saving a day into the summary: header once, the day's line replacing the same day and station,
// every other line as it was.
TEST(DayReportTest, CsvMergeReplacesADayAlreadyInTheFile) {
  const DayReportFigures f = ComputeDayReport(Day(), ScriptedDay({{13, 0, 61, 32, 31.25}}), HeatStressSettings{});
  DayReportFigures other = f;
  other.Day = Day() - 1;
  const std::string header = Utf8ToCp932(DayReportCsvHeader()) + "\r\n";
  const std::string line = Utf8ToCp932(DayReportCsvLine(f, "roof")) + "\r\n";
  const std::string before = Utf8ToCp932(DayReportCsvLine(other, "roof")) + "\r\n";
  const std::string elsewhere = Utf8ToCp932(DayReportCsvLine(f, "yard")) + "\r\n";
  const std::string old = "2025/08/05,roof,WBGT(内),20.0,06:00,0,0,0,0,600,0,0,0,0,840,1\r\n";
  struct Case {
    const char* Name;
    std::string File;
    std::string Merged;
  };
  const std::vector<Case> cases = {
      {"empty file: header and line", "", header + line},
      {"blank lines only", "\r\n\r\n", header + line},
      {"a new day is added", header + before, header + before + line},
      {"the same day is replaced in place", header + old + before, header + line + before},
      {"a day saved twice before is one line again", header + old + before + old, header + line + before},
      {"another station's line of the day stays", header + elsewhere, header + elsewhere + line},
      {"a last line without its line end gets one", header + before.substr(0, before.size() - 2),
       header + before + line},
      {"LF line ends are kept line for line", header.substr(0, header.size() - 2) + "\n" + old, header + line},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeDayReportCsv(c.File, f, "roof"), c.Merged) << c.Name;
  // A quoted station name is matched as written.
  const std::string quoted = Utf8ToCp932(DayReportCsvLine(f, "Site \"A\", roof")) + "\r\n";
  EXPECT_EQ(MergeDayReportCsv(header + quoted, f, "Site \"A\", roof"), header + quoted);
}

TEST(RecordedDaysTest, FileNames) {
  struct Case {
    const char* Name;
    const char* Day;  // "" for none
  };
  const Case cases[] = {
      {"RT_20250805.RCD", "2025/08/05"}, {"RT_20240229.rcd", "2024/02/29"}, {"RT_20250229.RCD", ""},
      {"RT_20250805.csv", ""},           {"RT_2025085.RCD", ""},            {"RT_2025O805.RCD", ""},
      {"XX_20250805.RCD", ""},           {"RT_20251301.RCD", ""},          {"RT_20250805.RCD.bak", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<DayCount> day = DayOfRecordFileName(c.Name);
    EXPECT_EQ(day ? FormatDateTime("yyyy/mm/dd", *day) : std::string(), c.Day);
  }
}

TEST(RecordedDaysTest, ListsDaysOfAFolderOldestFirstWithoutOpeningThem) {
  test::TempFolder folder;
  for (const char* name : {"RT_20250806.RCD", "RT_20250805.csv", "RT_20241231.RCD", "notes.txt", "RT_20250805.RCD"})
    folder.Write(name, "");
  std::filesystem::create_directory(folder.Path() / "RT_20250101.RCD");  // a folder is not a day
  const std::vector<RecordedDay> days = ListRecordedDays(folder.Path());
  std::vector<std::string> names;
  for (const RecordedDay& d : days) names.push_back(d.Path.filename().string() + "=" + FormatDateTime("yyyymmdd", d.Day));
  EXPECT_EQ(names, (std::vector<std::string>{"RT_20241231.RCD=20241231", "RT_20250805.RCD=20250805",
                                              "RT_20250806.RCD=20250806"}));
  EXPECT_TRUE(ListRecordedDays(folder.Path() / "missing").empty());
}

TEST(DayChartTest, PointsInOrderWithBreaksAtMissingMinutes) {
  const DayFileContents contents = ScriptedDay({{10, 5, 2, 30, 29}, {10, 0, 2, 25, 21}, {10, 9, 1, 25, 22}});
  const std::vector<ChartPoint> points = DayChartPoints(MinutesInOrder(contents.Minutes), MainQuantity::WbgtOutdoor);
  ASSERT_EQ(points.size(), 5u);
  const std::vector<std::string> times = {"10:00", "10:01", "10:05", "10:06", "10:09"};
  const std::vector<bool> breaks = {false, false, true, false, true};
  const std::vector<double> values = {21, 21, 29, 29, 22};
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FormatDateTime("hh:nn", points[i].X), times[i]);
    EXPECT_EQ(points[i].Break, breaks[i]);
    EXPECT_EQ(points[i].Y, values[i]);
  }
}

// One day's minutes in order in one pass: the same as sorting all rows and keeping the first of
// each minute, but only the day's, and however many times the rows were written.
TEST(DayChartTest, DayMinutesInOrderKeepsTheFirstRowOfEachMinuteOfTheDay) {
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  lines.push_back(DayRow(RecordLayout::Short, At(10, 5), 20, 25, 22));
  lines.push_back(DayRow(RecordLayout::Short, At(10, 1), 21, 26, 23));
  lines.push_back(DayRow(RecordLayout::Short, At(10, 5), 22, 27, 24));  // written again: the first stays
  lines.push_back(DayRow(RecordLayout::Short, At(23, 59), 23, 28, 25));
  lines.push_back(DayRow(RecordLayout::Short, At(0, 0), 24, 29, 26));
  lines.push_back(DayRow(RecordLayout::Short, At(0, 0) - 1 / 1440.0, 25, 30, 27));  // the day before
  lines.push_back(DayRow(RecordLayout::Short, At(0, 0) + 1, 26, 31, 28));          // the day after
  for (int copy = 0; copy < 3; ++copy) lines.push_back(DayRow(RecordLayout::Short, At(10, 1), 27, 32, 29));
  const DayFileContents contents = ParseDayFile(FileBytes(lines));  // any day
  ASSERT_EQ(contents.Minutes.size(), 10u);
  const std::vector<DayFileMinute> ordered = DayMinutesInOrder(Day(), contents.Minutes);
  std::vector<DayFileMinute> expected;
  for (const DayFileMinute& m : MinutesInOrder(contents.Minutes))
    if (m.Time >= Day() - 1e-9 && m.Time < Day() + 1 - 1e-9) expected.push_back(m);
  ASSERT_EQ(ordered.size(), 4u);
  ASSERT_EQ(expected.size(), 4u);
  const std::vector<double> air = {24, 21, 20, 23};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ordered[i].Time, expected[i].Time);
    EXPECT_EQ(ordered[i].Value(MainQuantity::AirTemp), expected[i].Value(MainQuantity::AirTemp));
    EXPECT_EQ(ordered[i].Value(MainQuantity::AirTemp), air[i]);
  }
}

TEST(StationTest, SettingOrFallback) {
  test::TempFolder folder;
  const auto ini = folder.Path() / "BaseSetpoint.ini";
  EXPECT_EQ(StationName(ini, "host-1"), "host-1");
  IniFile(ini).WriteString("Report", "Station", "Roof-East");
  EXPECT_EQ(StationName(ini, "host-1"), "Roof-East");
}

}  // namespace
}  // namespace orb
