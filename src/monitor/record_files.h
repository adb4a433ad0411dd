#pragma once
// Day files in the Record folder beside the program: a row of per-minute statistics each minute
// (RT_yyyymmdd.RCD) and, while SecRec is on, a row of live values each second (RT_yyyymmdd.csv).
// CP932, CR LF after every line. Rows are appended, never rewritten: the bytes are those a
// whole-file rewrite would give, and a crash costs at most the row being written.
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "polling/measurement.h"

namespace orb {

class Clock;
class StatisticsAccumulator;

enum class RecordLayout { Short, Long };

// The two header lines of a minute record file in the given layout (UTF-8).
const std::array<std::string, 2>& MinuteHeaderPair(RecordLayout layout);
// The one header line of a second record file (UTF-8).
const std::string& SecondHeader();
// "yyyy/mm/dd hh:nn," then average, maximum and minimum of each quantity of the layout, each
// in general number text followed by a comma.
std::string MinuteRow(RecordLayout layout, DayCount time, const MeasurementRecord& average,
                      const MeasurementRecord& maximum, const MeasurementRecord& minimum);
// "yyyy/mm/dd hh:nn.ss," then seven live values as "%1.1f,".
std::string SecondRow(DayCount time, const MeasurementRecord& live);

// Appends the lines to a day file as a whole-file rewrite would leave it: headerIfNew first when
// the file does not exist (or is empty) and the lines do not already begin with it, CR LF first
// when the file does not end in a line break. The bytes go to the operating system in one write.
// A file that exists but cannot be opened for appending, or is not a plain file, is left as it
// is; a write that fails part-way is cut back, so that the file still ends in whole lines.
// Returns false when nothing could be written, with the system's reason in error.
bool AppendDayFileLines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                        const std::vector<std::string>& lines, std::string* error = nullptr);

// The same with lines (and header) already in CP932, for a writer that converted them itself.
bool AppendDayFileCp932Lines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                             const std::vector<std::string>& lines, std::string* error = nullptr);

// A day file that could not be written, and the system's reason.
struct RecordProblem {
  std::filesystem::path File;
  std::string Reason;
  friend bool operator==(const RecordProblem&, const RecordProblem&) = default;
};
// "記録できません: <file>: <reason>"
std::string RecordProblemText(const RecordProblem& problem);

// Rows for one day file that are waiting to be written, in order, with the header the file gets
// if they begin it.
struct WaitingLines {
  std::filesystem::path File;
  std::vector<std::string> HeaderIfNew;
  std::vector<std::string> Lines;
};

class Recorder {
 public:
  // maintenanceMode is the program's switch, read at every minute row.
  Recorder(const MeasurementStore& store, StatisticsAccumulator& statistics, const Clock& clock,
           const bool& maintenanceMode, std::filesystem::path programFolder);

  // The per-second recording switch, kept in BaseSetpoint.ini [Record] SecRec.
  bool SecRec = false;
  // Each minute's published statistics (the averages), whether or not its row could be written.
  std::function<void(DayCount minute, const MeasurementRecord& average)> OnMinuteStatistics;
  // Called when writes begin to fail (with the problem) and when they work again (nothing).
  std::function<void(const std::optional<RecordProblem>&)> OnProblemChanged;

  // Once a second: a sample into the statistics, a second row while SecRec is on, a minute row
  // when one is due.
  void RecordTick();
  void WriteMinuteRecord();
  void WriteSecondRecord();

  RecordLayout LastWrittenLayout() const { return lastLayout_; }
  // While the last minute or second row could not be written: which file, and why.
  const std::optional<RecordProblem>& Problem() const;
  // Rows that could not be written yet (a day file held open by another program, a full disk):
  // kept in order and written before any later row, as soon as their file takes them. At most
  // 86,400 rows of each kind wait (a day of second rows, sixty days of minute rows); older ones
  // then go first, counted in LostRows.
  std::size_t WaitingRows() const { return minuteWaiting_.size() + secondWaiting_.size(); }
  std::size_t LostRows() const { return lostRows_; }
  static constexpr std::size_t kMaxWaitingRows = 86400;
  std::filesystem::path RecordFolder() const { return folder_ / "Record"; }
  std::filesystem::path MinuteFilePath(DayCount day) const;
  std::filesystem::path SecondFilePath(DayCount day) const;

 private:
  // The system's reason when the folder can neither be found nor made.
  std::optional<std::string> EnsureRecordFolder() const;
  void Report(std::optional<RecordProblem>& slot, std::optional<RecordProblem> problem);
  // Writes the waiting rows in order until one fails; the problem slot says how it went.
  void WriteWaiting(std::deque<WaitingLines>& waiting, std::optional<RecordProblem>& slot,
                    const std::optional<std::string>& folderError);

  const MeasurementStore& store_;
  StatisticsAccumulator& statistics_;
  const Clock& clock_;
  const bool& maintenanceMode_;
  std::filesystem::path folder_;
  RecordLayout lastLayout_ = RecordLayout::Short;
  // The minute file whose last layout is known, and that layout (nothing: new, empty or unknown).
  std::filesystem::path layoutFile_;
  std::optional<RecordLayout> fileLayout_;
  std::optional<RecordProblem> minuteProblem_;
  std::optional<RecordProblem> secondProblem_;
  std::deque<WaitingLines> minuteWaiting_;
  std::deque<WaitingLines> secondWaiting_;
  std::size_t lostRows_ = 0;
};

}  // namespace orb
