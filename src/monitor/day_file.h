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

// A quantity without a measurement in a minute (its three fields empty) is NaN in all three.
using MainValues = std::array<double, kMainQuantityCount>;

struct DayFileMinute {
  DayCount Time = 0;  // the row's whole minute
  MainValues Average{};
  MainValues Maximum{};
  MainValues Minimum{};
  // The minute's average, NaN when the quantity has no measurement in it.
  double Value(MainQuantity q) const { return Average[static_cast<std::size_t>(q)]; }
  bool Has(MainQuantity q) const;
  std::optional<double> ValueIf(MainQuantity q) const;
};

struct DayFileContents {
  // Well-formed rows, in file order: a time "yyyy/mm/dd hh:nn" on the day asked for (any day when
  // none was), the field count of a layout, a comma after the last value, and for each of the
  // seven main quantities either three numbers within the quantity's plausible range or three
  // empty fields.
  std::vector<DayFileMinute> Minutes;
  // Lines that are neither a header line nor such a row: a row cut off by a crash (a last line
  // without its line break included), garbage, an over-long line, a row of another day, a blank
  // line.
  int SkippedLines = 0;
  // Header lines met; a file of another program has none and no rows.
  int HeaderLines = 0;
  // Rows read by their own field count because it is not that of the header above them (files
  // of earlier versions appended short rows under a long header after a restart).
  int MismatchedRows = 0;
  // The file is larger than a day's rows can be, and only its first kMaxDayFileBytes were read.
  bool Truncated = false;
};

// The longest line a minute record file holds: a long-layout row of 15-digit numbers is about
// 1,400 bytes. Anything longer is not a row and is skipped without being kept.
inline constexpr std::size_t kMaxDayFileLine = 4096;

// A day of long rows with a header pair for every restart is about 2 MB: a larger file was not
// written by the recorder alone, and reading stops here, so that such a file cannot hold up the
// start or fill the memory.
inline constexpr std::size_t kMaxDayFileBytes = 8u << 20;

// The bytes of a minute record file (CP932, CR LF or LF). The layout is set by each header pair
// and, before the first one, guessed from a row's field count.
DayFileContents ParseDayFile(std::string_view bytes, std::optional<DayCount> day = std::nullopt);
// A missing or unreadable file, or anything but a plain file (a FIFO, a device), gives no minutes
// and no skipped lines. The file is read in blocks, up to kMaxDayFileBytes; memory grows with its
// rows, not its size.
DayFileContents ReadDayFile(const std::filesystem::path& path, std::optional<DayCount> day = std::nullopt);

// The layout a minute record file ends in (its last header pair or, after it, its last row);
// nothing for a missing or empty file or one whose end says neither. Reads only the file's end.
enum class RecordLayout;
std::optional<RecordLayout> LastLayoutOfDayFile(const std::filesystem::path& path);

// "yyyy/mm/dd hh:nn" (with ":ss" when withSeconds), nothing else, on the calendar; the time the
// record files and the journal write.
std::optional<DayCount> ParseRecordTime(std::string_view text, bool withSeconds = false);

// The minute of the day (0..1439) of a row time, robust to a day count a hair below the minute.
int MinuteOfDay(DayCount time);
// The local day (whole day count) a time falls on.
DayCount DayOf(DayCount time);

}  // namespace orb
