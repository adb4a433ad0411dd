#include "monitor/wbgt_trend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/clock.h"

namespace orb {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
const DayCount kNow = EncodeDateTime({2025, 8, 5, 14, 0, 0, 0});

// One sample a second over the last `seconds`, the value moving by `change` over ten minutes,
// with an optional alternating wobble.
std::vector<TrendSample> Line(double change, int seconds = 600, double wobble = 0, double start = 28) {
  std::vector<TrendSample> samples;
  for (int s = seconds - 1; s >= 0; --s) {
    const double minutesBefore = s / 60.0;
    const double value = start + change * (10 - minutesBefore) / 10 + ((s % 2) ? wobble : -wobble);
    samples.push_back({kNow - s * kSecond, value});
  }
  return samples;
}

TEST(WbgtTrendTest, RisingSteadyOrFallingByHalfADegreeInTenMinutes) {
  struct Case {
    const char* Name;
    double Change;
    double Wobble;
    WbgtTrend Expected;
  };
  const Case cases[] = {
      {"climbs 1.2", 1.2, 0, WbgtTrend::Rising},
      {"climbs exactly 0.5", 0.5, 0, WbgtTrend::Rising},
      {"climbs 0.45", 0.45, 0, WbgtTrend::Steady},
      {"flat", 0, 0, WbgtTrend::Steady},
      {"flat with a 0.3 wobble", 0, 0.3, WbgtTrend::Steady},
      {"climbs 0.6 through a 0.3 wobble", 0.6, 0.3, WbgtTrend::Rising},
      {"drops 0.45", -0.45, 0, WbgtTrend::Steady},
      {"drops exactly 0.5", -0.5, 0, WbgtTrend::Falling},
      {"drops 2", -2, 0, WbgtTrend::Falling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TrendOf(Line(c.Change, 600, c.Wobble), kNow), c.Expected);
  }
}

TEST(WbgtTrendTest, TooLittleToGoByTellsNoTrend) {
  EXPECT_EQ(TrendOf({}, kNow), WbgtTrend::Unknown);
  // Five minutes of seconds are enough, four are not.
  EXPECT_EQ(TrendOf(Line(2, 301), kNow), WbgtTrend::Rising);
  EXPECT_EQ(TrendOf(Line(2, 240), kNow), WbgtTrend::Unknown);
  // Sixty samples over the whole window are enough, fifty-nine are not.
  std::vector<TrendSample> sparse;
  for (int i = 0; i < 60; ++i) sparse.push_back({kNow - i * 10 * kSecond, 28.0 - i * 0.02});
  EXPECT_EQ(TrendOf(sparse, kNow), WbgtTrend::Rising);
  sparse.pop_back();
  EXPECT_EQ(TrendOf(sparse, kNow), WbgtTrend::Unknown);
}

TEST(WbgtTrendTest, OnlyTheLastTenMinutesCount) {
  // Flat for the last ten minutes; far lower before them and far higher "after now" (a clock set
  // back): neither may tip the trend.
  std::vector<TrendSample> samples = Line(0);
  for (int s = 601; s < 1000; ++s) samples.push_back({kNow - s * kSecond, 10});
  for (int s = 1; s < 100; ++s) samples.push_back({kNow + s * kSecond, 40});
  EXPECT_EQ(TrendOf(samples, kNow), WbgtTrend::Steady);
}

// The window is (now - 10 min, now]: a sample exactly ten minutes old lies outside it. Flat for
// the last ten minutes, one sample every ten seconds, and one far lower sample near the edge,
// which tips the line to rising only when it is inside.
TEST(WbgtTrendTest, ASampleExactlyTenMinutesOldIsOutsideTheWindow) {
  struct Case {
    const char* Name;
    DayCount Time;
    WbgtTrend Expected;
  };
  const Case cases[] = {
      {"exactly ten minutes old", EncodeDateTime({2025, 8, 5, 13, 50, 0, 0}), WbgtTrend::Steady},
      {"a millisecond younger", EncodeDateTime({2025, 8, 5, 13, 50, 0, 1}), WbgtTrend::Rising},
      {"a second younger", EncodeDateTime({2025, 8, 5, 13, 50, 1, 0}), WbgtTrend::Rising},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TrendSample> samples;
    for (int s = 0; s < 600; s += 10) samples.push_back({kNow - s * kSecond, 28});
    samples.push_back({c.Time, 20});
    EXPECT_EQ(TrendOf(samples, kNow), c.Expected);
  }
}

TEST(WbgtTrendTest, FromTheHistoryOnlyMeasuredSecondsOfTheChosenIndex) {
  SampleHistoryBuffer history;
  // Oldest first: outdoor climbs 1.2 over ten minutes, indoor falls by as much.
  for (int s = 599; s >= 0; --s) {
    MeasurementRecord& entry = history.PushFront();
    entry.Time = kNow - s * kSecond;
    entry.Measuring = 1;
    entry.WbgtOutdoor = static_cast<float>(28 + 1.2 * (600 - s) / 600);
    entry.WbgtIndoor = static_cast<float>(28 - 1.2 * (600 - s) / 600);
  }
  HeatStressSettings outdoor;
  HeatStressSettings indoor;
  indoor.UseIndoor = true;
  EXPECT_EQ(TrendOf(history, outdoor, kNow), WbgtTrend::Rising);
  EXPECT_EQ(TrendOf(history, indoor, kNow), WbgtTrend::Falling);

  // The newest five minutes of outdoor values are not measurements, nor are the seconds a
  // silent sensor left: what remains is five minutes and one second, still rising.
  for (std::size_t i = 0; i < 300; ++i) history[i].SetMissing(&MeasurementRecord::WbgtOutdoor, true);
  EXPECT_EQ(TrendOf(history, outdoor, kNow), WbgtTrend::Unknown) << "five minutes of outdoor values left";
  for (std::size_t i = 0; i < 300; ++i) {
    history[i].SetMissing(&MeasurementRecord::WbgtOutdoor, false);
    history[i].Measuring = 0;
    history[i].WbgtOutdoor = 0;  // would be a steep fall if it were counted
  }
  EXPECT_EQ(TrendOf(history, outdoor, kNow), WbgtTrend::Unknown);
  history[299].Measuring = 1;
  history[299].WbgtOutdoor = static_cast<float>(28 + 1.2 * 301 / 600);
  EXPECT_EQ(TrendOf(history, outdoor, kNow), WbgtTrend::Rising);
}

TEST(WbgtTrendTest, ArrowsAndWords) {
  EXPECT_EQ(TrendArrow(WbgtTrend::Rising), "↑");
  EXPECT_EQ(TrendArrow(WbgtTrend::Steady), "→");
  EXPECT_EQ(TrendArrow(WbgtTrend::Falling), "↓");
  EXPECT_EQ(TrendArrow(WbgtTrend::Unknown), "");
  EXPECT_EQ(TrendWords(WbgtTrend::Rising), "上昇");
  EXPECT_EQ(TrendWords(WbgtTrend::Steady), "横ばい");
  EXPECT_EQ(TrendWords(WbgtTrend::Falling), "下降");
  EXPECT_EQ(TrendWords(WbgtTrend::Unknown), "傾向 --");
}

}  // namespace
}  // namespace orb
