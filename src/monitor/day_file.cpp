#include "monitor/day_file.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>

#include "common/ansifile.h"
#include "common/numtext.h"
#include "monitor/record_files.h"

namespace orb {
namespace {

const std::array<std::string, kMainQuantityCount> kNames = {"気温", "湿度", "黒球温度", "WBGT(外)",
                                                           "WBGT(内)", "絶対湿度", "露点温度"};
const std::array<std::string, kMainQuantityCount> kUnits = {"℃", "%", "℃", "℃", "℃", "g/kg", "℃"};

struct RowShape {
  std::size_t FieldCount;  // including the empty field after the row's last comma
  // Position of each main quantity among the row's quantities; field 1 + 3 * position is its
  // average, then maximum and minimum.
  std::array<std::size_t, kMainQuantityCount> Positions;
};

constexpr RowShape kShortShape = {1 + 7 * 3 + 1, {0, 1, 2, 3, 4, 5, 6}};
// The long layout writes the 21 accumulated quantities; the main seven sit at these positions.
constexpr RowShape kLongShape = {1 + 21 * 3 + 1, {0, 1, 2, 5, 6, 7, 8}};

// Splits into at most maxFields + 1 fields: a longer line is wrong anyway, and a line of garbage
// with thousands of commas costs no more than a row.
std::size_t SplitFields(std::string_view line, std::string_view* out, std::size_t capacity) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < capacity) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      out[count++] = line.substr(start);
      return count;
    }
    out[count++] = line.substr(start, comma - start);
    start = comma + 1;
  }
  return capacity + 1;  // more than fits
}

// "yyyy/mm/dd hh:nn", nothing else.
std::optional<DayCount> ParseRowTime(std::string_view text) {
  constexpr std::string_view kShape = "0000/00/00 00:00";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  DateTimeFields fields;
  fields.Year = number(0, 4);
  fields.Month = number(5, 2);
  fields.Day = number(8, 2);
  fields.Hour = number(11, 2);
  fields.Minute = number(14, 2);
  if (fields.Hour > 23 || fields.Minute > 59) return std::nullopt;
  try {
    return EncodeDateTime(fields);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<double> FiniteNumber(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

const std::string& MainQuantityName(MainQuantity quantity) { return kNames[static_cast<std::size_t>(quantity)]; }
const std::string& MainQuantityUnit(MainQuantity quantity) { return kUnits[static_cast<std::size_t>(quantity)]; }

DayCount DayOf(DayCount time) { return std::floor(time + 1e-9); }

int MinuteOfDay(DayCount time) {
  const long long minute = static_cast<long long>(std::floor(time * 1440.0 + 1e-6));
  const long long inDay = minute % 1440;
  return static_cast<int>(inDay < 0 ? inDay + 1440 : inDay);
}

DayFileContents ParseDayFile(std::string_view bytes, std::optional<DayCount> day) {
  // The header lines as they stand in the file, compared before any conversion.
  static const std::array<std::string, 4> kHeaders = [] {
    const auto& s = MinuteHeaderPair(RecordLayout::Short);
    const auto& l = MinuteHeaderPair(RecordLayout::Long);
    return std::array<std::string, 4>{Utf8ToCp932(s[0]), Utf8ToCp932(s[1]), Utf8ToCp932(l[0]), Utf8ToCp932(l[1])};
  }();
  constexpr std::size_t kMaxFields = kLongShape.FieldCount;

  DayFileContents contents;
  contents.Minutes.reserve(bytes.size() / 160 + 1);
  const RowShape* shape = nullptr;  // unknown until a header pair or a row tells
  std::array<std::string_view, kMaxFields> fields;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line == kHeaders[0] || line == kHeaders[1]) {
      shape = &kShortShape;
      ++contents.HeaderLines;
      continue;
    }
    if (line == kHeaders[2] || line == kHeaders[3]) {
      shape = &kLongShape;
      ++contents.HeaderLines;
      continue;
    }
    // Rows are plain ASCII, so they are read without converting from CP932.
    const std::size_t count = SplitFields(line, fields.data(), fields.size());
    const RowShape* rowShape = shape;
    if (rowShape == nullptr) rowShape = count == kShortShape.FieldCount ? &kShortShape : &kLongShape;
    // A row cut off by a crash lacks fields or the comma after its last value.
    if (count != rowShape->FieldCount || !fields[count - 1].empty()) {
      ++contents.SkippedLines;
      continue;
    }
    const std::optional<DayCount> time = ParseRowTime(fields[0]);
    if (!time || (day && DayOf(*time) != *day)) {
      ++contents.SkippedLines;
      continue;
    }
    DayFileMinute minute;
    minute.Time = *time;
    bool good = true;
    for (std::size_t q = 0; q < kMainQuantityCount && good; ++q) {
      const std::size_t at = 1 + 3 * rowShape->Positions[q];
      const std::optional<double> avg = FiniteNumber(fields[at]);
      const std::optional<double> max = FiniteNumber(fields[at + 1]);
      const std::optional<double> min = FiniteNumber(fields[at + 2]);
      good = avg && max && min;
      if (good) {
        minute.Average[q] = *avg;
        minute.Maximum[q] = *max;
        minute.Minimum[q] = *min;
      }
    }
    if (!good) {
      ++contents.SkippedLines;
      continue;
    }
    contents.Minutes.push_back(minute);
  }
  return contents;
}

DayFileContents ReadDayFile(const std::filesystem::path& path, std::optional<DayCount> day) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // In blocks rather than a character at a time: a long-layout day is over a megabyte.
  std::string bytes;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<std::size_t>(in.gcount()));
  return ParseDayFile(bytes, day);
}

}  // namespace orb
