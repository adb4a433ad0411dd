// The record shelf's logic: a day's figures for its mark, the index file beside the records and
// its rule for when a day is read again, and the grouping by month.
#include "review/day_shelf.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "review/day_review.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;

DayCount Aug(int day, int hour = 0, int minute = 0) { return test::MinuteAt(2025, 8, day, hour, minute); }

// A day file: `minutes` rows from 10:00 with the given air temperature and outdoor WBGT (the
// indoor one 3 lower).
std::string DayBytes(int day, int minutes, double air, double wbgt) {
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < minutes; ++m) lines.push_back(DayRow(RecordLayout::Short, Aug(day, 10) + m / 1440.0, air, wbgt, wbgt - 3));
  return test::FileBytes(lines);
}

std::string FileName(int day) { return "RT_202508" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".RCD"; }

class ShelfTest : public ::testing::Test {
 protected:
  ShelfTest() { std::filesystem::create_directories(Record()); }
  std::filesystem::path Record() const { return folder.Path() / "Record"; }
  void WriteDay(int day, int minutes, double air, double wbgt) const {
    folder.Write("Record/" + FileName(day), DayBytes(day, minutes, air, wbgt));
  }
  // Moves a file's modification time by whole seconds.
  void Touch(int day, int seconds) const {
    const auto path = Record() / FileName(day);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
  }
  const ShelfDay& Find(const ShelfUpdate& update, int day) const {
    for (const ShelfDay& d : update.Days)
      if (d.Day == Aug(day)) return d;
    static const ShelfDay none;
    ADD_FAILURE() << "day " << day << " not on the shelf";
    return none;
  }
  test::TempFolder folder;
};

TEST_F(ShelfTest, ADaysFiguresAreTheReportsForEitherIndex) {
  // 70 hot minutes, then 30 cool ones: the outdoor WBGT peaks at 29.5 and the indoor one at
  // 26.5; the air at 33 + 1 (DayRow's maximum is the average plus one).
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 70; ++m) lines.push_back(DayRow(RecordLayout::Short, Aug(5, 12) + m / 1440.0, 33, 29.5, 26.5));
  for (int m = 0; m < 30; ++m) lines.push_back(DayRow(RecordLayout::Short, Aug(5, 14) + m / 1440.0, 26, 24, 21));
  lines.push_back("garbage");
  const DayFileContents contents = ParseDayFile(test::FileBytes(lines), Aug(5));
  const DaySummary summary = SummarizeDay(Aug(5), contents);
  for (const bool indoor : {false, true}) {
    HeatStressSettings settings;
    settings.UseIndoor = indoor;
    const DayReportFigures report = ComputeDayReport(Aug(5), contents, settings);
    EXPECT_EQ(summary.MaxWbgtFor(indoor), report.MaxWbgt);
    EXPECT_EQ(summary.HotMinutesFor(indoor), report.TotalHot);
    EXPECT_EQ(summary.MaxAirTemp, report.MaxAirTemp);
  }
  EXPECT_EQ(summary.MaxWbgt[0], 29.5);
  EXPECT_EQ(summary.MaxWbgt[1], 26.5);
  EXPECT_EQ(summary.HotMinutes[0], 70);
  EXPECT_EQ(summary.HotMinutes[1], 70) << "hot by air temperature whichever WBGT";
  EXPECT_EQ(summary.MaxAirTemp, 34);
  EXPECT_EQ(summary.Rows, 100);
  EXPECT_EQ(summary.SkippedLines, 1);

  HeatStressSettings settings;
  EXPECT_EQ(HighestLevel(summary, settings), HeatLevel::SevereWarning);
  settings.UseIndoor = true;
  EXPECT_EQ(HighestLevel(summary, settings), HeatLevel::Warning);
  settings.Thresholds[1] = 26;  // the site's own marks
  settings.Thresholds[2] = 24;
  settings.Thresholds[3] = 20;
  EXPECT_EQ(HighestLevel(summary, settings), HeatLevel::SevereWarning);
  EXPECT_EQ(HighestLevel(DaySummary{}, settings), std::nullopt);
}

