#pragma once
// Minute record file contents for tests, written with the program's own row writer.
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/datetime.h"
#include "monitor/record_files.h"

namespace orb::test {

inline DayCount MinuteAt(int year, int month, int day, int hour, int minute) {
  DateTimeFields f;
  f.Year = year;
  f.Month = month;
  f.Day = day;
  f.Hour = hour;
  f.Minute = minute;
  return EncodeDateTime(f);
}

// A row whose seven main averages are distinct, so a value read from the wrong column shows:
// air, humidity air+30, globe air+5, WBGT outdoor, WBGT indoor, absolute humidity 12, dew 18.
// Maxima one above and minima one below the averages.
inline std::string DayRow(RecordLayout layout, DayCount time, double air, double wbgtOutdoor, double wbgtIndoor) {
  MeasurementRecord avg;
  avg.AirTemp = static_cast<float>(air);
  avg.Humidity = static_cast<float>(air + 30);
  avg.GlobeTemp = static_cast<float>(air + 5);
  avg.WbgtOutdoor = static_cast<float>(wbgtOutdoor);
  avg.WbgtIndoor = static_cast<float>(wbgtIndoor);
  avg.AbsHumidity = 12;
  avg.DewPoint = 18;
  // Quantities only the long layout writes, distinct from the main ones.
  avg.ShtTemp = 91;
  avg.ShtHumidity = 92;
  avg.WetBulbTemp = 93;
  MeasurementRecord max = avg;
  MeasurementRecord min = avg;
  for (float MeasurementRecord::*f : {&MeasurementRecord::AirTemp, &MeasurementRecord::Humidity,
                                      &MeasurementRecord::GlobeTemp, &MeasurementRecord::WbgtOutdoor,
                                      &MeasurementRecord::WbgtIndoor, &MeasurementRecord::AbsHumidity,
                                      &MeasurementRecord::DewPoint}) {
    max.*f += 1;
    min.*f -= 1;
  }
  return MinuteRow(layout, time, avg, max, min);
}

inline std::vector<std::string> HeaderLines(RecordLayout layout) {
  const auto& pair = MinuteHeaderPair(layout);
  return {pair[0], pair[1]};
}

// UTF-8 lines as the file holds them: CP932, CR LF after each.
inline std::string FileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToCp932(line) + "\r\n";
  return bytes;
}

}  // namespace orb::test
