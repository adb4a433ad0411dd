#include "common/clock.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace orb {

DayCount SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const auto sinceEpochMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Floor division, so that instants before 1970 would still split correctly.
  std::int64_t seconds = sinceEpochMs / 1000;
  std::int64_t ms = sinceEpochMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  DateTimeFields fields;
  fields.Year = local.tm_year + 1900;
  fields.Month = local.tm_mon + 1;
  fields.Day = local.tm_mday;
  fields.Hour = local.tm_hour;
  fields.Minute = local.tm_min;
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  fields.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  fields.Millisecond = static_cast<int>(ms);
  return EncodeDateTime(fields);
}

void TestClock::Set(const DateTimeFields& fields) { now_ = EncodeDateTime(fields); }

void TestClock::AdvanceSeconds(double seconds) {
  // Whole milliseconds on a millisecond grid: many small steps add up without drift and land
  // on the same value EncodeDateTime gives for the reached instant.
  constexpr double MsPerDay = 86400000.0;
  const auto nowMs = std::llround(now_ * MsPerDay);
  const auto stepMs = std::llround(seconds * 1000.0);
  now_ = static_cast<double>(nowMs + stepMs) / MsPerDay;
}

}  // namespace orb
