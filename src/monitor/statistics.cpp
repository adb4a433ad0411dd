#include "monitor/statistics.h"

#include <cmath>
#include <type_traits>

#include "common/clock.h"

namespace orb {

using R = MeasurementRecord;

const std::array<AccumulatedQuantity, kAccumulatedCount> kAccumulatedQuantities = {{
    {"気温", &R::AirTemp, -999},
    {"湿度", &R::Humidity, -999},
    {"黒球温度", &R::GlobeTemp, -999},
    {"気温(SHT)", &R::ShtTemp, -999},
    {"湿度(SHT)", &R::ShtHumidity, -999},
    {"WBGTo", &R::WbgtOutdoor, -999},
    {"WBGTi", &R::WbgtIndoor, -999},
    {"絶対湿度", &R::AbsHumidity, -999},
    {"露点温度", &R::DewPoint, -999},
    {"湿球温度", &R::WetBulbTemp, -999},
    {"気温（高精度）", &R::InternalTemp, -999},
    {"黒球温度（生値）", &R::GlobeTempRaw, -999},
    {"気温用温度#1", &R::AirProbeTemp1, -999},
    {"気温用温度#2", &R::AirProbeTemp2, -999},
    {"黒球用温度#1", &R::GlobeProbeTemp1, -999},
    {"黒球用温度#2", &R::GlobeProbeTemp2, -999},
    {"黒球温度差", &R::GlobeTempDiff, -999},
    {"CPU使用率", &R::CpuLoad, 0},
    {"電源電圧", &R::SupplyVoltage, 0},
    {"AD変換回数", &R::AdRate, 0},
    {"DA出力", &R::DaOutput, 0},
}};

namespace {

constexpr float kMinAfterReset = 999;

}  // namespace

StatisticsAccumulator::StatisticsAccumulator(const MeasurementStore& store, const Clock& clock)
    : store_(store), clock_(clock) {
  ResetAccumulators();
}

void StatisticsAccumulator::AccumulateSample() {
  const R& live = store_.LiveRecord;
  if (live.Measuring == 0) return;
  ++sampleCount_;
  for (std::size_t i = 0; i < kAccumulatedCount; ++i) {
    const AccumulatedQuantity& q = kAccumulatedQuantities[i];
    std::visit(
        [&](auto member) {
          if (!live.Has(member)) return;
          const auto value = live.*member;
          sums_[i] += static_cast<double>(value);
          // The first valid sample sets both extremes, so that the reset values never stand for
          // a measurement; after it, strict comparisons leave an equal extreme as it is.
          if (counts_[i]++ == 0 || value > maxAccumulator_.*member) maxAccumulator_.*member = value;
          if (counts_[i] == 1 || value < minAccumulator_.*member) minAccumulator_.*member = value;
        },
        q.Field);
  }
}

bool StatisticsAccumulator::MinuteDue() {
  // Whole seconds of the clock's time of day. Decoded (rounded to the millisecond) rather than
  // the fraction times 86400 truncated, which for an instant like 10:20:06.000 can give
  // 37205.99999 and lose the second.
  const DateTimeFields now = DecodeDateTime(clock_.Now());
  const int second = now.Second;
  if (second >= 6 && second <= 8) {
    if (minuteLatch_) return false;
    minuteLatch_ = true;
    return true;
  }
  minuteLatch_ = false;
  return false;
}

bool StatisticsAccumulator::ComputeMinuteStatistics() {
  // The live flag is not asked: a minute with samples gets its row even when the sensor is
  // silent at the very tick the row falls due.
  if (sampleCount_ == 0) return false;
  maximum_ = maxAccumulator_;
  minimum_ = minAccumulator_;
  std::uint32_t missing = 0;
  for (std::size_t i = 0; i < kAccumulatedCount; ++i) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(average_.*member)>;
          if (counts_[i] == 0) {
            missing |= R::FieldBit(member);
            average_.*member = T{};
            maximum_.*member = T{};
            minimum_.*member = T{};
            return;
          }
          const double mean = sums_[i] / static_cast<double>(counts_[i]);
          if constexpr (std::is_integral_v<T>) {
            average_.*member = static_cast<T>(std::trunc(mean));
          } else {
            average_.*member = static_cast<T>(mean);
          }
        },
        kAccumulatedQuantities[i].Field);
  }
  average_.Missing = maximum_.Missing = minimum_.Missing = missing;
  return true;
}

void StatisticsAccumulator::ResetAccumulators() {
  sampleCount_ = 0;
  sums_.fill(0.0);
  counts_.fill(0);
  for (const AccumulatedQuantity& q : kAccumulatedQuantities) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(maxAccumulator_.*member)>;
          maxAccumulator_.*member = static_cast<T>(q.MaxAfterReset);
          minAccumulator_.*member = static_cast<T>(kMinAfterReset);
        },
        q.Field);
  }
}

}  // namespace orb