TEST_F(ShelfTest, TheIndexReadsBackAsWritten) {
  std::vector<ShelfDay> days(3);
  days[0] = {Aug(3), {}, {412345, 1754000000123456789LL}, {1440, 0, {{31.25, 28.0}}, {{75, 12}}, 34.5}, true};
  days[1] = {Aug(4), {}, {20, -5}, {0, 2, {}, {{0, 0}}, std::nullopt}, true};  // nothing measured
  days[2] = {Aug(5), {}, {99, 7}, {}, false};                               // not looked at: left out
  days[1].Summary.MaxWbgt[1] = 0.1 + 0.2;                                   // not a short decimal
  const std::map<long long, ShelfDay> read = ParseDayIndex(DayIndexText(days));
  ASSERT_EQ(read.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const ShelfDay& back = read.at(static_cast<long long>(days[i].Day));
    EXPECT_EQ(back.Day, days[i].Day);
    EXPECT_EQ(back.Stamp, days[i].Stamp);
    EXPECT_EQ(back.Summary, days[i].Summary);
    EXPECT_TRUE(back.Summarized);
  }
  EXPECT_EQ(DayIndexText(days).rfind(std::string(kDayIndexHeader) + "\n20250803,412345,", 0), 0u);
}

TEST_F(ShelfTest, ALineThatIsNotAnEntryIsLeftOutAndItsDayReadAgain) {
  const std::string good = "20250805,100,7,60,0,29.5,26.5,10,8,34";
  const char* const bad[] = {
      "",
      "20250805,100,7,60,0,29.5,26.5,10,8",         // a field short
      "20250805,100,7,60,0,29.5,26.5,10,8,34,1",    // a field over
      "20250230,100,7,60,0,29.5,26.5,10,8,34",      // not in the calendar
      "2025085,100,7,60,0,29.5,26.5,10,8,34",       // not a date
      "20250805,-100,7,60,0,29.5,26.5,10,8,34",     // a size below zero
      "20250805,100,x,60,0,29.5,26.5,10,8,34",      // a time that is not a number
      "20250805,100,7,1441,0,29.5,26.5,10,8,34",    // more rows than a day has minutes
      "20250805,100,7,60,0,29.5,26.5,61,8,34",      // more hot minutes than rows
      "20250805,100,7,60,0,1E308,26.5,10,8,34",     // a WBGT no sensor measures
      "20250805,100,7,60,0,29.5,26.5,10,8,nan",     // not a number
      "20250805,100,7,60,0,29.5, 26.5,10,8,34x",    // trailing garbage
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const auto read = ParseDayIndex(std::string(kDayIndexHeader) + "\n" + line + "\n20250806,1,2,0,0,,,0,0,\n");
    EXPECT_EQ(read.count(static_cast<long long>(Aug(5))), 0u);
    EXPECT_EQ(read.count(static_cast<long long>(Aug(6))), 1u) << "the good line after it stays";
  }
  EXPECT_EQ(ParseDayIndex(std::string(kDayIndexHeader) + "\r\n" + good + "\r\n").size(), 1u) << "CR LF too";
  EXPECT_TRUE(ParseDayIndex(good + "\n").empty()) << "no header: not our index";
  EXPECT_TRUE(ParseDayIndex("ORB day index 2\n" + good + "\n").empty()) << "another version";
  EXPECT_TRUE(ParseDayIndex(std::string(kDayIndexHeader) + "\n" + good + std::string(300, '0') + "\n").empty());
}

TEST_F(ShelfTest, FirstTheDaysAreReadThenTheyComeFromTheIndex) {
  WriteDay(3, 90, 33, 29);
  WriteDay(4, 30, 25, 22);
  WriteDay(5, 300, 34, 31.5);
  folder.Write("Record/RT_20250805.csv", "seconds, not a day of the shelf\r\n");
  const ShelfUpdate cold = UpdateShelf(Record());
  EXPECT_EQ(cold.DaysRead, 3);
  EXPECT_EQ(cold.DaysFromIndex, 0);
  EXPECT_EQ(cold.IndexProblem, "");
  ASSERT_EQ(cold.Days.size(), 3u);
  EXPECT_EQ(Find(cold, 5).Summary.MaxWbgt[0], 31.5);
  EXPECT_EQ(Find(cold, 5).Summary.HotMinutes[0], 300);
  EXPECT_EQ(Find(cold, 4).Summary.HotMinutes[0], 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Record() / kDayIndexFileName));

  const ShelfUpdate warm = UpdateShelf(Record());
  EXPECT_EQ(warm.DaysRead, 0);
  EXPECT_EQ(warm.DaysFromIndex, 3);
  ASSERT_EQ(warm.Days.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(warm.Days[i].Day, cold.Days[i].Day);
    EXPECT_EQ(warm.Days[i].Summary, cold.Days[i].Summary);
    EXPECT_EQ(warm.Days[i].Path, cold.Days[i].Path);
  }
}

