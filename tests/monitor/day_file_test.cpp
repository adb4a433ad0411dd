#include "monitor/day_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cmath>
#include <filesystem>
#include <optional>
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
  // number, a time outside the clock, values no sensor gives (1E308 printed a 309-digit
  // maximum), a quantity with some of its three fields empty.
  const std::string wrongContent =
      FileBytes(Concat({HeaderLines(S),
                        {DayRow(S, test::MinuteAt(2025, 7, 2, 0, 0), 20, 20, 20),
                         "2025/07/01 14:00,NAN,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         "2025/07/01 24:00,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         "2025/07/01 14:03,1E308,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         "2025/07/01 14:04,1,1,1,1,1,1,1,1,1,-273.15,1,1,1,1,1,1,1,1,1,1,1,",
                         "2025/07/01 14:05,,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,",
                         DayRow(S, At(14, 2), 21, 20.5, 19)}}));
  // A headerless file whose last line is a long row cut right after its 22nd comma: the shape of
  // a short row, but not one (the SHT values would read as the two WBGT).
  const std::string longRow = FileBytes({DayRow(L, At(15, 1), 30, 27, 26)});
  std::size_t cutAt = 0;
  for (int comma = 0; comma < 22; ++comma) cutAt = longRow.find(',', cutAt) + 1;
  const std::string cutLong = FileBytes({DayRow(L, At(15, 0), 30, 27, 26)}) + longRow.substr(0, cutAt);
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
      {"wrong content", wrongContent, {{"14:02", 21, 20.5, 19}}, 6},
      {"headerless, last long row cut after its 22nd comma", cutLong, {{"15:00", 30, 27, 26}}, 1},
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
  // LF-only lines read as CR LF ones; the last row is whole only with its line break (every row
  // is written with one): cut anywhere before it, however whole it looks, it is skipped.
  const std::string row = DayRow(L, At(8, 0), 20, 20, 20);
  const std::string head = FileBytes(HeaderLines(L));
  EXPECT_EQ(ParseDayFile(head + row + "\r\n").Minutes.size(), 1u);
  std::string lf = head + row + "\n";
  for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(ParseDayFile(lf).Minutes.size(), 1u);
  for (std::size_t keep : {std::size_t{1}, std::size_t{16}, std::size_t{17}, row.size() / 2, row.size() - 1,
                           row.size(), row.size() + 1}) {
    SCOPED_TRACE(keep);
    const DayFileContents contents = ParseDayFile(head + (row + "\r").substr(0, keep));
    EXPECT_TRUE(contents.Minutes.empty());
    EXPECT_EQ(contents.SkippedLines, 1);
  }
}

TEST(DayFileTest, AQuantityWithItsThreeFieldsEmptyIsMissingInThatMinuteOnly) {
  MeasurementRecord avg;
  avg.AirTemp = 25;
  avg.WbgtOutdoor = 27.5f;
  avg.SetMissing(&MeasurementRecord::Humidity, true);
  avg.SetMissing(&MeasurementRecord::WbgtIndoor, true);
  for (RecordLayout layout : {S, L}) {
    SCOPED_TRACE(layout == L ? "long" : "short");
    const DayFileContents contents =
        ParseDayFile(FileBytes(Concat({HeaderLines(layout), {MinuteRow(layout, At(9, 0), avg, avg, avg)}})));
    ASSERT_EQ(contents.Minutes.size(), 1u);
    const DayFileMinute& minute = contents.Minutes[0];
    EXPECT_FALSE(minute.Has(MainQuantity::Humidity));
    EXPECT_FALSE(minute.Has(MainQuantity::WbgtIndoor));
    EXPECT_FALSE(minute.ValueIf(MainQuantity::WbgtIndoor).has_value());
    EXPECT_TRUE(std::isnan(minute.Maximum[static_cast<std::size_t>(MainQuantity::Humidity)]));
    EXPECT_EQ(minute.ValueIf(MainQuantity::AirTemp), 25.0);
    EXPECT_EQ(minute.Value(MainQuantity::WbgtOutdoor), 27.5);
  }
}

// Files of earlier versions: after a restart, short rows were appended under the long header
// pair. Each row is read by its own field count, and such rows are counted.
TEST(DayFileTest, ARowUnderTheOtherLayoutsHeaderIsReadByItsOwnFieldsAndCounted) {
  const std::string bytes = FileBytes(Concat({HeaderLines(L),
                                              {DayRow(L, At(9, 0), 25, 22, 21), DayRow(S, At(9, 1), 26, 23, 22),
                                               DayRow(S, At(9, 2), 27, 24, 23)},
                                              HeaderLines(S),
                                              {DayRow(S, At(9, 3), 28, 25, 24), DayRow(L, At(9, 4), 29, 26, 25)}}));
  const DayFileContents contents = ParseDayFile(bytes);
  ASSERT_EQ(contents.Minutes.size(), 5u);
  EXPECT_EQ(contents.SkippedLines, 0);
  EXPECT_EQ(contents.MismatchedRows, 3);
  EXPECT_EQ(contents.Minutes[1].Value(MainQuantity::WbgtOutdoor), 23);
  EXPECT_EQ(contents.Minutes[4].Value(MainQuantity::WbgtIndoor), 25);
}

