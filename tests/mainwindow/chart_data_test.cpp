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

}  // namespace
}  // namespace orb
