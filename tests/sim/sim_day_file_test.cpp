// The simulated day, read back with the monitor's own day-file reader.
#include "orb-sim/sim_day_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/day_file.h"
#include "support/temp_folder.h"

namespace orb::sim {
namespace {

TEST(SimulatedDay, AWholeHotDayInEitherLayoutReadsBackMinuteByMinute) {
  for (bool longRows : {false, true}) {
    SCOPED_TRACE(longRows ? "long" : "short");
    test::TempFolder folder;
    DayFileRequest request;
    request.LongLayout = longRows;
    const std::filesystem::path path = WriteSimulatedDay(folder.Path(), request);
    EXPECT_EQ(path, folder.Path() / "Record" / "RT_20250805.RCD");
    const DayFileContents day = ReadDayFile(path, 45874.0);  // 2025-08-05
    ASSERT_EQ(day.Minutes.size(), 1440u);
    EXPECT_EQ(day.SkippedLines, 0);
    // One header pair, in the layout of the rows, as the program writes a new file.
    EXPECT_EQ(day.HeaderLines, 2);
    EXPECT_EQ(day.MismatchedRows, 0);
    for (int m = 0; m < 1440; ++m) ASSERT_EQ(MinuteOfDay(day.Minutes[static_cast<std::size_t>(m)].Time), m);
    // The hot scenario: WBGT outdoor above 31 in the afternoon, well below it before dawn.
    const auto hottest = std::max_element(day.Minutes.begin(), day.Minutes.end(), [](const auto& a, const auto& b) {
      return a.Value(MainQuantity::WbgtOutdoor) < b.Value(MainQuantity::WbgtOutdoor);
    });
    EXPECT_GT(hottest->Value(MainQuantity::WbgtOutdoor), 31);
    EXPECT_GE(MinuteOfDay(hottest->Time), 11 * 60);
    EXPECT_LE(MinuteOfDay(hottest->Time), 17 * 60);
    EXPECT_LT(day.Minutes[240].Value(MainQuantity::WbgtOutdoor), hottest->Value(MainQuantity::WbgtOutdoor) - 3);
  }
}

TEST(SimulatedDay, ADateOutsideTheCalendarIsRefused) {
  test::TempFolder folder;
  DayFileRequest request;
  request.Month = 2;
  request.Day = 30;
  EXPECT_THROW(WriteSimulatedDay(folder.Path(), request), std::invalid_argument);
}

}  // namespace
}  // namespace orb::sim
