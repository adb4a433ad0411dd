/*
 * Builds the overview of all recorded days and keeps an index file, so that unchanged days need
 * not be read again. UpdateShelf lists the record files, loads the index and compares each file's
 * size and modification time with its entry; a match reuses the stored summary, anything else
 * reads and summarizes the file. The index is only a cache: whatever in it cannot be parsed is
 * dropped and costs a fresh read. The remaining functions sort the finished days into months and
 * pick the day to open.
 */
#include "review/day_shelf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <system_error>

#include "common/filewrite.h"
#include "common/numtext.h"
#include "review/day_review.h"

namespace orb {
namespace {

constexpr std::size_t kMaxIndexLine = 256;

// to_chars gives the shortest text that reads back as the same double, and always with a '.',
// whatever the locale. It writes no terminator, hence the end pointer.
std::string Number(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Optional(const std::optional<double>& value) { return value ? Number(*value) : std::string(); }

template <typename T>
std::optional<T> Integer(std::string_view text) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be consumed, so "12x", " 12" and an empty field are all refused.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty field is a figure the day has none of; anything else must be a number in range.
bool Figure(std::string_view text, double low, double high, std::optional<double>& out) {
  if (text.empty()) {
    out.reset();
    return true;
  }
  const std::optional<double> value = ParseNumber(text);
  // The isfinite test is needed beside the range: NaN compares false with both limits and would
  // slip through.
  if (!value || !std::isfinite(*value) || *value < low || *value > high) return false;
  out = *value;
  return true;
}

// Accepts a line whole or not at all. A refused line only means that its day is read from the
// record file again.
std::optional<ShelfDay> ParseEntry(std::string_view line) {
  std::array<std::string_view, 10> fields;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    // Refuses an eleventh field before it could be stored past the end of the array.
    if (count == fields.size()) return std::nullopt;
    const std::size_t comma = line.find(',', start);
    fields[count++] = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != fields.size()) return std::nullopt;
  // Wrapping the field as a record file name reuses that parser's checks: "20240315" must be eight
  // digits and a real date.
  const std::optional<DayCount> day = DayOfRecordFileName("RT_" + std::string(fields[0]) + ".RCD");
  const auto size = Integer<std::uintmax_t>(fields[1]);
  const auto modified = Integer<long long>(fields[2]);
  const auto rows = Integer<int>(fields[3]);
  const auto skipped = Integer<int>(fields[4]);
  const auto hotOut = Integer<int>(fields[7]);
  const auto hotIn = Integer<int>(fields[8]);
  if (!day || !size || !modified || !rows || !skipped || !hotOut || !hotIn) return std::nullopt;
  // Hot minutes are counted among the recorded ones, so more hot minutes than rows shows a damaged
  // entry.
  if (*rows < 0 || *rows > 1440 || *skipped < 0 || *hotOut < 0 || *hotOut > *rows || *hotIn < 0 || *hotIn > *rows)
    return std::nullopt;
  ShelfDay entry;
  entry.Day = *day;
  entry.Stamp = {*size, *modified};
  entry.Summary.Rows = *rows;
  entry.Summary.SkippedLines = *skipped;
  entry.Summary.HotMinutes = {*hotOut, *hotIn};
  // The plausible ranges of the quantities, as the day-file reader takes them.
  if (!Figure(fields[5], -50, 100, entry.Summary.MaxWbgt[0]) || !Figure(fields[6], -50, 100, entry.Summary.MaxWbgt[1]) ||
      !Figure(fields[9], -50, 100, entry.Summary.MaxAirTemp))
    return std::nullopt;
  entry.Summarized = true;
  return entry;
}

std::map<long long, ShelfDay> LoadIndex(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a plain file of a sensible size; anything else is no index and the days are read.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxDayIndexBytes) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the text to what was really read, in case the file shrank after its size was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseDayIndex(text);
}

}  // namespace

DaySummary SummarizeDay(DayCount day, const DayFileContents& contents) {
  DaySummary summary;
  const std::vector<DayFileMinute> ordered = DayMinutesInOrder(day, contents.Minutes);
  // Both WBGT kinds are summarized, outdoor in slot 0 and indoor in slot 1, so switching the
  // setting needs no new read. The rows, skipped lines and air temperature come out the same in
  // both passes.
  for (const bool indoor : {false, true}) {
    HeatStressSettings settings;
    settings.UseIndoor = indoor;
    const DayReportFigures figures = ComputeDayReport(day, ordered, contents.SkippedLines, settings);
    summary.MaxWbgt[indoor ? 1 : 0] = figures.MaxWbgt;
    summary.HotMinutes[indoor ? 1 : 0] = figures.TotalHot;
    summary.Rows = figures.RecordedMinutes;
    summary.SkippedLines = figures.SkippedLines;
    summary.MaxAirTemp = figures.MaxAirTemp;
  }
  return summary;
}

// The level is worked out from the stored maximum with the settings passed in, so the index stays
// valid when those settings change.
std::optional<HeatLevel> HighestLevel(const DaySummary& summary, const HeatStressSettings& settings) {
  const std::optional<double> wbgt = summary.MaxWbgtFor(settings.UseIndoor);
  if (!wbgt) return std::nullopt;
  return LevelOf(*wbgt, settings);
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The raw tick count of the file clock; it is only compared for equality, never shown as a time.
  return FileStamp{size, static_cast<long long>(modified.time_since_epoch().count())};
}

// Any difference counts, not just a newer time, so a file replaced by an older copy is read again
// too.
bool IndexEntryCurrent(const FileStamp& entry, const FileStamp& file) { return entry == file; }

