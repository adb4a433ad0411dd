#pragma once
// The live measurement record and the one-second sample history.
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/datetime.h"

namespace orb {

struct MeasurementRecord {
  DayCount Time = 0.0;
  std::uint8_t Measuring = 0;
  float AirTemp = 0;
  float Humidity = 0;
  float GlobeTemp = 0;
  float AirProbeTemp1 = 0;
  float AirProbeTemp2 = 0;
  float GlobeProbeTemp1 = 0;
  float GlobeProbeTemp2 = 0;
  float ShtTemp = 0;
  float ShtHumidity = 0;
  float GlobeTempDiff = 0;
  float WbgtIndoor = 0;
  float WbgtOutdoor = 0;
  float AbsHumidity = 0;
  float DewPoint = 0;
  float WetBulbTemp = 0;
  float InternalTemp = 0;
  float GlobeTempRaw = 0;
  float CpuLoad = 0;
  float SupplyVoltage = 0;
  std::int32_t AdRate = 0;
  float DaOutput = 0;  // no item fills it
  float SensorModel = 0;
  float SensorVersion = 0;
  std::int32_t SystemState = 0;
  std::int32_t HardwareState = 0;
  std::int32_t SoftwareState = 0;
  // One bit per value field, in the order above (AirTemp bit 0 ... SoftwareState bit 25): set
  // while the field holds no measurement (never received, a value that did not convert or lies
  // outside its plausible range, or no longer fresh). The field's number is then meaningless and
  // is shown, written and published as missing.
  std::uint32_t Missing = 0;

  template <typename T>
  bool Has(T MeasurementRecord::*field) const {
    return (Missing & FieldBit(field)) == 0;
  }
  template <typename T>
  void SetMissing(T MeasurementRecord::*field, bool missing) {
    if (missing) Missing |= FieldBit(field);
    else Missing &= ~FieldBit(field);
  }
  // The bit of a value field: every value field is four bytes and they follow one another.
  template <typename T>
  static std::uint32_t FieldBit(T MeasurementRecord::*field) {
    static_assert(sizeof(T) == sizeof(float));
    static const MeasurementRecord probe{};
    const auto at = reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe.AirTemp);
    return std::uint32_t{1} << (static_cast<std::size_t>(at) / sizeof(float));
  }

  bool operator==(const MeasurementRecord&) const = default;
};

inline constexpr std::uint32_t kAllFieldsMissing = (std::uint32_t{1} << 26) - 1;
// How a value that is not there reads on screen.
inline constexpr const char* kMissingValueText = "---";

// Whether a value can be a measurement of the field at all: the sensor's range with a margin.
// Air-side temperatures -50 to 100 (dew point down to -90), globe temperatures -50 to 120,
// WBGT and wet bulb -50 to 100, the globe difference -100 to 100, relative humidity 0 to 105,
// absolute humidity 0 to 200 g/kg, CPU load 0 to 100, supply voltage 0 to 50 V, A/D rate 0 to
// 10^6; model, version and state words any finite value. Non-finite values never.
bool Plausible(float MeasurementRecord::*field, double value);
bool Plausible(std::int32_t MeasurementRecord::*field, double value);

inline constexpr std::size_t kHistorySize = 1024;

// 1024 samples, entry 0 newest; entry i is the sample pushed i pushes earlier. A ring, so a
// push costs one copy instead of 1024.
class SampleHistoryBuffer {
 public:
  const MeasurementRecord& operator[](std::size_t i) const { return entries_[Slot(i)]; }
  MeasurementRecord& operator[](std::size_t i) { return entries_[Slot(i)]; }
  static constexpr std::size_t size() { return kHistorySize; }

  // Makes room at entry 0 (the oldest entry is lost) and returns it.
  MeasurementRecord& PushFront();

 private:
  std::size_t Slot(std::size_t i) const { return (head_ + i) % kHistorySize; }
  std::array<MeasurementRecord, kHistorySize> entries_{};
  std::size_t head_ = 0;
};

// The live record and the history, created once and handed to whoever reads or writes them.
struct MeasurementStore {
  MeasurementRecord LiveRecord;
  SampleHistoryBuffer SampleHistory;
};

class Clock;

// Copies the live record into a new entry 0 stamped with the clock's day count and Measuring
// (1 unless the poll cycle found the sensor silent).
void PushHistory(MeasurementStore& store, const Clock& clock, std::uint8_t measuring = 1);

}  // namespace orb
