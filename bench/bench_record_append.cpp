// One second row into the day's second record file: appended to a file that already holds a
// whole day (86,399 rows) against one that holds only its header, and the whole-file rewrite
// (read every line, add the row, write every line back) on the full day for comparison. The
// file is cut back to its starting size between iterations, outside the timing.
// Beside them, a day journal line (DayJournal::Add: stamped, made safe for the code page and
// appended to the day's EV file) against a minute row through the recorder's append
// (AppendDayFileLines on the day's RT file), each into a file that already holds a busy day.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/clock.h"
#include "monitor/day_journal.h"
#include "monitor/record_files.h"
#include "monitor/statistics.h"

namespace {

constexpr int kDayRows = 86399;

struct Station {
  explicit Station(int rows)
      : folder(std::filesystem::temp_directory_path() / ("orb-bench-record-" + std::to_string(::getpid()))),
        clock(orb::EncodeDateTime({2026, 7, 1, 23, 59, 59, 0})) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Record");
    store.LiveRecord.Measuring = 1;
    store.LiveRecord.AirTemp = 31.4f;
    store.LiveRecord.Humidity = 62.5f;
    recorder.SecRec = true;
    file = recorder.SecondFilePath(clock.Now());
    // A day's worth of rows as the recorder writes them, in one go.
    std::string bytes = orb::Utf8ToCp932(orb::SecondHeader() + "\r\n");
    orb::TestClock at(orb::EncodeDateTime({2026, 7, 1, 0, 0, 0, 0}));
    for (int i = 0; i < rows; ++i) {
      bytes += orb::SecondRow(at.Now(), store.LiveRecord) + "\r\n";
      at.AdvanceSeconds(1);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    size = std::filesystem::file_size(file);
  }
  ~Station() { std::filesystem::remove_all(folder); }
  void CutBack() const { std::filesystem::resize_file(file, size); }

  std::filesystem::path folder;
  orb::MeasurementStore store;
  orb::TestClock clock;
  bool maintenance = false;
  orb::StatisticsAccumulator statistics{store, clock};
  orb::Recorder recorder{store, statistics, clock, maintenance, folder};
  std::filesystem::path file;
  std::uintmax_t size = 0;
};

void AppendRow(benchmark::State& state, int rows) {
  Station station(rows);
  for (auto _ : state) {
    station.recorder.WriteSecondRecord();
    state.PauseTiming();
    station.CutBack();
    state.ResumeTiming();
  }
}

void BM_AppendToEmptyDayFile(benchmark::State& state) { AppendRow(state, 0); }
void BM_AppendToFullDayFile(benchmark::State& state) { AppendRow(state, kDayRows); }

// The read-everything, write-everything way, without even the code-page conversion of each
// line that it would also need.
void BM_RewriteFullDayFile(benchmark::State& state) {
  Station station(kDayRows);
  const std::string row = orb::SecondRow(station.clock.Now(), station.store.LiveRecord);
  for (auto _ : state) {
    std::ifstream in(station.file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::vector<std::string> lines;
    for (std::size_t start = 0, at; (at = content.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lines.emplace_back(content, start, at - start);
    }
    lines.push_back(row);
    std::string out;
    out.reserve(content.size() + row.size() + 2);
    for (const std::string& line : lines) out.append(line).append("\r\n");
    std::ofstream(station.file, std::ios::binary | std::ios::trunc) << out;
    state.PauseTiming();
    station.CutBack();
    state.ResumeTiming();
  }
}

// A day's journal of 200 events and a day's 1,440 minute rows, each in its own file.
struct JournalAndMinutes {
  JournalAndMinutes()
      : folder(std::filesystem::temp_directory_path() / ("orb-bench-journal-" + std::to_string(::getpid()))),
        clock(orb::EncodeDateTime({2026, 7, 1, 14, 30, 0, 0})),
        journal(clock, folder / "Record") {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Record");
    journalFile = orb::JournalFilePath(folder / "Record", clock.Now());
    for (int i = 0; i < 200; ++i) journal.Add(Event());
    journalSize = std::filesystem::file_size(journalFile);

    avg.AirTemp = 31.4f;
    avg.Humidity = 62.5f;
    avg.WbgtOutdoor = 28.6f;
    minuteFile = folder / "Record" / "RT_20260701.RCD";
    const auto& pair = orb::MinuteHeaderPair(orb::RecordLayout::Short);
    header = {pair[0], pair[1]};
    std::vector<std::string> rows;
    for (int m = 0; m < 1440; ++m)
      rows.push_back(orb::MinuteRow(orb::RecordLayout::Short, clock.Now() - 0.5 + m / 1440.0, avg, avg, avg));
    orb::AppendDayFileLines(minuteFile, header, rows);
    row = rows.back();
    minuteSize = std::filesystem::file_size(minuteFile);
  }
  ~JournalAndMinutes() { std::filesystem::remove_all(folder); }

  // A level change, as the core writes one a minute at most.
  orb::JournalEvent Event() const {
    orb::JournalEvent event;
    event.Kind = std::string(orb::journal_kind::kLevel);
    event.Text = "レベル 警戒 → 厳重警戒";
    event.Value = "28.6";
    event.Source = std::string(orb::journal_source::kMainWindow);
    return event;
  }

  std::filesystem::path folder;
  orb::TestClock clock;
  orb::MeasurementRecord avg;
  orb::DayJournal journal;
  std::filesystem::path journalFile, minuteFile;
  std::uintmax_t journalSize = 0, minuteSize = 0;
  std::vector<std::string> header;
  std::string row;
};

void BM_JournalLineAdded(benchmark::State& state) {
  JournalAndMinutes files;
  const orb::JournalEvent event = files.Event();
  for (auto _ : state) {
    files.journal.Add(event);
    state.PauseTiming();
    std::filesystem::resize_file(files.journalFile, files.journalSize);
    state.ResumeTiming();
  }
  if (files.journal.Problem()) state.SkipWithError(files.journal.Problem()->Reason.c_str());
}

// What the recorder does for a minute row, as the journal's benchmark does for a line: the row made
// from the minute's statistics, its day file named, the row appended.
void BM_MinuteRowAppended(benchmark::State& state) {
  JournalAndMinutes files;
  for (auto _ : state) {
    const std::vector<std::string> lines{
        orb::MinuteRow(orb::RecordLayout::Short, files.clock.Now(), files.avg, files.avg, files.avg)};
    const std::filesystem::path file =
        files.folder / "Record" / ("RT_" + orb::FormatDateTime("yyyymmdd", files.clock.Now()) + ".RCD");
    if (!orb::AppendDayFileLines(file, files.header, lines)) state.SkipWithError("not appended");
    state.PauseTiming();
    std::filesystem::resize_file(files.minuteFile, files.minuteSize);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_JournalLineAdded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinuteRowAppended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendToEmptyDayFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendToFullDayFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteFullDayFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
