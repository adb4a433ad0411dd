#include "monitor/record_files.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "common/ansifile.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "common/numtext.h"
#include "monitor/day_file.h"
#include "monitor/statistics.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orb {
namespace {

const std::array<std::string, 2> kShortHeader = {
    ",気温,,,湿度,,,黒球温度,,,WBGT(外),,,WBGT(内),,,絶対湿度,,,露点温度,,,",
    "時刻,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,",
};

const std::array<std::string, 2> kLongHeader = {
    ",気温,,,湿度,,,黒球温度,,,気温(SHT),,,湿度(SHT),,,WBGTo,,,WBGTi,,"
    ",絶対湿度,,,露点温度,,,湿球温度,,,気温（高精度）,,,黒球温度（生値）,,,気温用温度#1,,,気温用温度#2,,"
    ",黒球用温度#1,,,黒球用温度#2,,,黒球温度差,,,CPU使用率,,,電源電圧,,,AD変換回数,,,DA出力,,",
    "時刻,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,"
    "Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,"
    "Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min",
};

const std::string kSecondHeader = "時刻,気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度";

// Quantities of the short layout, as indices into kAccumulatedQuantities.
constexpr std::array<std::size_t, 7> kShortQuantities = {0, 1, 2, 5, 6, 7, 8};

// The seven live values of a second row, in row order.
constexpr std::array<float MeasurementRecord::*, 7> kSecondFields = {
    &MeasurementRecord::AirTemp,    &MeasurementRecord::Humidity,    &MeasurementRecord::GlobeTemp,
    &MeasurementRecord::WbgtOutdoor, &MeasurementRecord::WbgtIndoor, &MeasurementRecord::AbsHumidity,
    &MeasurementRecord::DewPoint,
};

// A quantity without a measurement leaves its field empty.
void AppendGeneral(std::string& row, const AccumulatedQuantity& q, const MeasurementRecord& record) {
  std::visit(
      [&](auto member) {
        if (record.Has(member)) row += FormatGeneral(static_cast<double>(record.*member));
      },
      q.Field);
  row += ',';
}

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

#ifdef _WIN32
// Why a day file did not open. A file that another program holds open (a spreadsheet keeps a CSV
// locked while it shows it) is said as such: the rows wait until it is closed.
std::string OpenReason() {
  if (_doserrno == ERROR_SHARING_VIOLATION || _doserrno == ERROR_LOCK_VIOLATION) {
    return "ほかのプログラム (Excel など) がこのファイルを開いています。閉じると、待っている行から書き込みます";
  }
  return Reason(errno);
}
#endif

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// The lines to write: the header first when the file begins here, unless the lines already
// begin with it.
std::vector<std::string> WithHeader(const std::vector<std::string>& headerIfNew, const std::vector<std::string>& lines) {
  if (lines.size() >= headerIfNew.size() && std::equal(headerIfNew.begin(), headerIfNew.end(), lines.begin()))
    return lines;
  std::vector<std::string> all = headerIfNew;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

#ifdef _WIN32

bool AppendBytes(bool encoded, const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                 const std::vector<std::string>& lines, std::string* error) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  if (ec) {
    SetError(error, ec.message());
    return false;
  }
  // An empty file counts as new, so that it gets its header (see the POSIX branch).
  const std::uintmax_t size = existed ? std::filesystem::file_size(path, ec) : 0;
  if (ec) {
    SetError(error, ec.message());
    return false;
  }
  const bool startsFile = size == 0;
  std::string prefix;
  if (!startsFile) {
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr) {
      SetError(error, OpenReason());
      return false;
    }
    if (std::fseek(in, -1, SEEK_END) == 0) {
      const int last = std::fgetc(in);
      if (last == '\r') prefix = "\n";
      else if (last != '\n' && last != EOF) prefix = "\r\n";
    }
    std::fclose(in);
  }
  const std::string joined = JoinLines(startsFile ? WithHeader(headerIfNew, lines) : lines);
  std::string bytes = prefix;
  if (encoded) bytes += joined;
  else bytes += Utf8ToCp932(joined);
  FILE* out = _wfopen(path.c_str(), L"ab");
  if (out == nullptr) {
    SetError(error, OpenReason());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (!(written && closed)) {
    SetError(error, Reason(written ? errno : writeError));
    // The file ends in whole rows again: what part of the row got out is cut back.
    if (!existed) std::filesystem::remove(path, ec);
    else std::filesystem::resize_file(path, size, ec);
    return false;
  }
  return true;
}

#else

// Writes everything or reports the error; how much got out is left in written.
bool WriteFully(int fd, const std::string& bytes, int& error) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AppendBytes(bool encoded, const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                 const std::vector<std::string>& lines, std::string* error) {
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a file that is not there is begun anew; any other failure leaves the file alone.
    if (errno != ENOENT) {
      SetError(error, Reason(errno));
      return false;
    }
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      SetError(error, Reason(errno));
      return false;
    }
    created = true;
  }
  std::string bytes;
  // An empty file counts as new: a crash between creating a day file and writing its first
  // lines must not leave it without its header for the rest of the day.
  bool startsFile = created;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetError(error, Reason(errno));
    ::close(fd);
    return false;
  }
  // Only a plain file takes rows: a FIFO or a device in its place would block or swallow them.
  if (!S_ISREG(st.st_mode)) {
    SetError(error, Reason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    ::close(fd);
    return false;
  }
  if (!created) {
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) {
      SetError(error, Reason(errno));
      ::close(fd);
      return false;
    }
    startsFile = st.st_size == 0;
    // A row must start a line of its own, as it would after a whole-file rewrite.
    if (last == '\r') bytes = "\n";
    else if (last != '\n') bytes = "\r\n";
  }
  try {
    const std::string joined = JoinLines(startsFile ? WithHeader(headerIfNew, lines) : lines);
    if (encoded) bytes += joined;
    else bytes += Utf8ToCp932(joined);
  } catch (const std::exception& e) {
    SetError(error, e.what());
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return false;
  }
  // One write: the row reaches the operating system at once, with no buffer of ours in between.
  int writeError = 0;
  const bool written = WriteFully(fd, bytes, writeError);
  if (!written) {
    SetError(error, Reason(writeError));
    // A full disk can take part of a row: cut it back, so that the file ends in whole rows.
    if (created) {
      ::unlink(path.c_str());
    } else if (::ftruncate(fd, st.st_size) != 0) {
      SetError(error, Reason(writeError) + "; " + Reason(errno));
    }
  }
  ::close(fd);
  return written;
}

