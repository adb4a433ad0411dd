/*
 * Checks the text the measurement panels show. A parameterised test puts one value into one record
 * field, looks up the panel's layout by name in kReadouts and compares the formatted string. Two
 * plain tests then cover the whole table in order and the sensor status line.
 */
#include "mainwindow/readouts.h"

#include <gtest/gtest.h>

#include <string>

namespace orb {
namespace {

const ReadoutLayout& Readout(const std::string& name) {
  for (const ReadoutLayout& readout : kReadouts) {
    if (name == readout.Name) return readout;
  }
  // An unknown name throws, so a misspelt or removed panel fails its test instead of being checked
  // against another layout.
  throw std::out_of_range(name);
}

struct ReadoutCase {
  const char* Panel;
  float MeasurementRecord::*Field;
  float Value;
  const char* Expected;
};

class ReadoutTextTest : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutTextTest, FormatsTheFieldWithOneDecimalAndItsUnit) {
  const ReadoutCase& c = GetParam();
  MeasurementRecord record;
  // Member access binds tighter than .*, so c.Field is read first and then picks the float in
  // record to set.
  record.*c.Field = c.Value;
  EXPECT_EQ(ReadoutText(Readout(c.Panel), record), c.Expected);
}

// 31.25 and 28.25 are exact in binary, so 31.3 and 28.3 pin halves to rounding away from zero;
// half-to-even would give 31.2 and 28.2. The -0.04 row requires a zero without a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Panels, ReadoutTextTest,
    ::testing::Values(ReadoutCase{"PAirTemp", &MeasurementRecord::AirTemp, -3.4f, "-3.4 ℃"},
                      ReadoutCase{"PAirHumid", &MeasurementRecord::Humidity, 45.2f, "45.2 %"},
                      ReadoutCase{"PORB", &MeasurementRecord::GlobeTemp, 31.25f, "31.3 ℃"},
                      ReadoutCase{"PWBGTo", &MeasurementRecord::WbgtOutdoor, 28.25f, "28.3 ℃"},
                      ReadoutCase{"PWBGTi", &MeasurementRecord::WbgtIndoor, 0.0f, "0.0 ℃"},
                      ReadoutCase{"PSHumid", &MeasurementRecord::AbsHumidity, 12.05f, "12.1 g/kg"},
                      ReadoutCase{"PDewTemp", &MeasurementRecord::DewPoint, -0.04f, "0.0 ℃"}));

TEST(ReadoutsTest, EachPanelShowsItsOwnField) {
  // Distinct values per field catch a panel wired to the wrong field.
  MeasurementRecord record;
  record.AirTemp = 1;
  record.GlobeTemp = 2;
  record.Humidity = 3;
  record.WbgtOutdoor = 4;
  record.WbgtIndoor = 5;
  record.AbsHumidity = 6;
  record.DewPoint = 7;
  std::vector<std::string> texts;
  // Walking the table itself also pins its order and length: a panel added, dropped or moved
  // changes the list.
  for (const ReadoutLayout& readout : kReadouts) texts.push_back(std::string(readout.Name) + "=" + ReadoutText(readout, record));
  EXPECT_EQ(texts, (std::vector<std::string>{"PAirTemp=1.0 ℃", "PORB=2.0 ℃", "PAirHumid=3.0 %", "PWBGTo=4.0 ℃",
                                             "PWBGTi=5.0 ℃", "PSHumid=6.0 g/kg", "PDewTemp=7.0 ℃"}));
}

TEST(ReadoutsTest, SensorStatusAlwaysShowsTwoDecimals) {
  MeasurementRecord record;
  record.SensorModel = 3;
  record.SensorVersion = 1.05f;
  EXPECT_EQ(SensorStatusText(record), "Sensor Model 3.00 | Ver. 1.05");
  record.SensorModel = 2.0f;
  record.SensorVersion = 0;
  EXPECT_EQ(SensorStatusText(record), "Sensor Model 2.00 | Ver. 0.00");
}

}  // namespace
}  // namespace orb