// The rule: an entry stands for its file only while the file has the size and modification time
// it was read with. A day file newer than its entry is read again, also when it kept its size.
TEST_F(ShelfTest, ADayFileNewerThanItsEntryIsReadAgain) {
  WriteDay(4, 30, 25, 22);
  WriteDay(5, 120, 33, 29.5);
  UpdateShelf(Record());
  const std::uintmax_t size = std::filesystem::file_size(Record() / FileName(5));

  // Rewritten with other values of the same length, and stamped a few seconds later.
  WriteDay(5, 120, 33, 31.5);
  ASSERT_EQ(std::filesystem::file_size(Record() / FileName(5)), size);
  Touch(5, 5);
  ShelfUpdate update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
  EXPECT_EQ(update.DaysFromIndex, 1);
  EXPECT_EQ(Find(update, 5).Summary.MaxWbgt[0], 31.5) << "the new figures, not the entry's";
  // And the index now holds them: the next look reads nothing.
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 0);
  EXPECT_EQ(Find(update, 5).Summary.MaxWbgt[0], 31.5);

  // Rows appended (today's file grows).
  folder.Write("Record/" + FileName(5), DayBytes(5, 180, 33, 31.5));
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
  EXPECT_EQ(Find(update, 5).Summary.Rows, 180);

  // Put back to an older copy: also not what the entry was read from.
  WriteDay(4, 30, 25, 23);
  Touch(4, -3600);
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
  EXPECT_EQ(Find(update, 4).Summary.MaxWbgt[0], 23);
  EXPECT_TRUE(IndexEntryCurrent({10, 20}, {10, 20}));
  EXPECT_FALSE(IndexEntryCurrent({10, 20}, {10, 21}));
  EXPECT_FALSE(IndexEntryCurrent({10, 20}, {11, 20}));
}

TEST_F(ShelfTest, ADayWhoseFileIsGoneLeavesTheIndex) {
  WriteDay(4, 30, 25, 22);
  WriteDay(5, 30, 25, 22);
  UpdateShelf(Record());
  std::filesystem::remove(Record() / FileName(4));
  ShelfUpdate update = UpdateShelf(Record());
  ASSERT_EQ(update.Days.size(), 1u);
  const std::string index = folder.Read("Record/" + std::string(kDayIndexFileName));
  EXPECT_EQ(index.find("20250804,"), std::string::npos) << index;
  EXPECT_NE(index.find("20250805,"), std::string::npos) << index;
  // A day file put back under that name is read afresh.
  WriteDay(4, 10, 25, 22);
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
}

TEST_F(ShelfTest, AnIndexThatCannotBeWrittenLeavesTheShelfWholeAndSaysWhy) {
  WriteDay(5, 30, 25, 22);
  // A folder where the index goes: it can be neither read nor replaced.
  std::filesystem::create_directories(Record() / kDayIndexFileName);
  const ShelfUpdate update = UpdateShelf(Record());
  ASSERT_EQ(update.Days.size(), 1u);
  EXPECT_TRUE(update.Days[0].Summarized);
  EXPECT_EQ(update.Days[0].Summary.Rows, 30);
  EXPECT_NE(update.IndexProblem, "");
  EXPECT_NE(update.IndexProblem.find(kDayIndexFileName), std::string::npos) << update.IndexProblem;
}

TEST_F(ShelfTest, WhatIsNotAPlainIndexFileIsNotRead) {
  WriteDay(5, 30, 25, 22);
  ShelfUpdate update;
#ifndef _WIN32
  // A FIFO would wait for a writer for ever.
  ASSERT_EQ(::mkfifo((Record() / kDayIndexFileName).c_str(), 0600), 0);
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
  std::filesystem::remove(Record() / kDayIndexFileName);
#endif
  // A huge file is not an index of ours.
  std::string big = std::string(kDayIndexHeader) + "\n20250805,1,1,1,0,,,0,0,\n";
  big.resize(kMaxDayIndexBytes + 1, '\n');
  folder.Write("Record/" + std::string(kDayIndexFileName), big);
  update = UpdateShelf(Record());
  EXPECT_EQ(update.DaysRead, 1);
  EXPECT_EQ(update.DaysFromIndex, 0);
}

