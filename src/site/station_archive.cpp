/*
 * Takes minute and journal messages one at a time and writes each into its station's file for that
 * day. AddMinute and AddJournal share one path: check the name, load the file's state when the
 * path is not the remembered one, test for a duplicate, write, and only then update the state. A
 * minute later than the last row is appended; an earlier one goes to Insert, which rebuilds the
 * file. A failed load or write clears the state, so the file on disk decides again at the next
 * message. Nothing here takes a lock, so calls on one object must not overlap.
 */
#include "site/station_archive.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/ansifile.h"
#include "common/filewrite.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "publish/station_names.h"

namespace orb {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// A line of a day file as it stands on disk (CP932, without its line end).
struct FileLine {
  int Minute = -1;  // of a row; -1 for any other line
  RecordLayout Layout = RecordLayout::Short;
  std::string Bytes;
};

// "yyyy/mm/dd hh:nn," at the start of a line: the minute of the day, or -1.
int RowMinute(std::string_view line) {
  // A '0' in the shape stands for a digit and any other character for itself. Only hour and minute
  // are range checked: "2024/07/01 13:05," gives 13 * 60 + 5 = 785, while hour 24 gives -1.
  constexpr std::string_view kShape = "0000/00/00 00:00,";
  if (line.size() < kShape.size()) return -1;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // The cast matters: CP932 bytes above 0x7F are negative where char is signed, and isdigit is
    // undefined for those.
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return -1;
  }
  const int hour = (line[11] - '0') * 10 + (line[12] - '0');
  const int minute = (line[14] - '0') * 10 + (line[15] - '0');
  return hour < 24 && minute < 60 ? hour * 60 + minute : -1;
}

std::size_t Commas(std::string_view line) { return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')); }

}  // namespace

StationArchive::StationArchive(std::filesystem::path siteFolder) : siteFolder_(std::move(siteFolder)) {}

std::filesystem::path StationArchive::StationFolder(const std::string& station) const {
  return siteFolder_ / PathFromUtf8(station);
}

std::filesystem::path StationArchive::DayFilePath(const std::string& station, DayCount day) const {
  return StationFolder(station) / ("RT_" + FormatDateTime("yyyymmdd", day) + ".RCD");
}

std::filesystem::path StationArchive::JournalPath(const std::string& station, DayCount day) const {
  return JournalFilePath(StationFolder(station), day);
}

// Fills state from the file, or leaves it with no lines and zero bytes when there is none yet.
// Path is set last, so the state of a failed load matches no path and AddJournal loads again.
bool StationArchive::LoadJournal(JournalFileState& state, const std::filesystem::path& path, std::string* error) {
  state = JournalFileState{};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    SetError(error, PathToUtf8(path.parent_path()) + ": " + ec.message());
    return false;
  }
  // The lines already there: after a restart of the office, and for a day that comes back.
  if (std::filesystem::exists(path, ec)) {
    if (!std::filesystem::is_regular_file(path, ec)) {
      SetError(error, PathToUtf8(path) + ": not a plain file");
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      SetError(error, PathToUtf8(path) + ": cannot be read");
      return false;
    }
    // A file beyond the limit takes nothing more, so only that much is ever read.
    std::string bytes(kMaxJournalBytes + 1, '\0');
    // A file shorter than the buffer ends the read early, so gcount tells how much is real; the
    // zero bytes behind it are cut off before they can pass for a line.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    state.Bytes = bytes.size();
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string_view line(bytes.data() + start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The key is the line's CP932 bytes without CR LF, the same form in which AddJournal looks a
      // line up.
      ++state.Copies[std::string(line)];
    }
  }
  state.Path = path;
  return true;
}

