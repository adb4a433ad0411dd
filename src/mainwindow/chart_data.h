#pragma once
// The points of the two trend charts, taken from the sample history.
#include <array>
#include <string>
#include <vector>

#include "polling/measurement.h"

namespace orb {

// Ten minutes as a day count.
inline constexpr double kChartWindowDays = 0.006944444444444444;
// Entries 599 down to 1 are drawn; entry 0, the sample just pushed, waits for the next second.
inline constexpr std::size_t kChartOldestEntry = 599;

struct ChartPoint {
  double X;  // day count
  double Y;
};

// Series in chart order: temperatures chart 0-3 (internal temperature, raw globe temperature,
// WBGT outdoor, WBGT indoor), humidity chart 4 (relative humidity).
inline constexpr std::size_t kChartSeriesCount = 5;
using ChartSeriesPoints = std::array<std::vector<ChartPoint>, kChartSeriesCount>;

// Refills the five point lists from entries 599..1 that hold a sample, oldest first so x
// ascends. The lists keep their capacity between calls.
void CollectChartPoints(const SampleHistoryBuffer& history, ChartSeriesPoints& out);

}  // namespace orb

namespace orb {

struct TimeAxisLabel {
  double X;            // day count of a whole minute
  std::string Text;    // "hh:nn"
};

// Labels on whole clock minutes between min and max (day counts), stepping 1, 2, 5, 10, 30 or
// 60 minutes so that at most about a dozen labels stand on the axis.
std::vector<TimeAxisLabel> TimeAxisLabels(double minDays, double maxDays);

}  // namespace orb
