#pragma once
// Reading a minute record file back: the rows of either layout, in file order, with the lines
// that could not be read counted rather than refused. The one parser of day files; the exposure
// rebuild at start-up and the day review both go through it.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace orb {

// The seven main quantities, in the order the short layout writes them.
enum class MainQuantity { AirTemp, Humidity, GlobeTemp, WbgtOutdoor, WbgtIndoor, AbsHumidity, DewPoint };
inline constexpr std::size_t kMainQuantityCount = 7;
// "気温", "湿度", "黒球温度", "WBGT(外)", "WBGT(内)", "絶対湿度", "露点温度" (UTF-8), as the
// short header names them.
const std::string& MainQuantityName(MainQuantity quantity);
// "℃", "%", "℃", "℃", "℃", "g/kg", "℃".
const std::string& MainQuantityUnit(MainQuantity quantity);

using MainValues = std::array<double, kMainQuantityCount>;

struct DayFileMinute {
  DayCount Time = 0;  // the row's whole minute
  MainValues Average{};
  MainValues Maximum{};
  MainValues Minimum{};
  double Value(MainQuantity q) const { return Average[static_cast<std::size_t>(q)]; }
};

struct DayFileContents {
  // Well-formed rows, in file order: a time "yyyy/mm/dd hh:nn" on the day asked for (any day when
  // none was), the field count of the layout in force, a comma after the last value, and finite
  // numbers for average, maximum and minimum of the seven main quantities.
  std::vector<DayFileMinute> Minutes;
  // Lines that are neither a header line nor such a row: a row cut off by a crash, garbage, a
  // row of another day, a blank line.
  int SkippedLines = 0;
  // Header lines met; a file of another program has none and no rows.
  int HeaderLines = 0;
};

// The bytes of a minute record file (CP932, CR LF or LF). The layout is set by each header pair
// and, before the first one, guessed from a row's field count.
DayFileContents ParseDayFile(std::string_view bytes, std::optional<DayCount> day = std::nullopt);
// A missing or unreadable file gives no minutes and no skipped lines.
DayFileContents ReadDayFile(const std::filesystem::path& path, std::optional<DayCount> day = std::nullopt);

// The minute of the day (0..1439) of a row time, robust to a day count a hair below the minute.
int MinuteOfDay(DayCount time);
// The local day (whole day count) a time falls on.
DayCount DayOf(DayCount time);

}  // namespace orb
