#include "monitor/day_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/ansifile.h"
#include "common/numtext.h"
#include "monitor/record_files.h"
#include "polling/measurement.h"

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

// The main quantities' fields in the record, in MainQuantity order, for their plausible ranges.
constexpr std::array<float MeasurementRecord::*, kMainQuantityCount> kMainFields = {
    &MeasurementRecord::AirTemp,     &MeasurementRecord::Humidity,    &MeasurementRecord::GlobeTemp,
    &MeasurementRecord::WbgtOutdoor, &MeasurementRecord::WbgtIndoor,  &MeasurementRecord::AbsHumidity,
    &MeasurementRecord::DewPoint};

std::optional<double> PlausibleNumber(std::string_view text, std::size_t quantity) {
  const std::optional<double> value = ParseNumber(text);
  if (!value || !Plausible(kMainFields[quantity], *value)) return std::nullopt;
  return value;
}

const std::array<std::string, 4>& HeaderLinesInFile() {
  // The header lines as they stand in the file, compared before any conversion.
  static const std::array<std::string, 4> kHeaders = [] {
    const auto& s = MinuteHeaderPair(RecordLayout::Short);
    const auto& l = MinuteHeaderPair(RecordLayout::Long);
    return std::array<std::string, 4>{Utf8ToCp932(s[0]), Utf8ToCp932(s[1]), Utf8ToCp932(l[0]), Utf8ToCp932(l[1])};
  }();
  return kHeaders;
}

const RowShape* HeaderShape(std::string_view line) {
  const auto& headers = HeaderLinesInFile();
  if (line == headers[0] || line == headers[1]) return &kShortShape;
  if (line == headers[2] || line == headers[3]) return &kLongShape;
  return nullptr;
}

const RowShape* ShapeOfFieldCount(std::size_t count) {
  if (count == kShortShape.FieldCount) return &kShortShape;
  if (count == kLongShape.FieldCount) return &kLongShape;
  return nullptr;
}

// Lines in, minutes out: one parser whether the bytes are in memory or read in blocks.
class DayFileParser {
 public:
  explicit DayFileParser(std::optional<DayCount> day) : day_(day) {}

  // terminated: the line ended in a line break. The file's last line without one is a row that
  // a crash or a full disk cut short, however whole it may look.
  void Line(std::string_view line, bool terminated) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const RowShape* header = HeaderShape(line)) {
      shape_ = header;
      ++contents_.HeaderLines;
      return;
    }
    if (!terminated) {
      ++contents_.SkippedLines;
      return;
    }
    // Rows are plain ASCII, so they are read without converting from CP932.
    const std::size_t count = SplitFields(line, fields_.data(), fields_.size());
    const RowShape* rowShape = ShapeOfFieldCount(count);
    // A row cut off by a crash lacks fields or the comma after its last value.
    if (rowShape == nullptr || !fields_[count - 1].empty()) {
      ++contents_.SkippedLines;
      return;
    }
    const std::optional<DayCount> time = ParseRecordTime(fields_[0]);
    if (!time || (day_ && DayOf(*time) != *day_)) {
      ++contents_.SkippedLines;
      return;
    }
    DayFileMinute minute;
    minute.Time = *time;
    for (std::size_t q = 0; q < kMainQuantityCount; ++q) {
      const std::size_t at = 1 + 3 * rowShape->Positions[q];
      if (fields_[at].empty() && fields_[at + 1].empty() && fields_[at + 2].empty()) {
        // No measurement of this quantity in the minute.
        minute.Average[q] = minute.Maximum[q] = minute.Minimum[q] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const std::optional<double> avg = PlausibleNumber(fields_[at], q);
      const std::optional<double> max = PlausibleNumber(fields_[at + 1], q);
      const std::optional<double> min = PlausibleNumber(fields_[at + 2], q);
      if (!avg || !max || !min) {
        ++contents_.SkippedLines;
        return;
      }
      minute.Average[q] = *avg;
      minute.Maximum[q] = *max;
      minute.Minimum[q] = *min;
    }
    if (shape_ != nullptr && shape_ != rowShape) ++contents_.MismatchedRows;
    contents_.Minutes.push_back(minute);
  }

  // A line too long to be a row, seen only in part.
  void OverlongLine() { ++contents_.SkippedLines; }

  DayFileContents Take() { return std::move(contents_); }

 private:
  std::optional<DayCount> day_;
  const RowShape* shape_ = nullptr;  // of the last header pair, if any
  std::array<std::string_view, kLongShape.FieldCount> fields_;
  DayFileContents contents_;
};

}  // namespace

