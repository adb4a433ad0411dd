#pragma once
// The record shelf: every recorded day with the figures its mark needs (the highest WBGT of
// either index, the hot minutes counted with either, the highest air temperature), grouped by
// month. A day's figures are read from its minute record file once and kept in a small index
// file beside the records, so that a year of days opens at once; an entry is used only while
// its file has exactly the size and modification time it had when it was read, and is read
// again otherwise (a file that grew, was rewritten or replaced).
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "monitor/day_file.h"
#include "monitor/heat_stress.h"

namespace orb {

inline constexpr const char* kDayIndexFileName = "day_index.txt";
// The first line of the index; an index that does not start with it is not used.
inline constexpr const char* kDayIndexHeader = "ORB day index 1";
// A larger file is not an index of ours (ten years of days take about 300 KB).
inline constexpr std::uintmax_t kMaxDayIndexBytes = 4u << 20;

struct DaySummary {
  int Rows = 0;
  int SkippedLines = 0;
  // Index 0 outdoor, 1 indoor: the highest minute average and the hot minutes counted with it.
  std::array<std::optional<double>, 2> MaxWbgt{};
  std::array<int, 2> HotMinutes{};
  std::optional<double> MaxAirTemp;

  std::optional<double> MaxWbgtFor(bool useIndoor) const { return MaxWbgt[useIndoor ? 1 : 0]; }
  int HotMinutesFor(bool useIndoor) const { return HotMinutes[useIndoor ? 1 : 0]; }
  friend bool operator==(const DaySummary&, const DaySummary&) = default;
};

// The same figures as the day report (ComputeDayReport) gives for each index.
DaySummary SummarizeDay(DayCount day, const DayFileContents& contents);
// The level of the day's highest WBGT of the chosen index by the settings; none without one.
std::optional<HeatLevel> HighestLevel(const DaySummary& summary, const HeatStressSettings& settings);

struct FileStamp {
  std::uintmax_t Size = 0;
  long long Modified = 0;  // the file system's modification time in its own ticks
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// Nothing for a missing file or anything but a regular file.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);
// The rule for an index entry: it stands for the file only while the file's stamp is the one it
// was read with; a newer (or any other) modification time or size means the file is read again.
bool IndexEntryCurrent(const FileStamp& entry, const FileStamp& file);

struct ShelfDay {
  DayCount Day = 0;
  std::filesystem::path Path;
  FileStamp Stamp;
  DaySummary Summary;
  // False when the file could not be looked at (gone, not a regular file): no figures.
  bool Summarized = false;
};

// The index as text (UTF-8, LF): the header line, then a line per summarized day.
std::string DayIndexText(const std::vector<ShelfDay>& days);
// Entries by whole day number. Lines that are not a well-formed entry with plausible figures are
// left out (those days are read again); without the header line nothing is taken.
std::map<long long, ShelfDay> ParseDayIndex(std::string_view text);

struct ShelfUpdate {
  std::vector<ShelfDay> Days;  // oldest first
  int DaysRead = 0;            // read from their files this time
  int DaysFromIndex = 0;
  bool Cancelled = false;
  // Empty, or why the index could not be written (the shelf is whole all the same).
  std::string IndexProblem;
};

// Lists the days of the record folder, takes what the index holds for files that have not
// changed, reads the others, and writes the index again when anything changed. cancel, when
// set, is looked at between files: the update then ends early without writing.
ShelfUpdate UpdateShelf(const std::filesystem::path& recordFolder, const std::atomic<bool>* cancel = nullptr);

struct ShelfMonth {
  int Year = 0;
  int Month = 0;
  std::vector<ShelfDay> Days;  // newest first
};
// Newest month first.
std::vector<ShelfMonth> GroupByMonth(const std::vector<ShelfDay>& days);

// The shelf as the review shows it: the months of the days up to latest (tomorrow), newest
// first, and apart from them the days dated later, newest first. A file dated in 2099 (a clock set
// wrong, a file copied in) is listed, but never becomes the newest month or the day opened first.
struct ShelfGroups {
  std::vector<ShelfMonth> Months;
  std::vector<ShelfDay> Ahead;
};
ShelfGroups GroupShelf(const std::vector<ShelfDay>& days, DayCount latest);

// The day the review opens on: the newest day up to latest; the oldest of the later ones only
// when there is no other; -1 without days. days: oldest first.
DayCount FirstDayToOpen(const std::vector<DayCount>& days, DayCount latest);

}  // namespace orb
