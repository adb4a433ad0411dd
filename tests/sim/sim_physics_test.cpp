/*
 * Samples a WeatherModel through a simulated day and checks that its channels agree with one
 * another, rather than with recorded numbers. Measure takes the time of day in seconds and a
 * Calibration, and returns a Readings. Derived fields such as dew point and WBGT are recomputed
 * from the other fields of that same Readings. Sweeps run over several scenarios and seeds, and
 * the closing tests check the item table that turns readings into text.
 */
#include "orb-sim/sim_physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "common/numtext.h"

namespace orb::sim {

// googletest finds PrintTo by argument-dependent lookup, so it must stand outside the unnamed
// namespace below; there it would be missed and test output would show a raw value instead of the
// scenario name.
void PrintTo(Scenario scenario, std::ostream* os) { *os << ScenarioName(scenario); }

namespace {

constexpr double kHour = 3600.0;

double Parsed(const std::string& text) {
  const auto v = ParseNumber(text);
  EXPECT_TRUE(v.has_value()) << text;
  // A text that does not parse yields NaN, which fails the later EXPECT_NEAR checks too. ASSERT
  // cannot be used here because it needs a function returning void.
  return v.value_or(NAN);
}

// --- Psychrometric helpers against independent reference values --------------------------------

TEST(Psychrometrics, StullWetBulbMatchesThePublishedExample) {
  // Stull (2011): 20 degC at 50 % gives a wet bulb of 13.7 degC.
  EXPECT_NEAR(StullWetBulb(20.0, 50.0), 13.7, 0.05);
}

TEST(Psychrometrics, DewPointAtSaturationIsTheAirTemperature) {
  for (double t : {-5.0, 0.0, 12.5, 30.0, 40.0}) EXPECT_NEAR(DewPointMagnus(t, 100.0), t, 1e-9) << t;
}

TEST(Psychrometrics, DewPointAndMixingRatioAtTwentyFiveDegreesHalfSaturated) {
  // Worked by hand from the Magnus constants 6.112 hPa, 17.62, 243.12 degC.
  EXPECT_NEAR(DewPointMagnus(25.0, 50.0), 13.85, 0.01);
  // 17.62 * 25 / (243.12 + 25) is 1.643, and 6.112 * exp(1.643) gives 31.60 hPa.
  EXPECT_NEAR(SaturationVapourPressure(25.0), 31.60, 0.02);
  // Half of that, 15.80 hPa, at a standard pressure of 1013.25 hPa gives 622 * 15.80 / (1013.25 -
  // 15.80) = 9.85 g/kg.
  EXPECT_NEAR(MixingRatio(25.0, 50.0), 9.85, 0.02);
}

// --- A simulated day ---------------------------------------------------------------------------

class SimulatedDay : public testing::TestWithParam<std::tuple<Scenario, std::uint64_t>> {
 protected:
  // Builds a fresh model per call, so that a test can set two independent instances with equal
  // inputs side by side.
  WeatherModel Model() const { return WeatherModel(std::get<0>(GetParam()), std::get<1>(GetParam())); }
};

TEST_P(SimulatedDay, EveryValueStaysPlausibleAndConsistent) {
  const WeatherModel model = Model();
  for (double t = 0; t < kSecondsPerDay; t += 30.0) {
    SCOPED_TRACE(testing::Message() << "at " << t / kHour << " h");
    const Readings r = model.Measure(t, {});
    EXPECT_GT(r.AirTemp, -10.0);
    EXPECT_LT(r.AirTemp, 45.0);
    EXPECT_GE(r.Humidity, 0.0);
    EXPECT_LE(r.Humidity, 100.0);
    EXPECT_GE(r.ShtHumidity, 0.0);
    EXPECT_LE(r.ShtHumidity, 100.0);
    EXPECT_NEAR(r.ShtHumidity, r.Humidity, 5.0);
    EXPECT_NEAR(r.ShtTemp, r.AirTemp, 1.0);
    EXPECT_NEAR(r.InternalTemp, r.AirTemp, 3.0);

    // Strictly below, since the two meet at 100 % humidity: the sampled air must not reach
    // saturation.
    EXPECT_LT(r.DewPoint, r.AirTemp);
    EXPECT_NEAR(r.DewPoint, DewPointMagnus(r.AirTemp, r.Humidity), 1e-9);
    EXPECT_NEAR(r.AbsHumidity, MixingRatio(r.AirTemp, r.Humidity), 1e-9);
    EXPECT_GT(r.AbsHumidity, 0.0);
    EXPECT_LT(r.AbsHumidity, 40.0);
    // The order to keep is dew point, wet bulb, natural wet bulb, air temperature, from low to
    // high.
    EXPECT_GE(r.WetBulbTemp, r.DewPoint);
    EXPECT_LE(r.WetBulbTemp, r.AirTemp);
    EXPECT_GE(r.NaturalWetBulb, r.WetBulbTemp);
    EXPECT_LE(r.NaturalWetBulb, r.AirTemp);

    // ISO 7243 weightings of the model's own natural wet bulb, globe and air temperature.
    EXPECT_NEAR(r.WbgtOutdoor, 0.7 * r.NaturalWetBulb + 0.2 * r.GlobeTemp + 0.1 * r.AirTemp, 1e-9);
    // Indoors the air term's 0.1 goes to the globe. With natural wet bulb 25, globe 45 and air 30
    // degC, the outdoor value is 29.5 and the indoor one 31.0.
    EXPECT_NEAR(r.WbgtIndoor, 0.7 * r.NaturalWetBulb + 0.3 * r.GlobeTemp, 1e-9);

    // Two elements per probe, close to the channel they make up.
    EXPECT_NEAR(r.AirTemp, (r.AirProbeTemp1 + r.AirProbeTemp2) / 2.0, 1e-9);
    EXPECT_NEAR(r.GlobeTemp, (r.GlobeProbeTemp1 + r.GlobeProbeTemp2) / 2.0, 1e-9);
    EXPECT_NEAR(r.AirProbeTemp1, r.AirTemp, 0.3);
    EXPECT_NEAR(r.AirProbeTemp2, r.AirTemp, 0.3);
    EXPECT_NEAR(r.GlobeProbeTemp1, r.GlobeTemp, 0.3);
    EXPECT_NEAR(r.GlobeProbeTemp2, r.GlobeTemp, 0.3);
    EXPECT_NEAR(r.GlobeTempDiff, r.GlobeTemp - r.AirTemp, 1e-9);
    EXPECT_GT(r.GlobeTempDiff, -2.0);
    EXPECT_LT(r.GlobeTempDiff, 25.0);

    EXPECT_GE(r.CpuLoad, 0.0);
    EXPECT_LE(r.CpuLoad, 100.0);
    EXPECT_NEAR(r.SupplyVoltage, 12.0, 0.5);
    EXPECT_EQ(r.AdRate, std::round(r.AdRate));
    EXPECT_NEAR(r.AdRate, 800.0, 20.0);
    EXPECT_EQ(r.SystemState, 0);
    EXPECT_EQ(r.HardwareState, 0);
    EXPECT_EQ(r.SoftwareState, 0);
    if (HasFailure()) return;  // one time stamp's worth of messages is enough
  }
}

TEST_P(SimulatedDay, ValuesDriftSmoothlyFromSecondToSecond) {
  const WeatherModel model = Model();
  Readings before = model.Measure(0, {});
  // Steps of one second make the bounds rates per second. ASSERT ends the test at the first jump
  // instead of reporting thousands.
  for (double t = 1; t < kSecondsPerDay; t += 1.0) {
    const Readings r = model.Measure(t, {});
    ASSERT_LT(std::fabs(r.AirTemp - before.AirTemp), 0.05) << "at " << t;
    ASSERT_LT(std::fabs(r.Humidity - before.Humidity), 0.2) << "at " << t;
    ASSERT_LT(std::fabs(r.GlobeTemp - before.GlobeTemp), 0.1) << "at " << t;
    ASSERT_LT(std::fabs(r.WbgtOutdoor - before.WbgtOutdoor), 0.1) << "at " << t;
    before = r;
  }
}

TEST_P(SimulatedDay, WbgtTextsFollowTheWeightingWithinRounding) {
  const WeatherModel model = Model();
  // Goes through the shown text and back, so the comparison sees rounded values. The codes passed
  // in must exist in the table, since the result of FindItem is dereferenced directly.
  auto text = [](const char* code, const Readings& r) { return Parsed(ItemText(*FindItem(code), r)); };
  for (double t = 0; t < kSecondsPerDay; t += 600.0) {
    const Readings r = model.Measure(t, {});
    const double ta = text("M01", r);
    const double tg = text("M05", r);
    // Each shown value is within half a hundredth of what it was made from.
    EXPECT_NEAR(text("M21", r), 0.7 * r.NaturalWetBulb + 0.2 * tg + 0.1 * ta, 0.0066) << t;
    EXPECT_NEAR(text("M22", r), 0.7 * r.NaturalWetBulb + 0.3 * tg, 0.0066) << t;
  }
}

TEST_P(SimulatedDay, EqualTimesGiveEqualReadings) {
  const WeatherModel a = Model();
  const WeatherModel b = Model();
  for (double t : {0.0, 12345.6, 50000.0}) {
    // Two separately built models must agree to the last shown digit, which rules out readings
    // drawn from a clock or a shared random source.
    for (const ItemFormat& item : kItems) EXPECT_EQ(ItemText(item, a.Measure(t, {})), ItemText(item, b.Measure(t, {})));
  }
}

INSTANTIATE_TEST_SUITE_P(ScenariosAndSeeds, SimulatedDay,
                         testing::Combine(testing::Values(Scenario::Outdoor, Scenario::Hot, Scenario::Indoor),
                                          testing::Values(1u, 2u, 987654321u)),
                         [](const auto& info) {
                           // googletest wants these names unique and made of letters, digits and
                           // underscores, so ScenarioName has to keep to those characters.
                           return std::string(ScenarioName(std::get<0>(info.param))) + "_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

// --- Shape of the day per scenario -------------------------------------------------------------

struct Extremes {
  double Min = 1e9;
  double Max = -1e9;
};

Extremes Over(const WeatherModel& model, double fromHour, double toHour, double Readings::*field) {
  Extremes e;
  // Both ends are sampled: hours 3 to 6 give 181 values. A range that ends before it begins leaves
  // the starting values in place.
  for (double t = fromHour * kHour; t <= toHour * kHour; t += 60.0) {
    const double v = model.Measure(t, {}).*field;
    e.Min = std::min(e.Min, v);
    e.Max = std::max(e.Max, v);
  }
  return e;
}

class SeedTest : public testing::TestWithParam<std::uint64_t> {};

TEST_P(SeedTest, HotAfternoonCrossesWbgtTwentyEightAndThirtyOne) {
  const WeatherModel model(Scenario::Hot, GetParam());
  EXPECT_LT(Over(model, 3, 6, &Readings::WbgtOutdoor).Max, 28.0);   // a cooler night
  const Extremes afternoon = Over(model, 12, 18, &Readings::WbgtOutdoor);
  EXPECT_GT(afternoon.Max, 31.0);
  EXPECT_GT(Over(model, 12, 15, &Readings::WbgtOutdoor).Min, 28.0);
}

TEST_P(SeedTest, OutdoorSunLiftsTheGlobeAboveTheAirAndTheAfternoonIsWarmerThanTheNight) {
  const WeatherModel model(Scenario::Outdoor, GetParam());
  EXPECT_GT(Over(model, 11, 13, &Readings::GlobeTempDiff).Min, 3.0);
  EXPECT_LT(std::fabs(Over(model, 0, 4, &Readings::GlobeTempDiff).Max), 1.5);
  // Minimum against maximum is the strict form: the coolest afternoon sample must beat the warmest
  // night sample by more than 3 degrees. Humidity runs the other way.
  EXPECT_GT(Over(model, 14, 15, &Readings::AirTemp).Min, Over(model, 3, 5, &Readings::AirTemp).Max + 3.0);
  EXPECT_LT(Over(model, 14, 15, &Readings::Humidity).Max, Over(model, 3, 5, &Readings::Humidity).Min);
}

TEST_P(SeedTest, IndoorHasNoSunAndASmallSwing) {
  const WeatherModel model(Scenario::Indoor, GetParam());
  const Extremes diff = Over(model, 0, 24, &Readings::GlobeTempDiff);
  EXPECT_GT(diff.Min, 0.0);
  EXPECT_LT(diff.Max, 2.0);
  const Extremes air = Over(model, 0, 24, &Readings::AirTemp);
  EXPECT_LT(air.Max - air.Min, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeedTest, testing::Values(1u, 2u, 3u, 42u, 987654321u));

TEST(WeatherModel, DifferentSeedsGiveDifferentWeather) {
  const WeatherModel a(Scenario::Outdoor, 1);
  const WeatherModel b(Scenario::Outdoor, 2);
  int differing = 0;
  for (double t = 0; t < kSecondsPerDay; t += 3600.0) differing += a.Measure(t, {}).AirTemp != b.Measure(t, {}).AirTemp;
  // Of the 24 hourly samples at least 21 must differ, which leaves room for a few chance matches.
  EXPECT_GT(differing, 20);
}

// --- Calibration -------------------------------------------------------------------------------

class CalibrationTest : public testing::TestWithParam<Calibration> {};

TEST_P(CalibrationTest, CorrectionsShiftTheirElementsAndWhatDerivesFromThem) {
  const Calibration cal = GetParam();
  const WeatherModel model(Scenario::Outdoor, 5);
  for (double t : {3.0 * kHour, 12.0 * kHour, 20.5 * kHour}) {
    // The same model at the same time gives the same weather, so subtracting the uncorrected
    // readings leaves just the effect of the calibration.
    const Readings plain = model.Measure(t, {});
    const Readings r = model.Measure(t, cal);
    EXPECT_NEAR(r.AirProbeTemp1 - plain.AirProbeTemp1, cal.E16, 1e-9);
    EXPECT_NEAR(r.AirProbeTemp2 - plain.AirProbeTemp2, cal.E17, 1e-9);
    EXPECT_NEAR(r.GlobeProbeTemp1 - plain.GlobeProbeTemp1, cal.E11, 1e-9);
    EXPECT_NEAR(r.GlobeProbeTemp2 - plain.GlobeProbeTemp2, cal.E12, 1e-9);
    // A channel is the mean of its two elements, so corrections of 1.5 and 0.5 move it by 1.0.
    EXPECT_NEAR(r.AirTemp - plain.AirTemp, (cal.E16 + cal.E17) / 2.0, 1e-9);
    EXPECT_NEAR(r.GlobeTemp - plain.GlobeTemp, (cal.E11 + cal.E12) / 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.GlobeTempRaw, plain.GlobeTempRaw);  // raw: before correction
    EXPECT_DOUBLE_EQ(r.Humidity, plain.Humidity);
    EXPECT_NEAR(r.WbgtOutdoor, 0.7 * r.NaturalWetBulb + 0.2 * r.GlobeTemp + 0.1 * r.AirTemp, 1e-9);
    EXPECT_NEAR(r.DewPoint, DewPointMagnus(r.AirTemp, r.Humidity), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Setpoints, CalibrationTest,
                         testing::Values(Calibration{3.5f, 0.1f, -0.1f, 0.25f, -0.25f, 2400.0f},
                                         Calibration{3.0f, 1.5f, 0.5f, 0.75f, 0.25f, 2500.0f},
                                         Calibration{2.0f, -2.0f, -1.0f, -0.5f, -1.5f, 1000.0f}));

// --- Item table --------------------------------------------------------------------------------

TEST(ItemTable, HoldsTheTwentyFivePolledCodesOnceEach) {
  const char* polled[] = {"M01", "M02", "M05", "M11", "M12", "M21", "M22", "M31", "M32", "M33", "C11", "C12", "C16",
                          "C17", "C21", "C22", "C32", "C50", "C51", "C52", "S00", "S01", "S11", "S12", "S13"};
  for (const char* code : polled) {
    const ItemFormat* item = FindItem(code);
    // FindItem returns null for an unknown code, so this check guards the dereference below; the
    // lookup is case-sensitive, as m01 shows.
    ASSERT_NE(item, nullptr) << code;
    EXPECT_STREQ(item->Code, code);
  }
  EXPECT_EQ(FindItem("M00"), nullptr);
  EXPECT_EQ(FindItem("m01"), nullptr);
}

TEST(ItemTable, WholeNumberItemsHaveNoDecimalsAndTheOthersTwoOrThree) {
  const Readings r = WeatherModel(Scenario::Outdoor, 1).Measure(40000.0, {});
  for (const ItemFormat& item : kItems) {
    const std::string text = ItemText(item, r);
    const std::string code = item.Code;
    const auto dot = text.find('.');
    if (code == "C52" || code == "S11" || code == "S12" || code == "S13") {
      EXPECT_EQ(dot, std::string::npos) << code << "=" << text;
    } else {
      ASSERT_NE(dot, std::string::npos) << code << "=" << text;
      // For 21.50 this is 5 - 2 - 1 = 2.
      const auto decimals = text.size() - dot - 1;
      EXPECT_TRUE(decimals == 2 || decimals == 3) << code << "=" << text;
    }
    // Two decimals lose at most 0.005. The whole-number items meet the same bound because their
    // fields hold whole values already.
    EXPECT_NEAR(Parsed(text), r.*item.Field, 0.0051) << code;
  }
}

}  // namespace
}  // namespace orb::sim
