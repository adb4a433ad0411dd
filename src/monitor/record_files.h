#pragma once
// Day files in the Record folder beside the program: a row of per-minute statistics each minute
// (RT_yyyymmdd.RCD) and, while SecRec is on, a row of live values each second (RT_yyyymmdd.csv).
// CP932, CR LF after every line. Rows are appended, never rewritten: the bytes are those a
// whole-file rewrite would give, and a crash costs at most the row being written.
#include <array>
#include <filesystem>
#include <functional>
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
// the file does not exist (or is empty), CR LF first when the file does not end in a line break. The bytes go
// to the operating system in one write. A file that exists but cannot be opened for appending is
// left as it is. Returns false when nothing could be written.
bool AppendDayFileLines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                        const std::vector<std::string>& lines);

class Recorder {
 public:
  // maintenanceMode is the program's switch, read at every minute row.
  Recorder(const MeasurementStore& store, StatisticsAccumulator& statistics, const Clock& clock,
           const bool& maintenanceMode, std::filesystem::path programFolder);

  // The per-second recording switch, kept in BaseSetpoint.ini [Record] SecRec.
  bool SecRec = false;
  // Each minute's published statistics (the averages), whether or not its row could be written.
  std::function<void(DayCount minute, const MeasurementRecord& average)> OnMinuteStatistics;

  // Once a second: a sample into the statistics, a second row while SecRec is on, a minute row
  // when one is due.
  void RecordTick();
  void WriteMinuteRecord();
  void WriteSecondRecord();

  RecordLayout LastWrittenLayout() const { return lastLayout_; }
  std::filesystem::path RecordFolder() const { return folder_ / "Record"; }
  std::filesystem::path MinuteFilePath(DayCount day) const;
  std::filesystem::path SecondFilePath(DayCount day) const;

 private:
  void EnsureRecordFolder() const;

  const MeasurementStore& store_;
  StatisticsAccumulator& statistics_;
  const Clock& clock_;
  const bool& maintenanceMode_;
  std::filesystem::path folder_;
  RecordLayout lastLayout_ = RecordLayout::Short;
};

}  // namespace orb
