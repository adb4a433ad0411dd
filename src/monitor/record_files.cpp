#include "monitor/record_files.h"

#include <exception>
#include <system_error>

#include "common/ansifile.h"
#include "common/clock.h"
#include "common/numtext.h"
#include "monitor/statistics.h"

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void AppendGeneral(std::string& row, const AccumulatedQuantity& q, const MeasurementRecord& record) {
  std::visit([&](auto member) { row += FormatGeneral(static_cast<double>(record.*member)); }, q.Field);
  row += ',';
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

bool AppendBytes(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                 const std::vector<std::string>& lines) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  if (ec) return false;
  // An empty file counts as new, so that it gets its header (see the POSIX branch).
  const bool startsFile = !existed || std::filesystem::file_size(path, ec) == 0;
  std::string prefix;
  if (!startsFile) {
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr) return false;
    if (std::fseek(in, -1, SEEK_END) == 0) {
      const int last = std::fgetc(in);
      if (last == '\r') prefix = "\n";
      else if (last != '\n' && last != EOF) prefix = "\r\n";
    }
    std::fclose(in);
  }
  std::vector<std::string> all;
  if (startsFile) all = headerIfNew;
  all.insert(all.end(), lines.begin(), lines.end());
  const std::string bytes = prefix + Utf8ToCp932(JoinLines(all));
  FILE* out = _wfopen(path.c_str(), L"ab");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const bool closed = std::fclose(out) == 0;
  if (!existed && !written) std::filesystem::remove(path, ec);
  return written && closed;
}

#else

bool WriteFully(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AppendBytes(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                 const std::vector<std::string>& lines) {
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that is not there is begun anew; any other failure leaves the file alone.
    if (errno != ENOENT) return false;
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    created = true;
  }
  std::string bytes;
  // An empty file counts as new: a crash between creating a day file and writing its first
  // lines must not leave it without its header for the rest of the day.
  bool startsFile = created;
  if (!created) {
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)) {
      ::close(fd);
      return false;
    }
    startsFile = st.st_size == 0;
    // A row must start a line of its own, as it would after a whole-file rewrite.
    if (last == '\r') bytes = "\n";
    else if (last != '\n') bytes = "\r\n";
  }
  try {
    if (startsFile) {
      std::vector<std::string> all = headerIfNew;
      all.insert(all.end(), lines.begin(), lines.end());
      bytes += Utf8ToCp932(JoinLines(all));
    } else {
      bytes += Utf8ToCp932(JoinLines(lines));
    }
  } catch (const std::exception&) {
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return false;
  }
  // One write: the row reaches the operating system at once, with no buffer of ours in between.
  const bool written = WriteFully(fd, bytes);
  ::close(fd);
  if (created && !written) ::unlink(path.c_str());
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
    row += FormatFixed(static_cast<double>(live.*field), 1);
    row += ',';
  }
  return row;
}

bool AppendDayFileLines(const std::filesystem::path& path, const std::vector<std::string>& headerIfNew,
                        const std::vector<std::string>& lines) {
  try {
    return AppendBytes(path, headerIfNew, lines);
  } catch (const std::exception&) {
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

void Recorder::EnsureRecordFolder() const {
  std::error_code ignored;  // a folder that cannot be made fails the write after it, also ignored
  std::filesystem::create_directories(RecordFolder(), ignored);
}

void Recorder::RecordTick() {
  statistics_.AccumulateSample();
  if (SecRec) WriteSecondRecord();
  if (statistics_.MinuteDue()) WriteMinuteRecord();
}

void Recorder::WriteMinuteRecord() {
  EnsureRecordFolder();
  if (!statistics_.ComputeMinuteStatistics()) return;
  if (OnMinuteStatistics) OnMinuteStatistics(clock_.Now(), statistics_.AverageRecord());
  const RecordLayout layout = maintenanceMode_ ? RecordLayout::Long : RecordLayout::Short;
  const std::filesystem::path path = MinuteFilePath(clock_.Now());
  const std::array<std::string, 2>& header = MinuteHeaderPair(layout);
  std::vector<std::string> lines;
  if (layout != lastLayout_) lines.assign(header.begin(), header.end());
  lines.push_back(MinuteRow(layout, clock_.Now(), statistics_.AverageRecord(), statistics_.MaximumRecord(),
                            statistics_.MinimumRecord()));
  // A row that cannot be written is lost; the minute is over all the same.
  AppendDayFileLines(path, {header.begin(), header.end()}, lines);
  statistics_.ResetAccumulators();
  lastLayout_ = layout;
}

void Recorder::WriteSecondRecord() {
  EnsureRecordFolder();
  if (store_.LiveRecord.Measuring == 0) return;
  const std::filesystem::path path = SecondFilePath(clock_.Now());
  AppendDayFileLines(path, {SecondHeader()}, {SecondRow(clock_.Now(), store_.LiveRecord)});
}

}  // namespace orb
