#include "mainwindow/chart_data.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/datetime.h"

namespace orb {
namespace {

TEST(ChartDataTest, OnlyMeasuredEntriesOneTo599AreCollectedOldestFirst) {
  SampleHistoryBuffer history;
  // Entry i gets time 1000 - i and value i; some entries are left unmeasured.
  for (std::size_t i = 0; i < 700; ++i) {
    MeasurementRecord& entry = history[i];
    entry.Time = 1000.0 - static_cast<double>(i);
    entry.Measuring = (i % 7 == 3) ? 0 : 1;
    entry.InternalTemp = static_cast<float>(i);
    entry.GlobeTempRaw = static_cast<float>(i) + 0.25f;
    entry.WbgtOutdoor = static_cast<float>(i) + 0.5f;
    entry.WbgtIndoor = static_cast<float>(i) + 0.75f;
    entry.Humidity = static_cast<float>(i) * 2;
  }
  ChartSeriesPoints points;
  CollectChartPoints(history, points);

  std::size_t expected = 0;
  for (std::size_t i = 1; i <= 599; ++i) expected += (i % 7 == 3) ? 0 : 1;
  for (const auto& series : points) ASSERT_EQ(series.size(), expected);

  // Oldest first, so x ascends; entry 0 (time 1000) and entries past 599 never appear.
  EXPECT_DOUBLE_EQ(points[0].front().X, 1000.0 - 599);
  EXPECT_DOUBLE_EQ(points[0].back().X, 1000.0 - 1);
  for (std::size_t k = 1; k < points[0].size(); ++k) EXPECT_LT(points[0][k - 1].X, points[0][k].X);
  for (const auto& series : points) {
    for (const ChartPoint& p : series) EXPECT_NE(std::lround(1000.0 - p.X) % 7, 3);
  }
  // Each series carries its own field.
  EXPECT_DOUBLE_EQ(points[0].back().Y, 1.0);
  EXPECT_DOUBLE_EQ(points[1].back().Y, 1.25);
  EXPECT_DOUBLE_EQ(points[2].back().Y, 1.5);
  EXPECT_DOUBLE_EQ(points[3].back().Y, 1.75);
  EXPECT_DOUBLE_EQ(points[4].back().Y, 2.0);
}

TEST(ChartDataTest, AnEmptyHistoryGivesNoPointsAndRefillDropsOldPoints) {
  SampleHistoryBuffer history;
  ChartSeriesPoints points;
  points[0].push_back({1, 1});
  CollectChartPoints(history, points);
  for (const auto& series : points) EXPECT_TRUE(series.empty());

  history[0].Measuring = 1;  // just pushed: waits for the next second
  CollectChartPoints(history, points);
  for (const auto& series : points) EXPECT_TRUE(series.empty());
}

TEST(ChartDataTest, TimeAxisLabelsStandOnWholeMinutes) {
  const double start = EncodeDateTime({2026, 12, 15, 14, 0, 30, 0});
  const double end = start + kChartWindowDays;
  const std::vector<TimeAxisLabel> labels = TimeAxisLabels(start, end);
  std::vector<std::string> texts;
  for (const auto& label : labels) texts.push_back(label.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"14:01", "14:02", "14:03", "14:04", "14:05", "14:06", "14:07",
                                             "14:08", "14:09", "14:10"}));
  EXPECT_NEAR(labels.front().X, EncodeDateTime({2026, 12, 15, 14, 1, 0, 0}), 1e-9);
}

TEST(ChartDataTest, TimeAxisLabelsWidenTheirStepWhenZoomedOut) {
  const double start = EncodeDateTime({2026, 12, 15, 23, 0, 0, 0});
  const double end = start + 1.0 / 24.0;  // an hour, across midnight
  std::vector<std::string> texts;
  for (const auto& label : TimeAxisLabels(start, end)) texts.push_back(label.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"23:00", "23:05", "23:10", "23:15", "23:20", "23:25", "23:30",
                                             "23:35", "23:40", "23:45", "23:50", "23:55", "00:00"}));
  EXPECT_TRUE(TimeAxisLabels(end, start).empty());
}


