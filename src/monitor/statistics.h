#pragma once
// Per-minute statistics: once-a-second samples of the live record summed into averages, maxima
// and minima of 21 quantities, and the one tick of each minute at which a row is due.
#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "polling/measurement.h"

namespace orb {

class Clock;

inline constexpr std::size_t kAccumulatedCount = 21;

struct AccumulatedQuantity {
  const char* Label;  // the quantity's name in the long record header
  std::variant<float MeasurementRecord::*, std::int32_t MeasurementRecord::*> Field;
  float MaxAfterReset;  // -999, or 0 for quantities 18 to 21; the minimum always starts at 999
};

// In the order the long record layout writes them.
extern const std::array<AccumulatedQuantity, kAccumulatedCount> kAccumulatedQuantities;

class StatisticsAccumulator {
 public:
  StatisticsAccumulator(const MeasurementStore& store, const Clock& clock);

  // Adds the live values as one sample; nothing while the live record is not measuring. A
  // missing quantity adds nothing to its own average and extremes.
  void AccumulateSample();
  // True at the first tick that falls in seconds 6 to 8 of a minute, false at every other tick.
  bool MinuteDue();
  // Publishes averages and extremes of the samples since the last reset, whatever the sensor
  // does at this tick; false (nothing changed) when there is no sample. A quantity without a
  // valid sample is marked missing in all three records.
  bool ComputeMinuteStatistics();
  void ResetAccumulators();

  int SampleCount() const { return sampleCount_; }
  // The published statistics of the last computed minute; only the 21 quantities are meaningful.
  const MeasurementRecord& AverageRecord() const { return average_; }
  const MeasurementRecord& MaximumRecord() const { return maximum_; }
  const MeasurementRecord& MinimumRecord() const { return minimum_; }

 private:
  const MeasurementStore& store_;
  const Clock& clock_;
  int sampleCount_ = 0;
  std::array<double, kAccumulatedCount> sums_{};
  std::array<int, kAccumulatedCount> counts_{};  // valid samples of each quantity
  MeasurementRecord maxAccumulator_;
  MeasurementRecord minAccumulator_;
  MeasurementRecord average_;
  MeasurementRecord maximum_;
  MeasurementRecord minimum_;
  bool minuteLatch_ = false;
};

}  // namespace orb
