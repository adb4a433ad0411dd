// The site day report's figures of a station's day from the archive: the minutes in the levels add
// up to the recorded minutes (less those without a WBGT), and recorded and missing minutes to the
// minutes of the day that have passed, for a past day and for today as the stations write it.
#include "site/site_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>

#include "common/filewrite.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

DayCount Aug(int day, int hour, int minute, int second = 0) { return EncodeDateTime({2025, 8, day, hour, minute, second, 0}); }

struct Row {
  int Hour;
  int Minute;
  double Wbgt;  // NaN: the minute has no WBGT
};

std::string RowText(const Row& r) {
  if (!std::isnan(r.Wbgt)) return test::DayRow(RecordLayout::Short, Aug(5, r.Hour, r.Minute), 27, r.Wbgt, r.Wbgt - 1);
  MeasurementRecord v;
  v.AirTemp = 27;
  v.Humidity = 57;
  v.SetMissing(&MeasurementRecord::WbgtOutdoor, true);
  v.SetMissing(&MeasurementRecord::WbgtIndoor, true);
  return MinuteRow(RecordLayout::Short, Aug(5, r.Hour, r.Minute), v, v, v);
}

TEST(SiteReportTest, MinutesInTheLevelsAddUpToTheRecordedMinutes) {
  const double nan = std::nan("");
  struct Case {
    const char* Name;
    std::vector<Row> Rows;
    DayCount Now;
    int Recorded;
    int WithoutWbgt;
    int DayMinutes;  // passed by now
  };
  const Case cases[] = {
      // A station writes the row of 10:05-10:06 under 10:06, at 10:06:00: at 10:06:30 there are seven.
      {"today, as the station writes its rows",
       {{10, 0, 25}, {10, 1, 25}, {10, 2, 26}, {10, 3, 26}, {10, 4, 29}, {10, 5, 29}, {10, 6, 31.5}},
       Aug(5, 10, 6, 30), 7, 0, 10 * 60 + 7},
      {"a past day", {{10, 0, 25}, {10, 1, 29}, {23, 59, 31.5}}, Aug(6, 9, 0), 3, 0, 1440},
      {"a minute written twice (a clock set back)", {{10, 0, 25}, {10, 1, 29}, {10, 1, 31.5}, {10, 2, 26}},
       Aug(6, 9, 0), 3, 0, 1440},
      {"a minute without a WBGT", {{10, 0, 25}, {10, 1, nan}, {10, 2, 26}}, Aug(6, 9, 0), 3, 1, 1440},
      // A row stamped ahead of the office's clock has not happened yet: counted nowhere.
      {"a station's clock ahead of the office's", {{10, 0, 25}, {10, 1, 25}, {10, 9, 31.5}}, Aug(5, 10, 6, 30), 2, 0,
       10 * 60 + 7},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "st1");
    std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
    for (const Row& r : c.Rows) lines.push_back(RowText(r));
    std::ofstream(folder.Path() / "st1" / "RT_20250805.RCD", std::ios::binary) << test::FileBytes(lines);

    const StationDay d = LoadStationDay(folder.Path(), "st1", Aug(5, 0, 0), c.Now, HeatStressSettings{});
    const DayReportFigures& f = d.Figures;
    const int inLevels = std::accumulate(f.LevelMinutes.begin(), f.LevelMinutes.end(), 0);
    EXPECT_EQ(f.RecordedMinutes, c.Recorded) << c.Name;
    EXPECT_EQ(inLevels, f.RecordedMinutes - c.WithoutWbgt) << c.Name;
    EXPECT_EQ(f.RecordedMinutes + f.MissingMinutes, c.DayMinutes) << c.Name;
    EXPECT_EQ(d.Ordered.size(), static_cast<std::size_t>(c.Recorded)) << c.Name << ": the page's curve has the same minutes";
  }
}

}  // namespace
}  // namespace orb