// Every span the zoom allows, from one minute to the history's 1024 seconds, at odd moments:
// labels on whole minutes, inside the range, ascending, and never crowded.
TEST(ChartDataTest, TimeLabelsForEverySpanTheZoomAllows) {
  const double start = EncodeDateTime({2026, 7, 1, 13, 59, 17, 250});
  for (double span = kMinTimeSpanDays; span <= kMaxTimeSpanDays + 1e-12; span *= 1.1) {
    for (double offset : {0.0, 0.37, 0.91}) {
      const double from = start + offset * span;
      const std::vector<TimeAxisLabel> labels = TimeAxisLabels(from, from + span);
      ASSERT_GE(labels.size(), 1u) << span * 1440 << " minutes";
      ASSERT_LE(labels.size(), 13u) << span * 1440 << " minutes";
      for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_GE(labels[i].X, from - 1e-9);
        EXPECT_LE(labels[i].X, from + span + 1e-9);
        EXPECT_EQ(DecodeDateTime(labels[i].X).Second, 0);
        EXPECT_EQ(labels[i].Text.size(), 5u);
        if (i > 0) {
          EXPECT_GT(labels[i].X, labels[i - 1].X);
        }
      }
    }
  }
}

TEST(ChartDataTest, ValueAxisPadsAndRoundsOutToNiceSteps) {
  struct Case {
    double Lo, Hi;
    double Min, Max, Step;
  };
  const std::vector<Case> cases = {
      {25.0, 25.0, 24.4, 25.6, 0.2},      // a flat line still gets half a degree either side
      {20.3, 31.7, 18.0, 34.0, 2.0},      // 19.73..32.27 after 5% padding: steps of 1 would be 13
      {45.2, 61.9, 40.0, 65.0, 5.0},      // 44.365..62.735: steps of 2 would be 10
      {-3.2, 4.1, -4.0, 6.0, 2.0},        // -3.7..4.6
      {0.0, 1000.0, -200.0, 1200.0, 200.0},
  };
  for (const Case& c : cases) {
    const ValueAxisScale scale = NiceValueAxis(c.Lo, c.Hi);
    EXPECT_NEAR(scale.Min, c.Min, 1e-9) << c.Lo << ".." << c.Hi;
    EXPECT_NEAR(scale.Max, c.Max, 1e-9) << c.Lo << ".." << c.Hi;
    EXPECT_NEAR(scale.Step, c.Step, 1e-9) << c.Lo << ".." << c.Hi;
    EXPECT_LE(scale.Min, c.Lo - 0.5 + 1e-9);
    EXPECT_GE(scale.Max, c.Hi + 0.5 - 1e-9);
    const std::vector<double> ticks = ValueAxisTicks(scale);
    EXPECT_GE(ticks.size(), 4u);
    EXPECT_LE(ticks.size(), 12u);
  }
  EXPECT_EQ(ValueAxisLabel(-0.04), "0.0");
  EXPECT_EQ(ValueAxisLabel(24.4), "24.4");
}

TEST(ChartDataTest, ZoomKeepsItsAnchorAndItsBounds) {
  const TimeWindow live = LiveTimeWindow(100.0);
  EXPECT_DOUBLE_EQ(live.Max, 100.0);
  EXPECT_NEAR(live.Span(), kChartWindowDays, 1e-12);
  const TimeWindow in = ZoomTimeWindow(live, 0.5, 1.0);  // anchored at the right edge
  EXPECT_NEAR(in.Max, 100.0, 1e-12);
  EXPECT_NEAR(in.Span(), kChartWindowDays / 2, 1e-12);
  EXPECT_NEAR(ZoomTimeWindow(live, 1e-6).Span(), kMinTimeSpanDays, 1e-12);
  EXPECT_NEAR(ZoomTimeWindow(live, 1e6).Span(), kMaxTimeSpanDays, 1e-12);
  const TimeWindow panned = PanTimeWindow(live, -0.5);
  EXPECT_NEAR(panned.Max, 100.0 - kChartWindowDays / 2, 1e-12);
  EXPECT_NEAR(panned.Span(), live.Span(), 1e-12);
}