TEST(DayFileTest, TheLayoutAFileEndsInIsReadFromItsEnd) {
  test::TempFolder folder;
  const auto path = folder.Path() / "RT_20250701.RCD";
  EXPECT_FALSE(LastLayoutOfDayFile(path).has_value()) << "no file";
  struct Case {
    const char* Name;
    std::string Bytes;
    std::optional<RecordLayout> Layout;
  };
  const std::string shortRows = FileBytes(Concat({HeaderLines(S), {DayRow(S, At(9, 0), 25, 22, 21)}}));
  const std::string longRow = FileBytes({DayRow(L, At(9, 1), 25, 22, 21)});
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"short rows", shortRows, S},
      {"a long header last", shortRows + FileBytes(HeaderLines(L)), L},
      {"a long row after a short header", shortRows + longRow, L},
      {"a cut row last", shortRows + longRow.substr(0, 100), S},
      {"garbage only", "garbage\r\nmore\r\n", std::nullopt},
      // More than the tail that is read, and the header far before it: the last row tells.
      {"a long file", FileBytes(HeaderLines(L)) + std::string(200000, '#') + "\r\n" + longRow, L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    folder.Write("RT_20250701.RCD", c.Bytes);
    EXPECT_EQ(LastLayoutOfDayFile(path), c.Layout);
  }
}

TEST(DayFileTest, OnlyPlainFilesAreReadAndAnOverlongLineIsSkippedWhole) {
  test::TempFolder folder;
  // A line of 3 MB without a break in the middle of the file, and one at its end.
  const std::string rows = FileBytes(Concat({HeaderLines(S), {DayRow(S, At(9, 0), 25, 22, 21)}}));
  folder.Write("RT_20250701.RCD", rows + std::string(3 << 20, '7') + "\r\n" + FileBytes({DayRow(S, At(9, 1), 25, 22, 21)}) +
                                      std::string(3 << 20, ','));
  const DayFileContents contents = ReadDayFile(folder.Path() / "RT_20250701.RCD");
  EXPECT_EQ(contents.Minutes.size(), 2u);
  EXPECT_EQ(contents.SkippedLines, 2);
#ifndef _WIN32
  // A FIFO would wait for a writer forever; a device never ends.
  ASSERT_EQ(::mkfifo((folder.Path() / "RT_20250702.RCD").c_str(), 0600), 0);
  EXPECT_TRUE(ReadDayFile(folder.Path() / "RT_20250702.RCD").Minutes.empty());
  EXPECT_FALSE(LastLayoutOfDayFile(folder.Path() / "RT_20250702.RCD").has_value());
  std::filesystem::create_symlink("/dev/zero", folder.Path() / "RT_20250703.RCD");
  EXPECT_TRUE(ReadDayFile(folder.Path() / "RT_20250703.RCD").Minutes.empty());
  EXPECT_FALSE(LastLayoutOfDayFile(folder.Path() / "RT_20250703.RCD").has_value());
#endif
}

TEST(DayFileTest, AFileLargerThanADayCanBeIsReadOnlyUpToTheBound) {
  test::TempFolder folder;
  const std::string row = FileBytes({DayRow(L, At(9, 0), 25, 22, 21)});
  std::string bytes = FileBytes(HeaderLines(L));
  while (bytes.size() < kMaxDayFileBytes + (1u << 20)) bytes += row;
  folder.Write("RT_20250701.RCD", bytes);
  const DayFileContents contents = ReadDayFile(folder.Path() / "RT_20250701.RCD");
  EXPECT_TRUE(contents.Truncated);
  // The rows of the first 8 MB, give or take the block the bound falls in.
  EXPECT_GE(contents.Minutes.size() * row.size(), kMaxDayFileBytes - row.size() * 4);
  EXPECT_LE(contents.Minutes.size() * row.size(), kMaxDayFileBytes + (64u << 10));
  EXPECT_FALSE(ReadDayFile(folder.Path() / "RT_20250701.RCD").Minutes.empty());
  folder.Write("RT_20250702.RCD", row);
  EXPECT_FALSE(ReadDayFile(folder.Path() / "RT_20250702.RCD").Truncated);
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
