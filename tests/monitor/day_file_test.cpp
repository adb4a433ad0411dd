#include "monitor/day_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;
using test::FileBytes;
using test::HeaderLines;

DayCount At(int hour, int minute) { return test::MinuteAt(2025, 7, 1, hour, minute); }

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const auto S = RecordLayout::Short;
const auto L = RecordLayout::Long;

struct Expected {
  std::string Time;  // "hh:nn"
  double Air, WbgtOutdoor, WbgtIndoor;
};

struct FileCase {
  const char* Name;
  std::string Bytes;
  std::vector<Expected> Minutes;
  int Skipped;
};

std::vector<FileCase> Cases() {
  const std::string shortDay = FileBytes(Concat({HeaderLines(S),
                                                 {DayRow(S, At(9, 0), 26, 24.5, 23), DayRow(S, At(9, 1), 27, 25.25, 23.5),
                                                  DayRow(S, At(9, 3), 28, 26, 24)}}));
  const std::string longDay =
      FileBytes(Concat({HeaderLines(L), {DayRow(L, At(13, 0), 31.5, 29, 28), DayRow(L, At(13, 1), 32, 29.5, 28.5)}}));
  const std::string switching = FileBytes(Concat({HeaderLines(S),
                                                  {DayRow(S, At(10, 0), 25, 22, 21), DayRow(S, At(10, 1), 25, 22.5, 21)},
                                                  HeaderLines(L),
                                                  {DayRow(L, At(10, 2), 26, 23, 22), DayRow(L, At(10, 3), 26, 23.5, 22)},
                                                  HeaderLines(S),
                                                  {DayRow(S, At(10, 4), 27, 24, 23)}}));
  // A stray line of garbage in the middle and the last row cut off by a crash half-way.
  const std::string lastRow = FileBytes({DayRow(S, At(11, 2), 30, 27, 26)});
  const std::string broken = FileBytes(Concat({HeaderLines(S),
                                               {DayRow(S, At(11, 0), 29, 26, 25), "\x01#garbage, not a row,,,",
                                                DayRow(S, At(11, 1), 29.5, 26.5, 25.5)}})) +
                             lastRow.substr(0, lastRow.size() / 2);
  const std::string otherProgram = "name,value,unit\r\ntemperature,25.3,C\r\n\r\nend\r\n";
  // Rows only (a file whose header was lost) are still read, by their field count.
  const std::string noHeader = FileBytes({DayRow(L, At(12, 0), 30, 27, 26), DayRow(S, At(12, 1), 30, 27.5, 26)});
  // The second record file has other rows: none of them is a minute.
  const std::string secondFile = FileBytes({SecondHeader(), "2025/07/01 12:00.05,25.0,60.0,30.0,24.0,23.0,12.0,18.0,"});
  // Rows whose shape is right but whose content is not: another day, a value that is not a
  // number, a time outside the clock, a long row under a short header.
  const std::string wrongContent =
      FileBytes(Concat({HeaderLines(S),
                        {DayRow(S, test::MinuteAt(2025, 7, 2, 0, 0), 20, 20, 20),
                         "2025/07/01 14:00,NAN,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         "2025/07/01 24:00,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         DayRow(L, At(14, 1), 20, 20, 20), DayRow(S, At(14, 2), 21, 20.5, 19)}}));
  return {
      {"short layout", shortDay,
       {{"09:00", 26, 24.5, 23}, {"09:01", 27, 25.25, 23.5}, {"09:03", 28, 26, 24}}, 0},
      {"long layout", longDay, {{"13:00", 31.5, 29, 28}, {"13:01", 32, 29.5, 28.5}}, 0},
      {"layout switches twice", switching,
       {{"10:00", 25, 22, 21}, {"10:01", 25, 22.5, 21}, {"10:02", 26, 23, 22}, {"10:03", 26, 23.5, 22},
        {"10:04", 27, 24, 23}},
       0},
      {"garbage and a broken last line", broken, {{"11:00", 29, 26, 25}, {"11:01", 29.5, 26.5, 25.5}}, 2},
      {"empty file", "", {}, 0},
      {"file of another program", otherProgram, {}, 4},
      {"rows without header", noHeader, {{"12:00", 30, 27, 26}, {"12:01", 30, 27.5, 26}}, 0},
      {"second record file", secondFile, {}, 2},
      {"wrong content", wrongContent, {{"14:02", 21, 20.5, 19}}, 4},
  };
}

