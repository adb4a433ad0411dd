/*
 * Turns the sample history into point lists for the charts and works out their axes and visible
 * time ranges. CollectChartPoints refills the caller's lists; the other functions are pure
 * calculations that keep nothing between calls. Times are day counts in doubles, so a minute is
 * 1/1440, and small tolerances absorb rounding where a value sits on a tick or an edge.
 */
#include "mainwindow/chart_data.h"

namespace orb {

namespace {
// Indexed by series number, so the order must stay that of the chart series: 0-3 temperatures, 4
// humidity.
constexpr std::array<float MeasurementRecord::*, kChartSeriesCount> kSeriesFields = {
    &MeasurementRecord::InternalTemp, &MeasurementRecord::GlobeTempRaw, &MeasurementRecord::WbgtOutdoor,
    &MeasurementRecord::WbgtIndoor, &MeasurementRecord::Humidity};
}  // namespace

void CollectChartPoints(const SampleHistoryBuffer& history, ChartSeriesPoints& out) {
  for (auto& series : out) series.clear();
  // Per series: a second that was pushed but not measured (the sensor silent, or this value
  // missing) starts a new line at the next measured point.
  std::array<bool, kChartSeriesCount> gapBefore{};
  for (std::size_t i = kChartOldestEntry; i >= 1; --i) {
    const MeasurementRecord& entry = history[i];
    for (std::size_t s = 0; s < kChartSeriesCount; ++s) {
      if (entry.Measuring == 0 || !entry.Has(kSeriesFields[s])) {
        // An empty slot (Time 0) is no gap, and neither is silence before the first point, as
        // there is no line yet to break.
        gapBefore[s] = gapBefore[s] || (entry.Time != 0 && !out[s].empty());
        continue;
      }
      out[s].push_back({entry.Time, static_cast<double>(entry.*kSeriesFields[s]), gapBefore[s]});
      gapBefore[s] = false;
    }
  }
}

}  // namespace orb

#include <cmath>

#include "common/datetime.h"

namespace orb {

std::vector<TimeAxisLabel> TimeAxisLabels(double minDays, double maxDays) {
  std::vector<TimeAxisLabel> labels;
  if (!(maxDays > minDays)) return labels;
  constexpr double kMinute = 1.0 / 1440.0;
  const double spanMinutes = (maxDays - minDays) / kMinute;
  int step = 60;
  for (int candidate : {1, 2, 5, 10, 30, 60, 120, 180, 360}) {
    if (spanMinutes / candidate <= 12.0) {
      step = candidate;
      break;
    }
  }
  // Whole minutes counted from the epoch; rounding first keeps 14:05:00.000 from reading 14:04.
  long long minute = static_cast<long long>(std::ceil(minDays / kMinute - 1e-6));
  // Moves up to the next multiple of the step: minute 845 with step 10 becomes 850, and the outer
  // remainder leaves 850 where it is.
  minute += (step - minute % step) % step;
  for (; minute * kMinute <= maxDays + 1e-9; minute += step) {
    const double x = static_cast<double>(minute) * kMinute;
    labels.push_back({x, FormatDateTime("hh:nn", x)});
  }
  return labels;
}

}  // namespace orb

#include <algorithm>

#include "common/numtext.h"

namespace orb {

ValueAxisScale NiceValueAxis(double lowest, double highest) {
  ValueAxisScale scale;
  if (!(lowest <= highest) || !std::isfinite(lowest) || !std::isfinite(highest)) return scale;
  // The least pad keeps the range above zero for a flat line, so the logarithm below is defined.
  // Values 20 to 30 give 19.5 to 30.5, raw 1.375, step 2 and an axis from 18 to 32.
  const double pad = std::max(0.5, (highest - lowest) * 0.05);
  const double lo = lowest - pad;
  const double hi = highest + pad;
  // The finest of 1, 2 or 5 times a power of ten that needs no more than eight steps.
  const double raw = (hi - lo) / 8.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= raw * (1 - 1e-9)) {
      step = m * magnitude;
      break;
    }
  }
  scale.Step = step;
  scale.Min = std::floor(lo / step + 1e-9) * step;
  scale.Max = std::ceil(hi / step - 1e-9) * step;
  return scale;
}

std::vector<double> ValueAxisTicks(const ValueAxisScale& scale) {
  std::vector<double> ticks;
  const long long count = std::llround((scale.Max - scale.Min) / scale.Step);
  // Each tick is computed from its index, so rounding errors do not add up along the axis.
  for (long long i = 0; i <= count && i <= 1000; ++i) ticks.push_back(scale.Min + static_cast<double>(i) * scale.Step);
  return ticks;
}

std::string ValueAxisLabel(double value) { return FormatFixed(value, 1); }

TimeWindow LiveTimeWindow(double now) { return {now - kChartWindowDays, now}; }

TimeWindow ZoomTimeWindow(TimeWindow window, double factor, double anchor) {
  const double span = std::clamp(window.Span() * factor, kMinTimeSpanDays, kMaxTimeSpanDays);
  // The time under the anchor keeps its place: ten minutes halved at anchor 1 leave the last five.
  const double at = window.Min + window.Span() * std::clamp(anchor, 0.0, 1.0);
  const double left = at - span * std::clamp(anchor, 0.0, 1.0);
  return {left, left + span};
}

TimeWindow ClampTimeWindow(TimeWindow window, TimeWindow bounds) {
  // Shrunk first: with a span wider than the bounds, the upper limit for the left edge would fall
  // below the lower one.
  const double span = std::min(window.Span(), bounds.Span());
  const double left = std::clamp(window.Min, bounds.Min, bounds.Max - span);
  return {left, left + span};
}

TimeWindow ZoomTimeWindowWithin(TimeWindow window, double factor, double anchor, TimeWindow bounds) {
  // Bounds shorter than a minute lower the minimum too, which keeps the clamp's limits in order.
  const double span = std::clamp(window.Span() * factor, std::min(kMinTimeSpanDays, bounds.Span()), bounds.Span());
  const double a = std::clamp(anchor, 0.0, 1.0);
  const double left = window.Min + window.Span() * a - span * a;
  return ClampTimeWindow({left, left + span}, bounds);
}

TimeWindow PanTimeWindow(TimeWindow window, double fraction) {
  const double shift = window.Span() * fraction;
  return {window.Min + shift, window.Max + shift};
}

}  // namespace orb
