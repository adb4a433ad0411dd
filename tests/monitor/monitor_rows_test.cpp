/*
 * Checks the name and value texts that MonitorListRows builds from a live record for the monitor
 * list. ExpectRows compares a complete list row by row, and AllDashes supplies the list expected
 * when no value may be shown. The tests then cover the two reasons for dashes, a field flagged
 * missing and a record that is not current, and finally the unit, decimals and rounding of each
 * row.
 */
#include "monitor/monitor_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orb {
namespace {

struct Expected {
  const char* Name;
  const char* Value;
};

// The sizes are checked first and fatally, because the loop indexes both lists. A fatal failure
// here leaves only this helper, not the calling test. The 28 rows are a heading, 10 quantities, a
// separator, 7 quantities, a separator and 8 more.
void ExpectRows(const MeasurementRecord& live, const std::vector<Expected>& expected, bool current = true) {
  const auto rows = MonitorListRows(live, current);
  ASSERT_EQ(rows.size(), 28u);
  ASSERT_EQ(expected.size(), 28u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].Name, expected[i].Name);
    EXPECT_EQ(rows[i].Value, expected[i].Value);
  }
}

std::vector<Expected> AllDashes() {
  std::vector<Expected> rows = {{"Name", "Data"}};
  for (const char* name : {"気温", "湿度", "黒球温度", "気温（SHT）", "湿度（SHT）", "WBGTo", "WBGTi", "絶対湿度", "露点温度",
                           "湿球温度"})
    rows.push_back({name, "---"});
  // Separator rows keep an empty value even when every quantity reads dashes.
  rows.push_back({"--------", ""});
  for (const char* name : {"気温（内部）", "黒球温度(生値)", "気温用温度#1", "気温用温度#2", "黒球用温度#1", "黒球用温度#2",
                           "黒球温度差"})
    rows.push_back({name, "---"});
  rows.push_back({"--------", ""});
  for (const char* name : {"CPU使用率", "電源電圧", "AD変換回数", "モデル番号", "バージョン", "システム状態", "ハード状態", "ソフト状態"})
    rows.push_back({name, "---"});
  return rows;
}

TEST(MonitorListRows, NothingMeasuredYetReadsDashesNotZeros) {
  MeasurementRecord nothing;
  nothing.Missing = kAllFieldsMissing;
  ExpectRows(nothing, AllDashes());
}

TEST(MonitorListRows, OldValuesReadDashesWhileTheyAreNotCurrent) {
  MeasurementRecord old;
  // No field is flagged missing here, so the dashes can come only from the false passed for
  // current.
  old.AirTemp = 25.5f;
  old.AdRate = 800;
  ExpectRows(old, AllDashes(), false);
}

TEST(MonitorListRows, OnlyTheMissingFieldsReadDashes) {
  MeasurementRecord r;
  r.Measuring = 1;
  r.AirTemp = 25.5f;
  r.Humidity = 45.25f;
  // Humidity still holds 45.25, which shows that the flag decides and not the stored value.
  r.SetMissing(&MeasurementRecord::Humidity, true);
  r.SetMissing(&MeasurementRecord::AdRate, true);
  // Row 0 is the heading and rows 11 and 19 are separators, so 1 to 3 are the first three
  // quantities, 22 is the AD rate and 25 the system state.
  const auto rows = MonitorListRows(r, true);
  EXPECT_EQ(rows[1].Value, "25.5 ℃");
  EXPECT_EQ(rows[2].Value, "---");
  // Never set but not flagged either, so it reads as a measured zero.
  EXPECT_EQ(rows[3].Value, "0.0 ℃");
  EXPECT_EQ(rows[22].Value, "---");
  EXPECT_EQ(rows[25].Value, "0");
}

TEST(MonitorListRows, EachRowShowsItsOwnFieldRoundedHalfAwayFromZero) {
  // Every field a value of its own, so that a row showing another row's field shows.
  MeasurementRecord r;
  r.Measuring = 1;
  // Rounding half to even would give 25.2 instead of 25.3.
  r.AirTemp = 25.25f;           // exactly halfway
  r.Humidity = 45.2f;
  // Away from zero means downwards for a negative value: -3.3, where rounding half up would give
  // -3.2.
  r.GlobeTemp = -3.25f;
  r.ShtTemp = 24.125f;          // exactly halfway at two decimals
  r.ShtHumidity = 50.5f;
  r.WbgtOutdoor = 21.5f;
  r.WbgtIndoor = 22.75f;
  r.AbsHumidity = 12.3f;
  r.DewPoint = -1.5f;
  r.WetBulbTemp = 18.25f;
  // Shown with two decimals, where 25.0625 is below the halfway point and becomes 25.06. The
  // supply voltage has the same fraction but three decimals, and there it is a tie that goes up to
  // 12.063.
  r.InternalTemp = 25.0625f;
  r.GlobeTempRaw = 30.5f;
  r.AirProbeTemp1 = 1.25f;
  r.AirProbeTemp2 = 2.25f;
  r.GlobeProbeTemp1 = 3.75f;
  r.GlobeProbeTemp2 = 4.75f;
  r.GlobeTempDiff = -0.004f;    // rounds to zero: no minus sign
  r.CpuLoad = 12.3f;
  r.SupplyVoltage = 12.0625f;   // exactly halfway at three decimals
  r.AdRate = 1234;
  r.DaOutput = 99.0f;           // has no row
  r.SensorModel = 3.0f;
  // At two decimals this still rounds to 1.05; cutting the digits off would show 1.04.
  r.SensorVersion = 1.05f;      // single precision holds 1.0499999…
  r.SystemState = -5;
  // The lowest 32-bit value has no positive counterpart in its type, so formatting it by negating
  // first would overflow.
  r.HardwareState = std::numeric_limits<std::int32_t>::min();
  // Would read -1 if the state passed through a signed 16-bit type.
  r.SoftwareState = 65535;
  ExpectRows(r, {
                    {"Name", "Data"},
                    {"気温", "25.3 ℃"},
                    {"湿度", "45.20 %"},
                    {"黒球温度", "-3.3 ℃"},
                    {"気温（SHT）", "24.13 ℃"},
                    {"湿度（SHT）", "50.50 %"},
                    {"WBGTo", "21.50 ℃"},
                    {"WBGTi", "22.75 ℃"},
                    {"絶対湿度", "12.30 g/kg"},
                    {"露点温度", "-1.50 ℃"},
                    {"湿球温度", "18.25 ℃"},
                    {"--------", ""},
                    {"気温（内部）", "25.06 ℃"},
                    {"黒球温度(生値)", "30.50 ℃"},
                    {"気温用温度#1", "1.25 ℃"},
                    {"気温用温度#2", "2.25 ℃"},
                    {"黒球用温度#1", "3.75 ℃"},
                    {"黒球用温度#2", "4.75 ℃"},
                    {"黒球温度差", "0.00 ℃"},
                    {"--------", ""},
                    {"CPU使用率", "12.3 %"},
                    {"電源電圧", "12.063 V"},
                    {"AD変換回数", "1234 /s."},
                    {"モデル番号", "3.00"},
                    {"バージョン", "1.05"},
                    {"システム状態", "-5"},
                    {"ハード状態", "-2147483648"},
                    {"ソフト状態", "65535"},
                });
}

}  // namespace
}  // namespace orb