TEST(DayFileTest, ReadsEachKindOfFile) {
  for (const FileCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const DayFileContents contents = ParseDayFile(c.Bytes, At(0, 0));
    ASSERT_EQ(contents.Minutes.size(), c.Minutes.size());
    EXPECT_EQ(contents.SkippedLines, c.Skipped);
    for (std::size_t i = 0; i < c.Minutes.size(); ++i) {
      const DayFileMinute& got = contents.Minutes[i];
      const Expected& want = c.Minutes[i];
      EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", got.Time), "2025/07/01 " + want.Time);
      // Single-precision values as the file writes them.
      EXPECT_EQ(got.Value(MainQuantity::AirTemp), static_cast<double>(static_cast<float>(want.Air)));
      EXPECT_EQ(got.Value(MainQuantity::Humidity), static_cast<double>(static_cast<float>(want.Air + 30)));
      EXPECT_EQ(got.Value(MainQuantity::GlobeTemp), static_cast<double>(static_cast<float>(want.Air + 5)));
      EXPECT_EQ(got.Value(MainQuantity::WbgtOutdoor), want.WbgtOutdoor);
      EXPECT_EQ(got.Value(MainQuantity::WbgtIndoor), want.WbgtIndoor);
      EXPECT_EQ(got.Value(MainQuantity::AbsHumidity), 12);
      EXPECT_EQ(got.Value(MainQuantity::DewPoint), 18);
      EXPECT_EQ(got.Maximum[static_cast<std::size_t>(MainQuantity::WbgtOutdoor)], want.WbgtOutdoor + 1);
      EXPECT_EQ(got.Minimum[static_cast<std::size_t>(MainQuantity::WbgtIndoor)], want.WbgtIndoor - 1);
    }
  }
}

TEST(DayFileTest, HeaderLinesAreCountedNotSkipped) {
  const std::vector<FileCase> cases = Cases();
  EXPECT_EQ(ParseDayFile(cases[2].Bytes).HeaderLines, 6);
  EXPECT_EQ(ParseDayFile(cases[5].Bytes).HeaderLines, 0);
}

TEST(DayFileTest, WithoutADayEveryDayIsKept) {
  const std::string bytes = FileBytes(Concat(
      {HeaderLines(S), {DayRow(S, At(23, 59), 20, 20, 20), DayRow(S, test::MinuteAt(2025, 7, 2, 0, 0), 20, 20, 20)}}));
  EXPECT_EQ(ParseDayFile(bytes).Minutes.size(), 2u);
  const DayFileContents onDay = ParseDayFile(bytes, test::MinuteAt(2025, 7, 2, 0, 0));
  ASSERT_EQ(onDay.Minutes.size(), 1u);
  EXPECT_EQ(MinuteOfDay(onDay.Minutes[0].Time), 0);
  EXPECT_EQ(onDay.SkippedLines, 1);
}

TEST(DayFileTest, LineEndsAndCutsOfTheLastRow) {
  // LF-only lines read as CR LF ones; the last row without its line break is whole and kept,
  // one cut anywhere before its final comma is skipped.
  const std::string row = DayRow(L, At(8, 0), 20, 20, 20);
  const std::string head = FileBytes(HeaderLines(L));
  EXPECT_EQ(ParseDayFile(head + row).Minutes.size(), 1u);
  std::string lf = head + row + "\n";
  for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(ParseDayFile(lf).Minutes.size(), 1u);
  for (std::size_t keep : {std::size_t{1}, std::size_t{16}, std::size_t{17}, row.size() / 2, row.size() - 1}) {
    SCOPED_TRACE(keep);
    const DayFileContents contents = ParseDayFile(head + row.substr(0, keep));
    EXPECT_TRUE(contents.Minutes.empty());
    EXPECT_EQ(contents.SkippedLines, 1);
  }
}

TEST(DayFileTest, MissingFileReadsAsNothing) {
  test::TempFolder folder;
  const DayFileContents contents = ReadDayFile(folder.Path() / "RT_20250701.RCD");
  EXPECT_TRUE(contents.Minutes.empty());
  EXPECT_EQ(contents.SkippedLines, 0);
  folder.Write("RT_20250701.RCD", Cases()[3].Bytes);
  EXPECT_EQ(ReadDayFile(folder.Path() / "RT_20250701.RCD").Minutes.size(), 2u);
}

TEST(DayFileTest, MinuteOfDayOfRowTimes) {
  EXPECT_EQ(MinuteOfDay(At(0, 0)), 0);
  EXPECT_EQ(MinuteOfDay(At(14, 7)), 14 * 60 + 7);
  EXPECT_EQ(MinuteOfDay(At(23, 59)), 1439);
  // A day count a hair below the minute still names it.
  EXPECT_EQ(MinuteOfDay(At(14, 7) - 1e-12), 14 * 60 + 7);
  EXPECT_EQ(DayOf(At(23, 59)), At(0, 0));
}

}  // namespace
}  // namespace orb