// A recorded day: the zoom reaches from a minute to the whole day, and neither zoom nor pan
// leaves the day.
TEST(ChartDataTest, DayWindowStaysInsideItsDay) {
  const TimeWindow day = {100.0, 101.0};
  struct Case {
    TimeWindow From;
    double Factor, Anchor;
    TimeWindow Want;
  };
  const Case cases[] = {
      {day, 0.5, 0.0, {100.0, 100.5}},
      {day, 0.5, 1.0, {100.5, 101.0}},
      {day, 4.0, 0.5, {100.0, 101.0}},
      {{100.0, 100.5}, 1.5, 0.0, {100.0, 100.75}},
      {{100.5, 101.0}, 1.5, 0.0, {100.25, 101.0}},  // would pass midnight: pushed back inside
      {{100.2, 100.4}, 1e-6, 0.5, {100.3 - kMinTimeSpanDays / 2, 100.3 + kMinTimeSpanDays / 2}},
  };
  for (const Case& c : cases) {
    const TimeWindow got = ZoomTimeWindowWithin(c.From, c.Factor, c.Anchor, day);
    EXPECT_NEAR(got.Min, c.Want.Min, 1e-9);
    EXPECT_NEAR(got.Max, c.Want.Max, 1e-9);
  }
  const TimeWindow left = ClampTimeWindow(PanTimeWindow({100.0, 100.5}, -0.3), day);
  EXPECT_NEAR(left.Min, 100.0, 1e-12);
  EXPECT_NEAR(left.Max, 100.5, 1e-12);
  const TimeWindow right = ClampTimeWindow(PanTimeWindow({100.25, 100.75}, 0.6), day);
  EXPECT_NEAR(right.Max, 101.0, 1e-12);
  EXPECT_NEAR(right.Span(), 0.5, 1e-12);
}

TEST(ChartDataTest, TimeAxisLabelsOfAWholeDay) {
  const double start = EncodeDateTime({2026, 8, 5, 0, 0, 0, 0});
  std::vector<std::string> texts;
  for (const auto& label : TimeAxisLabels(start, start + 1.0)) texts.push_back(label.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"00:00", "02:00", "04:00", "06:00", "08:00", "10:00", "12:00", "14:00",
                                             "16:00", "18:00", "20:00", "22:00", "00:00"}));
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// Seconds the sensor was silent were pushed but not measured: the line breaks there. A pause in
// collection pushes nothing, and the line bridges it as before.
TEST(ChartDataTest, SilentSecondsBreakTheLinePausesDoNot) {
  SampleHistoryBuffer history;
  auto push = [&](double time, std::uint8_t measuring) {
    MeasurementRecord& entry = history.PushFront();
    entry.Time = time;
    entry.Measuring = measuring;
  };
  push(100, 1);
  push(101, 1);
  push(200, 1);  // a pause: nothing pushed between 101 and 200
  push(201, 0);  // silent
  push(202, 0);
  push(203, 1);
  push(204, 1);
  push(205, 1);  // entry 0, not drawn yet
  ChartSeriesPoints points;
  CollectChartPoints(history, points);
  std::vector<std::pair<double, bool>> seen;
  for (const ChartPoint& p : points[0]) seen.emplace_back(p.X, p.Break);
  const std::vector<std::pair<double, bool>> expected = {
      {100, false}, {101, false}, {200, false}, {203, true}, {204, false}};
  EXPECT_EQ(seen, expected);
  for (const auto& series : points) EXPECT_EQ(series.size(), 5u);
}

}  // namespace
}  // namespace orb
