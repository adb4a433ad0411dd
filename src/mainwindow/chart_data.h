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
  // The line does not come from the previous point: the sensor was silent in between (samples
  // pushed but not measured). A pause in collection pushes nothing and is bridged.
  bool Break = false;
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

// Labels on whole clock minutes between min and max (day counts), stepping 1, 2, 5, 10, 30, 60,
// 120, 180 or 360 minutes so that at most about a dozen labels stand on the axis.
std::vector<TimeAxisLabel> TimeAxisLabels(double minDays, double maxDays);

}  // namespace orb

namespace orb {

// The value axis of a chart, from the plotted values alone (never from the previous second's
// axis): padded by 5% of the span or 0.5, whichever is more, then widened to whole major steps
// of 1, 2 or 5 times a power of ten, the finest that needs at most eight. Four minor ticks
// between majors.
struct ValueAxisScale {
  double Min = 0;
  double Max = 1;
  double Step = 0.2;
  static constexpr int MinorCount = 4;
};
ValueAxisScale NiceValueAxis(double lowest, double highest);
// The major tick values from Min to Max.
std::vector<double> ValueAxisTicks(const ValueAxisScale& scale);
// "%.1f" with "." as separator.
std::string ValueAxisLabel(double value);

// The visible time range of a chart, as day counts.
struct TimeWindow {
  double Min = 0;
  double Max = 0;
  double Span() const { return Max - Min; }
};
// Zoom bounds: no closer than a minute, no wider than the sample history reaches back.
inline constexpr double kMinTimeSpanDays = 1.0 / 1440.0;
inline constexpr double kMaxTimeSpanDays = static_cast<double>(kHistorySize) / 86400.0;
// The live ten minutes ending now.
TimeWindow LiveTimeWindow(double now);
// Scales the span by factor around the point at anchor (0 left edge, 1 right edge), kept within
// the zoom bounds.
TimeWindow ZoomTimeWindow(TimeWindow window, double factor, double anchor = 0.5);
// Moves the window by a fraction of its span (positive: later).
TimeWindow PanTimeWindow(TimeWindow window, double fraction);
// A chart of a fixed range (a recorded day): the window kept inside bounds, never wider than
// them; the zoom goes from a minute to the whole range.
TimeWindow ClampTimeWindow(TimeWindow window, TimeWindow bounds);
TimeWindow ZoomTimeWindowWithin(TimeWindow window, double factor, double anchor, TimeWindow bounds);

}  // namespace orb