TEST_F(ShelfTest, ACancelledUpdateStopsWithoutWriting) {
  WriteDay(4, 30, 25, 22);
  WriteDay(5, 30, 25, 22);
  std::atomic<bool> cancel{true};
  const ShelfUpdate update = UpdateShelf(Record(), &cancel);
  EXPECT_TRUE(update.Cancelled);
  EXPECT_EQ(update.DaysRead, 0);
  EXPECT_FALSE(std::filesystem::exists(Record() / kDayIndexFileName));
}

TEST_F(ShelfTest, AnEmptyOrMissingFolderWritesNothing) {
  EXPECT_TRUE(UpdateShelf(Record()).Days.empty());
  EXPECT_TRUE(folder.Read("Record/" + std::string(kDayIndexFileName)).empty());
  EXPECT_TRUE(UpdateShelf(folder.Path() / "nowhere").Days.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "nowhere"));
}

TEST(ShelfMonthsTest, NewestMonthFirstAndNewestDayFirstAcrossAYear) {
  std::vector<ShelfDay> days;
  for (const auto& [y, m, d] : {std::tuple{2024, 12, 30}, {2025, 1, 2}, {2024, 12, 31}, {2025, 1, 1}, {2024, 11, 5}}) {
    ShelfDay day;
    day.Day = test::MinuteAt(y, m, d, 0, 0);
    days.push_back(day);
  }
  const std::vector<ShelfMonth> months = GroupByMonth(days);
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].Year, 2025);
  EXPECT_EQ(months[0].Month, 1);
  EXPECT_EQ(months[1].Month, 12);
  EXPECT_EQ(months[2].Month, 11);
  ASSERT_EQ(months[0].Days.size(), 2u);
  EXPECT_EQ(months[0].Days[0].Day, test::MinuteAt(2025, 1, 2, 0, 0));
  EXPECT_EQ(months[1].Days[0].Day, test::MinuteAt(2024, 12, 31, 0, 0));
  EXPECT_EQ(months[1].Days[1].Day, test::MinuteAt(2024, 12, 30, 0, 0));
}

// Days after the latest the shelf takes (tomorrow) are kept apart, newest first; the day opened
// first is the newest up to then, or a later one only when there is nothing else.
TEST(ShelfMonthsTest, DaysAfterTomorrowAreKeptApartAndNeverOpenedFirst) {
  std::vector<ShelfDay> days;
  for (const auto& [y, m, d] : {std::tuple{2025, 8, 4}, {2025, 8, 8}, {2099, 12, 31}, {2026, 1, 1}, {2025, 8, 9}}) {
    ShelfDay day;
    day.Day = test::MinuteAt(y, m, d, 0, 0);
    days.push_back(day);
  }
  const DayCount tomorrow = test::MinuteAt(2025, 8, 8, 0, 0);
  const ShelfGroups groups = GroupShelf(days, tomorrow + 0.75);  // any time of that day
  ASSERT_EQ(groups.Months.size(), 1u);
  EXPECT_EQ(groups.Months[0].Month, 8);
  ASSERT_EQ(groups.Months[0].Days.size(), 2u);
  EXPECT_EQ(groups.Months[0].Days[0].Day, tomorrow);
  ASSERT_EQ(groups.Ahead.size(), 3u);
  EXPECT_EQ(groups.Ahead[0].Day, test::MinuteAt(2099, 12, 31, 0, 0));
  EXPECT_EQ(groups.Ahead[2].Day, test::MinuteAt(2025, 8, 9, 0, 0));

  std::vector<DayCount> listed;
  for (const auto& [y, m, d] : {std::tuple{2025, 8, 4}, {2025, 8, 8}, {2025, 8, 9}, {2099, 12, 31}}) {
    listed.push_back(test::MinuteAt(y, m, d, 0, 0));
  }
  EXPECT_EQ(FirstDayToOpen(listed, tomorrow), tomorrow);
  EXPECT_EQ(FirstDayToOpen({test::MinuteAt(2099, 12, 31, 0, 0)}, tomorrow), test::MinuteAt(2099, 12, 31, 0, 0));
  EXPECT_EQ(FirstDayToOpen({}, tomorrow), -1);
}

}  // namespace
}  // namespace orb
