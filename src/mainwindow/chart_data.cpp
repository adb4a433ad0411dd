#include "mainwindow/chart_data.h"

namespace orb {

namespace {
constexpr std::array<float MeasurementRecord::*, kChartSeriesCount> kSeriesFields = {
    &MeasurementRecord::InternalTemp, &MeasurementRecord::GlobeTempRaw, &MeasurementRecord::WbgtOutdoor,
    &MeasurementRecord::WbgtIndoor, &MeasurementRecord::Humidity};
}  // namespace

void CollectChartPoints(const SampleHistoryBuffer& history, ChartSeriesPoints& out) {
  for (auto& series : out) series.clear();
  for (std::size_t i = kChartOldestEntry; i >= 1; --i) {
    const MeasurementRecord& entry = history[i];
    if (entry.Measuring == 0) continue;
    for (std::size_t s = 0; s < kChartSeriesCount; ++s) {
      out[s].push_back({entry.Time, static_cast<double>(entry.*kSeriesFields[s])});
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
  for (int candidate : {1, 2, 5, 10, 30, 60}) {
    if (spanMinutes / candidate <= 12.0) {
      step = candidate;
      break;
    }
  }
  // Whole minutes counted from the epoch; rounding first keeps 14:05:00.000 from reading 14:04.
  long long minute = static_cast<long long>(std::ceil(minDays / kMinute - 1e-6));
  minute += (step - minute % step) % step;
  for (; minute * kMinute <= maxDays + 1e-9; minute += step) {
    const double x = static_cast<double>(minute) * kMinute;
    labels.push_back({x, FormatDateTime("hh:nn", x)});
  }
  return labels;
}

}  // namespace orb