const std::string& MainQuantityName(MainQuantity quantity) { return kNames[static_cast<std::size_t>(quantity)]; }
const std::string& MainQuantityUnit(MainQuantity quantity) { return kUnits[static_cast<std::size_t>(quantity)]; }

DayCount DayOf(DayCount time) { return std::floor(time + 1e-9); }

int MinuteOfDay(DayCount time) {
  const long long minute = static_cast<long long>(std::floor(time * 1440.0 + 1e-6));
  const long long inDay = minute % 1440;
  return static_cast<int>(inDay < 0 ? inDay + 1440 : inDay);
}

bool DayFileMinute::Has(MainQuantity q) const { return !std::isnan(Value(q)); }

std::optional<double> DayFileMinute::ValueIf(MainQuantity q) const {
  if (!Has(q)) return std::nullopt;
  return Value(q);
}

DayFileContents ParseDayFile(std::string_view bytes, std::optional<DayCount> day) {
  DayFileParser parser(day);
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const bool terminated = end != std::string_view::npos;
    const std::string_view line = bytes.substr(start, (terminated ? end : bytes.size()) - start);
    if (line.size() > kMaxDayFileLine) parser.OverlongLine();
    else parser.Line(line, terminated);
    if (!terminated) break;
    start = end + 1;
  }
  return parser.Take();
}

DayFileContents ReadDayFile(const std::filesystem::path& path, std::optional<DayCount> day) {
  // Only a plain file: opening a FIFO would wait for a writer, and a device such as /dev/zero
  // never ends.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  DayFileParser parser(day);
  // In blocks; a line is kept only while it may still be a row, so memory stays flat whatever
  // the file holds.
  std::string line;
  bool overlong = false;
  std::vector<char> block(1 << 16);
  std::size_t total = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const std::string_view chunk(block.data(), static_cast<std::size_t>(in.gcount()));
    if (total >= kMaxDayFileBytes) {
      // What lies beyond is not read; the line in progress is left as cut.
      DayFileContents contents = parser.Take();
      contents.Truncated = true;
      if (!line.empty() || overlong) ++contents.SkippedLines;
      return contents;
    }
    total += chunk.size();
    std::size_t start = 0;
    while (start < chunk.size()) {
      const std::size_t end = chunk.find('\n', start);
      const std::string_view piece = chunk.substr(start, (end == std::string_view::npos ? chunk.size() : end) - start);
      if (!overlong) {
        if (line.size() + piece.size() > kMaxDayFileLine) {
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      if (overlong) parser.OverlongLine();
      else parser.Line(line, true);
      line.clear();
      overlong = false;
      start = end + 1;
    }
  }
  if (overlong) parser.OverlongLine();
  else if (!line.empty()) parser.Line(line, false);
  return parser.Take();
}

std::optional<RecordLayout> LastLayoutOfDayFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  // The last lines are enough: the last row, or the header pair just written. A file whose
  // end is garbage gives nothing, and the recorder then writes its header pair again.
  const std::streamoff tail = std::min<std::streamoff>(size, 64 * 1024);
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail);
  if (!in.read(bytes.data(), tail)) return std::nullopt;
  std::string_view rest(bytes);
  if (tail < size) {
    // The first line in the tail may be cut; drop it.
    const std::size_t first = rest.find('\n');
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first + 1);
  }
  // A last line without its line break is a cut row, whatever it looks like.
  const std::size_t lastBreak = rest.rfind('\n');
  rest = lastBreak == std::string_view::npos ? std::string_view() : rest.substr(0, lastBreak + 1);
  std::array<std::string_view, kLongShape.FieldCount> fields;
  while (!rest.empty()) {
    if (rest.back() == '\n') rest.remove_suffix(1);
    const std::size_t at = rest.rfind('\n');
    std::string_view line = at == std::string_view::npos ? rest : rest.substr(at + 1);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(0, at + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const RowShape* header = HeaderShape(line)) return header == &kLongShape ? RecordLayout::Long : RecordLayout::Short;
    const std::size_t count = SplitFields(line, fields.data(), fields.size());
    const RowShape* shape = ShapeOfFieldCount(count);
    if (shape != nullptr && fields[count - 1].empty() && ParseRecordTime(fields[0]))
      return shape == &kLongShape ? RecordLayout::Long : RecordLayout::Short;
  }
  return std::nullopt;
}

std::optional<DayCount> ParseRecordTime(std::string_view text, bool withSeconds) {
  const std::string_view shape = withSeconds ? "0000/00/00 00:00:00" : "0000/00/00 00:00";
  if (text.size() != shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return std::nullopt;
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
  if (withSeconds) fields.Second = number(17, 2);
  if (fields.Hour > 23 || fields.Minute > 59 || fields.Second > 59) return std::nullopt;
  try {
    return EncodeDateTime(fields);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orb