StationArchive::Outcome StationArchive::AddJournal(const std::string& station, const JournalMessage& event,
                                                   std::string* error) {
  // Comes first because the name becomes both a folder name and a key of journals_.
  if (const std::optional<std::string> reason = UnsafeStationNameReason(station)) {
    SetError(error, *reason);
    return Outcome::Refused;
  }
  const std::filesystem::path path = JournalPath(station, event.Day);
  JournalFileState& state = journals_[station];
  // There is one state per station, so a line of another day replaces it, and going back to the
  // earlier day reads that file anew.
  if (state.Path != path && !LoadJournal(state, path, error)) {
    state = JournalFileState{};
    return Outcome::Failed;
  }
  std::string bytes;
  try {
    bytes = Utf8ToCp932(event.Line);
  } catch (const std::exception&) {
    SetError(error, "a journal line the file's encoding cannot hold");
    return Outcome::Refused;
  }
  // A line not seen before starts at 0. With Occurrence 2, a count of 1 lets the line through and
  // becomes 2; the same message again finds 2 >= 2 and is a Duplicate. The reference points into
  // state, so it must not be used once state is reset.
  int& copies = state.Copies[bytes];
  if (copies >= event.Occurrence) return Outcome::Duplicate;
  // Each 2 is a CR LF. The header's length counts only while the file is still empty.
  const std::uintmax_t added = bytes.size() + 2 + (state.Bytes == 0 ? Utf8ToCp932(JournalHeader()).size() + 2 : 0);
  if (state.Bytes + added > kMaxJournalBytes) {
    SetError(error, PathToUtf8(path) + ": the journal has reached its size limit");
    return Outcome::Failed;
  }
  std::string reason;
  if (!AppendDayFileLines(path, {JournalHeader()}, {event.Line}, &reason)) {
    SetError(error, PathToUtf8(path) + ": " + reason);
    state = JournalFileState{};  // read the file again before the next line
    return Outcome::Failed;
  }
  ++copies;
  state.Bytes += added;
  return Outcome::Appended;
}

bool StationArchive::Load(DayFileState& state, const std::filesystem::path& path, DayCount day, std::string* error) {
  state = DayFileState{};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    SetError(error, PathToUtf8(path.parent_path()) + ": " + ec.message());
    return false;
  }
  // The rows already there: after a restart of the office, and for a day that comes back.
  const DayFileContents contents = ReadDayFile(path, day);
  // Without any row LastMinute stays -1, which is below every minute, so the first row is appended
  // rather than inserted.
  for (const DayFileMinute& minute : contents.Minutes) {
    const int m = MinuteOfDay(minute.Time);
    state.Minutes.set(static_cast<std::size_t>(m));
    state.LastMinute = m;
  }
  state.LastLayout = LastLayoutOfDayFile(path);
  state.Path = path;
  return true;
}

StationArchive::Outcome StationArchive::AddMinute(const std::string& station, const MinuteMessage& minute,
                                                  std::string* error) {
  if (const std::optional<std::string> reason = UnsafeStationNameReason(station)) {
    SetError(error, *reason);
    return Outcome::Refused;
  }
  const DayCount time = minute.Time.Local;
  const std::filesystem::path path = DayFilePath(station, DayOf(time));
  DayFileState& state = files_[station];
  if (state.Path != path && !Load(state, path, DayOf(time), error)) {
    state = DayFileState{};
    return Outcome::Failed;
  }
  const int m = MinuteOfDay(time);
  // The first row of a minute stands: a later message for it is dropped even if its values differ.
  if (state.Minutes.test(static_cast<std::size_t>(m))) return Outcome::Duplicate;

  const RecordLayout layout = minute.LongLayout ? RecordLayout::Long : RecordLayout::Short;
  const std::string row = MinuteRow(layout, time, minute.Average, minute.Maximum, minute.Minimum);
  // With a last row at 10:05 (605), 10:03 (603) goes to Insert and 10:06 (606) is appended.
  // Equality cannot occur, since the last row's minute is already marked in Minutes.
  if (m < state.LastMinute) {
    if (!Insert(state, row, layout, m, error)) {
      state = DayFileState{};  // read the file again before the next row
      return Outcome::Failed;
    }
    return Outcome::Inserted;
  }
  // As the station's recorder appends: the header pair first when the file ends in the other
  // layout or has none.
  const std::array<std::string, 2>& header = MinuteHeaderPair(layout);
  std::vector<std::string> lines;
  if (state.LastLayout != layout) lines.assign(header.begin(), header.end());
  lines.push_back(row);
  std::string reason;
  if (!AppendDayFileLines(path, {header.begin(), header.end()}, lines, &reason)) {
    SetError(error, PathToUtf8(path) + ": " + reason);
    state = DayFileState{};
    return Outcome::Failed;
  }
  state.Minutes.set(static_cast<std::size_t>(m));
  state.LastMinute = m;
  state.LastLayout = layout;
  return Outcome::Appended;
}