#endif

}  // namespace

const std::array<std::string, 2>& MinuteHeaderPair(RecordLayout layout) {
  return layout == RecordLayout::Long ? kLongHeader : kShortHeader;
}

const std::string& SecondHeader() { return kSecondHeader; }

std::string MinuteRow(RecordLayout layout, DayCount time, const MeasurementRecord& average,
                      const MeasurementRecord& maximum, const MeasurementRecord& minimum) {
  std::string row = FormatDateTime("yyyy/mm/dd hh:nn", time);
  row += ',';
  auto add = [&](const AccumulatedQuantity& q) {
    AppendGeneral(row, q, average);
    AppendGeneral(row, q, maximum);
    AppendGeneral(row, q, minimum);
  };
  if (layout == RecordLayout::Long) {
    for (const AccumulatedQuantity& q : kAccumulatedQuantities) add(q);
  } else {
    for (std::size_t index : kShortQuantities) add(kAccumulatedQuantities[index]);
  }
  return row;
}

std::string SecondRow(DayCount time, const MeasurementRecord& live) {
  std::string row = FormatDateTime("yyyy/mm/dd hh:nn.ss", time);
  row += ',';
  for (float MeasurementRecord::*field : kSecondFields) {
    if (live.Has(field)) row += FormatFixed(static_cast<double>(live.*field), 1);
    row += ',';
  }
  return row;
}

