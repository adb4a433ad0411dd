#include "monitor/wbgt_trend.h"

#include <algorithm>

namespace orb {
namespace {

constexpr double kMinutesPerDay = 1440.0;

}  // namespace

WbgtTrend TrendOf(const std::vector<TrendSample>& samples, DayCount now) {
  const double from = now - kTrendWindowMinutes / kMinutesPerDay;
  // Times in minutes before now keep the sums well away from the day count's large numbers.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  double oldest = 0, newest = -kTrendWindowMinutes;
  for (const TrendSample& s : samples) {
    if (!(s.Time > from && s.Time <= now)) continue;
    const double x = (s.Time - now) * kMinutesPerDay;
    if (n == 0 || x < oldest) oldest = x;
    if (n == 0 || x > newest) newest = x;
    n += 1;
    sx += x;
    sy += s.Value;
    sxx += x * x;
    sxy += x * s.Value;
  }
  // The span in minutes carries the day count's rounding; a millisecond's slack absorbs it.
  constexpr double kSpanSlack = 1.0 / 60000.0;
  if (n < kTrendMinimumSamples || newest - oldest < kTrendMinimumSpanMinutes - kSpanSlack) return WbgtTrend::Unknown;
  const double spread = n * sxx - sx * sx;
  if (spread <= 0) return WbgtTrend::Unknown;
  const double slopePerMinute = (n * sxy - sx * sy) / spread;
  const double change = slopePerMinute * kTrendWindowMinutes;
  // A hair below the threshold from rounding still counts as reaching it.
  constexpr double kSlack = 1e-9;
  if (change >= kTrendThreshold - kSlack) return WbgtTrend::Rising;
  if (change <= -kTrendThreshold + kSlack) return WbgtTrend::Falling;
  return WbgtTrend::Steady;
}

std::vector<TrendSample> TrendSamples(const SampleHistoryBuffer& history, const HeatStressSettings& settings) {
  std::vector<TrendSample> samples;
  samples.reserve(history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    const MeasurementRecord& entry = history[i];
    if (entry.Measuring == 0 || entry.Time <= 0) continue;
    if (const std::optional<double> wbgt = MeasuredWbgt(entry, settings)) samples.push_back({entry.Time, *wbgt});
  }
  return samples;
}

WbgtTrend TrendOf(const SampleHistoryBuffer& history, const HeatStressSettings& settings, DayCount now) {
  return TrendOf(TrendSamples(history, settings), now);
}

const std::string& TrendArrow(WbgtTrend trend) {
  static const std::string kArrows[] = {"", "↑", "→", "↓"};
  return kArrows[static_cast<int>(trend)];
}

const std::string& TrendWords(WbgtTrend trend) {
  static const std::string kWords[] = {"傾向 --", "上昇", "横ばい", "下降"};
  return kWords[static_cast<int>(trend)];
}

}  // namespace orb
