#include "orb-sim/sim_day_file.h"

#include <array>
#include <optional>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/numtext.h"
#include "monitor/record_files.h"
#include "monitor/statistics.h"
#include "polling/measurement.h"

namespace orb::sim {
namespace {

// The record field each of the first twenty items fills, in kItems order (the poll order).
constexpr std::array<float MeasurementRecord::*, 19> kFloatFields = {
    &MeasurementRecord::AirTemp,         &MeasurementRecord::Humidity,        &MeasurementRecord::GlobeTemp,
    &MeasurementRecord::ShtTemp,         &MeasurementRecord::ShtHumidity,     &MeasurementRecord::WbgtOutdoor,
    &MeasurementRecord::WbgtIndoor,      &MeasurementRecord::AbsHumidity,     &MeasurementRecord::DewPoint,
    &MeasurementRecord::WetBulbTemp,     &MeasurementRecord::InternalTemp,    &MeasurementRecord::GlobeTempRaw,
    &MeasurementRecord::AirProbeTemp1,   &MeasurementRecord::AirProbeTemp2,   &MeasurementRecord::GlobeProbeTemp1,
    &MeasurementRecord::GlobeProbeTemp2, &MeasurementRecord::GlobeTempDiff,   &MeasurementRecord::CpuLoad,
    &MeasurementRecord::SupplyVoltage,
};

// The values as the monitor would hold them: the reply text, read back in single precision.
void FillRecord(MeasurementRecord& record, const Readings& readings) {
  for (std::size_t i = 0; i < kFloatFields.size(); ++i) {
    if (const std::optional<float> v = ParseSingle(ItemText(kItems[i], readings))) record.*kFloatFields[i] = *v;
  }
  record.AdRate = static_cast<std::int32_t>(readings.AdRate);
  record.Measuring = 1;
}

}  // namespace

std::filesystem::path WriteSimulatedDay(const std::filesystem::path& programFolder, const DayFileRequest& request) {
  DateTimeFields midnight;
  midnight.Year = request.Year;
  midnight.Month = request.Month;
  midnight.Day = request.Day;
  const DayCount start = EncodeDateTime(midnight);  // throws for a date outside the calendar

  const WeatherModel weather(request.Scene, request.Seed);
  const Calibration calibration;
  MeasurementStore store;
  TestClock clock(start);
  StatisticsAccumulator statistics(store, clock);
  const bool maintenance = request.LongLayout;
  Recorder recorder(store, statistics, clock, maintenance, programFolder);
  // Once a second, as the program's timer does; rows fall at seconds 6 to 8 of each minute, so
  // the day's first row is 00:00 and its last 23:59, with the samples since the one before.
  for (int second = 0; second < 86400; ++second) {
    clock.Set(start + second / kSecondsPerDay);
    FillRecord(store.LiveRecord, weather.Measure(second, calibration));
    PushHistory(store, clock);
    recorder.RecordTick();
  }
  return recorder.MinuteFilePath(start);
}

}  // namespace orb::sim