// Rebuilds the file in memory with the new row in it. It relies on AddMinute having found a later
// row and none for this minute, which is why LastMinute stays as it is.
bool StationArchive::Insert(DayFileState& state, const std::string& row, RecordLayout layout, int minute,
                            std::string* error) {
  std::string bytes;
  {
    // The stream closes with this block, before the file is replaced; on Windows an open file can
    // block that.
    std::ifstream in(state.Path, std::ios::binary);
    if (!in) {
      SetError(error, PathToUtf8(state.Path) + ": cannot be read");
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::array<std::string, 4> headers;
  for (int i = 0; i < 2; ++i) {
    headers[i] = Utf8ToCp932(MinuteHeaderPair(RecordLayout::Short)[i]);
    headers[i + 2] = Utf8ToCp932(MinuteHeaderPair(RecordLayout::Long)[i]);
  }
  // A row's layout is told by its number of commas, counted on sample rows from the row writer
  // itself, so a change of columns there is followed here.
  const std::size_t shortCommas = Commas(MinuteRow(RecordLayout::Short, 0, {}, {}, {}));
  const std::size_t longCommas = Commas(MinuteRow(RecordLayout::Long, 0, {}, {}, {}));

  // Every line but the header lines, which are written again wherever the layout changes. A line
  // that is not a row stays after the row it followed.
  std::vector<FileLine> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    if (std::find(headers.begin(), headers.end(), line) != headers.end()) continue;
    FileLine entry;
    entry.Bytes = std::string(line);
    const std::size_t commas = Commas(line);
    // A line with a fitting number of commas but no date and time in front still gets Minute -1
    // and is carried along as other text.
    if (commas == shortCommas || commas == longCommas) {
      entry.Minute = RowMinute(line);
      entry.Layout = commas == longCommas ? RecordLayout::Long : RecordLayout::Short;
    }
    lines.push_back(std::move(entry));
  }
  // Before the first row of a later minute.
  auto at = std::find_if(lines.begin(), lines.end(), [&](const FileLine& l) { return l.Minute > minute; });
  // Lines with Minute -1 never end the search, so text standing between 10:00 and 10:02 stays
  // ahead of a new 10:01 row.
  lines.insert(at, FileLine{minute, layout, Utf8ToCp932(row)});

  std::string out;
  std::optional<RecordLayout> current;
  for (const FileLine& line : lines) {
    // current starts without a value, so the first row gets a pair too. A Long row put between two
    // Short ones gives three pairs: Short, Long, Short.
    if (line.Minute >= 0 && current != line.Layout) {
      const auto& pair = MinuteHeaderPair(line.Layout);
      out += Utf8ToCp932(pair[0]) + "\r\n" + Utf8ToCp932(pair[1]) + "\r\n";
      current = line.Layout;
    }
    out += line.Bytes + "\r\n";
  }
  try {
    ReplaceFileContents(state.Path, out);
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
  state.Minutes.set(static_cast<std::size_t>(minute));
  // The last row's layout, which AddMinute compares with at the next append.
  state.LastLayout = current;
  return true;
}

}  // namespace orb
