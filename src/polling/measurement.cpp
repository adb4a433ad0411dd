/*
 * Range checks that tell whether a number can be a measurement of a given field, and the ring push
 * that files a stamped copy of the live record as the newest history entry.
 */
#include "polling/measurement.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/clock.h"

namespace orb {

namespace {

using R = MeasurementRecord;
// As a bound this admits every finite value; infinities would pass it too, so Plausible rejects
// them before the table is searched.
constexpr double kAny = std::numeric_limits<double>::infinity();

struct RangeOf {
  float R::*Field;
  double Low;
  double High;
};

constexpr RangeOf kRanges[] = {
    {&R::AirTemp, -50, 100},        {&R::Humidity, 0, 105},         {&R::GlobeTemp, -50, 120},
    {&R::AirProbeTemp1, -50, 100},  {&R::AirProbeTemp2, -50, 100},  {&R::GlobeProbeTemp1, -50, 120},
    {&R::GlobeProbeTemp2, -50, 120}, {&R::ShtTemp, -50, 100},       {&R::ShtHumidity, 0, 105},
    {&R::GlobeTempDiff, -100, 100}, {&R::WbgtIndoor, -50, 100},     {&R::WbgtOutdoor, -50, 100},
    {&R::AbsHumidity, 0, 200},      {&R::DewPoint, -90, 100},       {&R::WetBulbTemp, -50, 100},
    {&R::InternalTemp, -50, 100},   {&R::GlobeTempRaw, -50, 120},   {&R::CpuLoad, 0, 100},
    {&R::SupplyVoltage, 0, 50},     {&R::DaOutput, -kAny, kAny},    {&R::SensorModel, -kAny, kAny},
    {&R::SensorVersion, -kAny, kAny},
};

}  // namespace

bool Plausible(float R::*field, double value) {
  if (!std::isfinite(value)) return false;
  for (const RangeOf& range : kRanges) {
    if (range.Field == field) return value >= range.Low && value <= range.High;
  }
  // A field without a row in the table is limited only by the finite check.
  return true;
}

bool Plausible(std::int32_t R::*field, double value) {
  if (!std::isfinite(value)) return false;
  if (field == &R::AdRate) return value >= 0 && value <= 1e6;
  return true;
}

MeasurementRecord& SampleHistoryBuffer::PushFront() {
  // Moving the head back one slot makes the oldest slot the new entry 0 and ages every other
  // entry by one, without copying them.
  head_ = (head_ + kHistorySize - 1) % kHistorySize;
  // The slot still holds the oldest sample, so the caller must overwrite all of it.
  return entries_[head_];
}

void PushHistory(MeasurementStore& store, const Clock& clock, std::uint8_t measuring) {
  MeasurementRecord& newest = store.SampleHistory.PushFront();
  newest = store.LiveRecord;
  // Stamped after the copy, which would otherwise overwrite both fields with the live record's
  // own; its Missing bits come along unchanged.
  newest.Time = clock.Now();
  newest.Measuring = measuring;
}

}  // namespace orb