bool AppendDayFileLines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                        const std::vector<std::string>& lines, std::string* error) {
  try {
    return AppendBytes(false, path, headerIfNew, lines, error);
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool AppendDayFileCp932Lines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                             const std::vector<std::string>& lines, std::string* error) {
  try {
    return AppendBytes(true, path, headerIfNew, lines, error);
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

Recorder::Recorder(const MeasurementStore& store, StatisticsAccumulator& statistics, const Clock& clock,
                   const bool& maintenanceMode, std::filesystem::path programFolder)
    : store_(store),
      statistics_(statistics),
      clock_(clock),
      maintenanceMode_(maintenanceMode),
      folder_(std::move(programFolder)) {}

std::filesystem::path Recorder::MinuteFilePath(DayCount day) const {
  return RecordFolder() / ("RT_" + FormatDateTime("yyyymmdd", day) + ".RCD");
}

std::filesystem::path Recorder::SecondFilePath(DayCount day) const {
  return RecordFolder() / ("RT_" + FormatDateTime("yyyymmdd", day) + ".csv");
}

std::optional<std::string> Recorder::EnsureRecordFolder() const {
  std::error_code ec;
  std::filesystem::create_directories(RecordFolder(), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

void Recorder::RecordTick() {
  statistics_.AccumulateSample();
  if (SecRec) WriteSecondRecord();
  if (statistics_.MinuteDue()) WriteMinuteRecord();
}

void Recorder::WriteMinuteRecord() {
  const std::optional<std::string> folderError = EnsureRecordFolder();
  if (!statistics_.ComputeMinuteStatistics()) return;
  if (OnMinuteStatistics) OnMinuteStatistics(clock_.Now(), statistics_.AverageRecord());
  const RecordLayout layout = maintenanceMode_ ? RecordLayout::Long : RecordLayout::Short;
  const std::filesystem::path path = MinuteFilePath(clock_.Now());
  // The layout the file itself ends in, read once before the first row goes into it: after a
  // restart the last rows may be long ones, and a short row must then bring its header pair.
  if (path != layoutFile_) {
    layoutFile_ = path;
    fileLayout_ = LastLayoutOfDayFile(path);
  }
  const std::array<std::string, 2>& header = MinuteHeaderPair(layout);
  std::vector<std::string> lines;
  if (fileLayout_ != layout) lines.assign(header.begin(), header.end());
  lines.push_back(MinuteRow(layout, clock_.Now(), statistics_.AverageRecord(), statistics_.MaximumRecord(),
                            statistics_.MinimumRecord()));
  // The file ends in this layout once the rows waiting before this one are written too.
  fileLayout_ = layout;
  minuteWaiting_.push_back({path, {header.begin(), header.end()}, std::move(lines)});
  WriteWaiting(minuteWaiting_, minuteProblem_, folderError);
  statistics_.ResetAccumulators();
  lastLayout_ = layout;
}

void Recorder::WriteSecondRecord() {
  const std::optional<std::string> folderError = EnsureRecordFolder();
  if (store_.LiveRecord.Measuring == 0) return;
  const std::filesystem::path path = SecondFilePath(clock_.Now());
  secondWaiting_.push_back({path, {SecondHeader()}, {SecondRow(clock_.Now(), store_.LiveRecord)}});
  WriteWaiting(secondWaiting_, secondProblem_, folderError);
}

void Recorder::WriteWaiting(std::deque<WaitingLines>& waiting, std::optional<RecordProblem>& slot,
                            const std::optional<std::string>& folderError) {
  while (waiting.size() > kMaxWaitingRows) {
    waiting.pop_front();
    ++lostRows_;
  }
  while (!waiting.empty()) {
    const WaitingLines& next = waiting.front();
    std::string error;
    if (!AppendDayFileLines(next.File, next.HeaderIfNew, next.Lines, &error)) {
      Report(slot, folderError ? RecordProblem{RecordFolder(), *folderError} : RecordProblem{next.File, error});
      return;
    }
    waiting.pop_front();
  }
  Report(slot, std::nullopt);
}

void Recorder::Report(std::optional<RecordProblem>& slot, std::optional<RecordProblem> problem) {
  const bool wasFailing = Problem().has_value();
  slot = std::move(problem);
  if (Problem().has_value() != wasFailing && OnProblemChanged) OnProblemChanged(Problem());
}

const std::optional<RecordProblem>& Recorder::Problem() const {
  return minuteProblem_ ? minuteProblem_ : secondProblem_;
}

std::string RecordProblemText(const RecordProblem& problem) {
  return "記録できません: " + PathToUtf8(problem.File) + ": " + problem.Reason;
}

}  // namespace orb
