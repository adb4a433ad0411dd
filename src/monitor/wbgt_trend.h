#pragma once
// Which way the WBGT is going: the least-squares line through the measured values of the last
// ten minutes, extended over those ten minutes. It is rising when the line climbs by
// kTrendThreshold (0.5 ℃) or more, falling when it drops by as much, steady in between; with
// less than five minutes or sixty measured seconds to go by there is no trend to tell.
#include <string>
#include <vector>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "polling/measurement.h"

namespace orb {

enum class WbgtTrend { Unknown, Rising, Steady, Falling };

inline constexpr double kTrendWindowMinutes = 10;
inline constexpr double kTrendThreshold = 0.5;  // ℃ over the window
inline constexpr double kTrendMinimumSpanMinutes = 5;
inline constexpr int kTrendMinimumSamples = 60;

struct TrendSample {
  DayCount Time = 0;
  double Value = 0;
};

// samples in any order; those outside (now - window, now] are left out.
WbgtTrend TrendOf(const std::vector<TrendSample>& samples, DayCount now);
// The chosen WBGT of every measured second in the history.
std::vector<TrendSample> TrendSamples(const SampleHistoryBuffer& history, const HeatStressSettings& settings);
WbgtTrend TrendOf(const SampleHistoryBuffer& history, const HeatStressSettings& settings, DayCount now);

// "↑", "→", "↓", "" and the words that go with them: "上昇", "横ばい", "下降", "傾向 --".
const std::string& TrendArrow(WbgtTrend trend);
const std::string& TrendWords(WbgtTrend trend);

}  // namespace orb