// The ten fields must keep the order and number that ParseEntry expects. Days without a summary
// are left out, so they are tried again next time.
std::string DayIndexText(const std::vector<ShelfDay>& days) {
  std::string text = std::string(kDayIndexHeader) + "\n";
  for (const ShelfDay& d : days) {
    if (!d.Summarized) continue;
    const DaySummary& s = d.Summary;
    text += FormatDateTime("yyyymmdd", d.Day) + ',' + std::to_string(d.Stamp.Size) + ',' +
            std::to_string(d.Stamp.Modified) + ',' + std::to_string(s.Rows) + ',' + std::to_string(s.SkippedLines) +
            ',' + Optional(s.MaxWbgt[0]) + ',' + Optional(s.MaxWbgt[1]) + ',' + std::to_string(s.HotMinutes[0]) +
            ',' + std::to_string(s.HotMinutes[1]) + ',' + Optional(s.MaxAirTemp) + '\n';
  }
  return text;
}

std::map<long long, ShelfDay> ParseDayIndex(std::string_view text) {
  std::map<long long, ShelfDay> entries;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // Another header means another layout, so the whole index is ignored and not just this line.
      if (line != kDayIndexHeader) return {};
      first = false;
      continue;
    }
    if (line.size() > kMaxIndexLine) continue;
    if (std::optional<ShelfDay> entry = ParseEntry(line)) {
      // Keyed by whole day, so of two lines for one day the later one wins.
      entries[static_cast<long long>(std::floor(entry->Day))] = std::move(*entry);
    }
  }
  return entries;
}

// Days come back oldest first, as listed. A day whose stamp cannot be taken is still listed, but
// without a summary.
ShelfUpdate UpdateShelf(const std::filesystem::path& recordFolder, const std::atomic<bool>* cancel) {
  ShelfUpdate update;
  const std::vector<RecordedDay> days = ListRecordedDays(recordFolder);
  const std::filesystem::path indexPath = recordFolder / kDayIndexFileName;
  const std::map<long long, ShelfDay> index = LoadIndex(indexPath);
  bool changed = false;
  update.Days.reserve(days.size());
  for (const RecordedDay& recorded : days) {
    // Cancelling returns before the index is written. Writing the partial list would drop the days
    // not yet reached from the index.
    if (cancel != nullptr && cancel->load()) {
      update.Cancelled = true;
      return update;
    }
    ShelfDay day;
    day.Day = recorded.Day;
    day.Path = recorded.Path;
    // The stamp is taken before the file is read: a row appended meanwhile makes the entry old
    // at once, and the next look reads the file again.
    const std::optional<FileStamp> stamp = StampOf(recorded.Path);
    const auto known = index.find(static_cast<long long>(std::floor(recorded.Day)));
    if (stamp && known != index.end() && IndexEntryCurrent(known->second.Stamp, *stamp)) {
      day.Stamp = *stamp;
      day.Summary = known->second.Summary;
      day.Summarized = true;
      ++update.DaysFromIndex;
    } else if (stamp) {
      day.Stamp = *stamp;
      day.Summary = SummarizeDay(recorded.Day, ReadDayFile(recorded.Path, recorded.Day));
      day.Summarized = true;
      ++update.DaysRead;
      changed = true;
    }
    update.Days.push_back(std::move(day));
  }
  // Days whose files are gone leave the index.
  if (index.size() != static_cast<std::size_t>(update.DaysFromIndex)) changed = true;
  // When no file was read and each entry was used, the index on disk is left untouched. With 30
  // entries and 29 reused, one is stale or its file is gone, so it is rewritten.
  if (changed) {
    try {
      ReplaceFileContents(indexPath, DayIndexText(update.Days));
    } catch (const std::exception& e) {
      // A failed write, as in a read-only folder, is only reported; the summaries in update are
      // complete all the same.
      update.IndexProblem = e.what();
    }
  }
  return update;
}

std::vector<ShelfMonth> GroupByMonth(const std::vector<ShelfDay>& days) {
  std::vector<ShelfDay> sorted = days;
  // Newest first, which also puts the days of a month side by side, so the loop need only compare
  // with the last month added.
  std::sort(sorted.begin(), sorted.end(), [](const ShelfDay& a, const ShelfDay& b) { return a.Day > b.Day; });
  std::vector<ShelfMonth> months;
  for (ShelfDay& day : sorted) {
    const DateTimeFields fields = DecodeDateTime(day.Day);
    if (months.empty() || months.back().Year != fields.Year || months.back().Month != fields.Month)
      months.push_back({fields.Year, fields.Month, {}});
    // The day can be moved out because sorted is a copy of the caller's list.
    months.back().Days.push_back(std::move(day));
  }
  return months;
}

ShelfGroups GroupShelf(const std::vector<ShelfDay>& days, DayCount latest) {
  ShelfGroups out;
  std::vector<ShelfDay> shelved;
  // Compared by whole day, so the day of latest itself counts as shelved whatever its time.
  for (const ShelfDay& day : days) (DayOf(day.Day) > DayOf(latest) ? out.Ahead : shelved).push_back(day);
  out.Months = GroupByMonth(shelved);
  std::sort(out.Ahead.begin(), out.Ahead.end(), [](const ShelfDay& a, const ShelfDay& b) { return a.Day > b.Day; });
  return out;
}

// Takes the last listed day that is not after latest, which is the newest one when the list runs
// oldest first. If all lie ahead, the first in the list is taken; an empty list gives -1.
DayCount FirstDayToOpen(const std::vector<DayCount>& days, DayCount latest) {
  DayCount chosen = -1;
  for (const DayCount day : days) {
    if (DayOf(day) <= DayOf(latest)) chosen = day;
  }
  if (chosen < 0 && !days.empty()) chosen = days.front();
  return chosen;
}

}  // namespace orb
