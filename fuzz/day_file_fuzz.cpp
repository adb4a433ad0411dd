// libFuzzer target for the minute record file reader: any bytes as a day file. It must never
// crash, account for every line exactly once (a minute, a header line or a skipped line), and
// return only minutes that came from well-formed rows: whole minutes of a day, each quantity
// missing or plausible, and a row the recorder writes for them reads back as the same minute.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ansifile.h"
#include "common/datetime.h"
#include "monitor/day_file.h"
#include "monitor/record_files.h"
#include "polling/measurement.h"

namespace {

// Says which promise broke before the abort that libFuzzer records.
void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "day_file_fuzz: check at line %d failed\n", line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

std::size_t LineCount(std::string_view bytes) {
  std::size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  if (!bytes.empty() && bytes.back() != '\n') ++lines;
  return lines;
}

constexpr float orb::MeasurementRecord::*kMainFields[] = {
    &orb::MeasurementRecord::AirTemp,     &orb::MeasurementRecord::Humidity,   &orb::MeasurementRecord::GlobeTemp,
    &orb::MeasurementRecord::WbgtOutdoor, &orb::MeasurementRecord::WbgtIndoor, &orb::MeasurementRecord::AbsHumidity,
    &orb::MeasurementRecord::DewPoint};

// A missing quantity (NaN) stays missing: the recorder writes its three fields empty.
orb::MeasurementRecord Record(const orb::MainValues& values) {
  orb::MeasurementRecord r;
  for (std::size_t q = 0; q < orb::kMainQuantityCount; ++q) {
    r.*kMainFields[q] = std::isnan(values[q]) ? 0.0f : static_cast<float>(values[q]);
    r.SetMissing(kMainFields[q], std::isnan(values[q]));
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const orb::DayFileContents contents = orb::ParseDayFile(bytes);
  Check(contents.Minutes.size() + static_cast<std::size_t>(contents.SkippedLines) +
            static_cast<std::size_t>(contents.HeaderLines) ==
        LineCount(bytes));
  for (const orb::DayFileMinute& minute : contents.Minutes) {
    const int inDay = orb::MinuteOfDay(minute.Time);
    Check(inDay >= 0 && inDay < 1440);
    Check(std::abs(minute.Time * 1440.0 - std::round(minute.Time * 1440.0)) < 1e-4);
    // Each quantity is missing in all three, or three values its quantity can have.
    for (std::size_t q = 0; q < orb::kMainQuantityCount; ++q) {
      const bool missing = std::isnan(minute.Average[q]);
      Check(std::isnan(minute.Maximum[q]) == missing && std::isnan(minute.Minimum[q]) == missing);
      if (missing) continue;
      for (double v : {minute.Average[q], minute.Maximum[q], minute.Minimum[q]})
        Check(orb::Plausible(kMainFields[q], v));
    }
    const orb::MeasurementRecord avg = Record(minute.Average);
    const std::string row = orb::MinuteRow(orb::RecordLayout::Short, minute.Time, avg, Record(minute.Maximum),
                                           Record(minute.Minimum)) +
                            "\r\n";
    const std::string header = orb::Utf8ToCp932(orb::MinuteHeaderPair(orb::RecordLayout::Short)[1]) + "\r\n";
    const orb::DayFileContents again = orb::ParseDayFile(header + row, orb::DayOf(minute.Time));
    Check(again.Minutes.size() == 1 && again.SkippedLines == 0);
    Check(orb::MinuteOfDay(again.Minutes[0].Time) == inDay && orb::DayOf(again.Minutes[0].Time) == orb::DayOf(minute.Time));
    // 15 significant digits of a single-precision value read back to that value; missing stays
    // missing.
    for (std::size_t q = 0; q < orb::kMainQuantityCount; ++q) {
      const double back = again.Minutes[0].Average[q];
      if (!avg.Has(kMainFields[q])) Check(std::isnan(back));
      else Check(static_cast<float>(back) == avg.*kMainFields[q]);
    }
  }
  // With the day of the first minute asked for, only that day's minutes come back.
  if (!contents.Minutes.empty()) {
    const orb::DayCount day = orb::DayOf(contents.Minutes.front().Time);
    const orb::DayFileContents onDay = orb::ParseDayFile(bytes, day);
    Check(!onDay.Minutes.empty());
    for (const orb::DayFileMinute& minute : onDay.Minutes) Check(orb::DayOf(minute.Time) == day);
  }
  return 0;
}
