// The month report of a busy month: 31 days of 1,440 minute rows from the simulator's weather model
// and a journal of 200 events each day. Every iteration reads the files afresh (nothing is kept
// between iterations): the figures alone, and the figures with the PDF written; beside them the
// day report of one of those days (read, figures, PDF with its curve). The "DroppedCaches" runs
// also empty the system's page cache before each iteration (outside the timing); they need root
// and ORB_BENCH_DROP_CACHES=1, since that slows everything else on the machine for a moment.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "orb-sim/sim_day_file.h"
#include "review/day_review.h"
#include "review/month_report.h"
#include "review/month_report_pdf.h"
#include "review/report_pdf.h"

namespace {

constexpr orb::YearMonth kMonth{2025, 8};
constexpr int kEventsADay = 200;

struct Month {
  Month() {
    folder = std::filesystem::temp_directory_path() / ("orb-bench-month-report-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    for (int day = 1; day <= orb::DaysInMonth(kMonth); ++day) {
      orb::sim::DayFileRequest request;
      request.Year = kMonth.Year;
      request.Month = kMonth.Month;
      request.Day = day;
      request.Seed = static_cast<std::uint64_t>(day);
      orb::sim::WriteSimulatedDay(folder, request);
      // Level changes mostly, an alarm now and then, notes of measures taken.
      const orb::DayCount start = orb::FirstDayOf(kMonth) + day - 1;
      std::string bytes = orb::Utf8ToCp932(orb::JournalHeader()) + "\r\n";
      for (int i = 0; i < kEventsADay; ++i) {
        orb::JournalEvent event;
        event.Time = start + (6 * 60 + i * 4) / 1440.0;
        event.Kind = std::string(i % 20 == 0   ? orb::journal_kind::kAlarmDanger
                                 : i % 9 == 0 ? orb::journal_kind::kNote
                                              : orb::journal_kind::kLevel);
        event.Text = i % 9 == 0 ? "散水と休憩 (15分)、水分補給を指示" : "レベル 警戒 → 厳重警戒";
        event.Value = "28.6";
        event.Source = std::string(orb::journal_source::kMainWindow);
        bytes += orb::Utf8ToCp932(orb::JournalLine(event)) + "\r\n";
      }
      std::ofstream(orb::JournalFilePath(folder / "Record", start), std::ios::binary) << bytes;
    }
    const orb::DayFileContents first = orb::ReadDayFile(folder / "Record" / "RT_20250801.RCD");
    if (first.Minutes.size() != 1440) throw std::runtime_error("not a whole day");
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Record")) bytes += entry.file_size();
    totalBytes = bytes;
  }
  ~Month() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path Record() const { return folder / "Record"; }
  QString Output(const char* name) const { return QString::fromStdString((folder / name).string()); }

  std::filesystem::path folder;
  std::uintmax_t totalBytes = 0;
};

Month& TheMonth() {
  static Month month;
  return month;
}

orb::DayCount Now() { return orb::FirstDayOf(kMonth) + 40; }  // the month is past

// Empties the page cache: false when this process may not (not root, or a container's /proc).
bool DropCaches() {
  ::sync();
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.flush();
  return static_cast<bool>(control);
}

bool DropWanted(benchmark::State& state) {
  const char* wanted = std::getenv("ORB_BENCH_DROP_CACHES");
  if (wanted == nullptr || std::string(wanted) != "1") {
    state.SkipWithError("run with ORB_BENCH_DROP_CACHES=1 as root to empty the page cache before each iteration");
    return false;
  }
  return true;
}

void MonthFigures(benchmark::State& state, bool drop) {
  Month& month = TheMonth();
  const orb::HeatStressSettings settings;
  for (auto _ : state) {
    if (drop) {
      state.PauseTiming();
      if (!DropCaches()) state.SkipWithError("cannot write /proc/sys/vm/drop_caches");
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(orb::ComputeMonthReport(month.Record(), kMonth, settings, Now()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * month.totalBytes));
}

void MonthPdf(benchmark::State& state, bool drop) {
  Month& month = TheMonth();
  orb::StationMonthReport station;
  station.Station = QStringLiteral("bench");
  const QString out = month.Output("month.pdf");
  for (auto _ : state) {
    if (drop) {
      state.PauseTiming();
      if (!DropCaches()) state.SkipWithError("cannot write /proc/sys/vm/drop_caches");
      state.ResumeTiming();
    }
    station.Report = orb::ComputeMonthReport(month.Record(), kMonth, station.Settings, Now());
    QString error;
    if (!orb::WriteMonthReportPdf(out, station, Now(), &error)) state.SkipWithError(error.toStdString().c_str());
  }
}

void DayPdf(benchmark::State& state, bool drop) {
  Month& month = TheMonth();
  const orb::HeatStressSettings settings;
  const orb::DayCount day = orb::FirstDayOf(kMonth) + 14;
  const std::filesystem::path file = month.Record() / "RT_20250815.RCD";
  const QString out = month.Output("day.pdf");
  for (auto _ : state) {
    if (drop) {
      state.PauseTiming();
      if (!DropCaches()) state.SkipWithError("cannot write /proc/sys/vm/drop_caches");
      state.ResumeTiming();
    }
    // As the review window does for a chosen day, then its report button.
    const orb::DayFileContents contents = orb::ReadDayFile(file, day);
    const auto ordered = orb::DayMinutesInOrder(day, contents.Minutes);
    const orb::DayReportFigures figures = orb::ComputeDayReport(day, ordered, contents.SkippedLines, settings);
    QString error;
    if (!orb::WriteDayReportPdf(out, QStringLiteral("bench"), figures, ordered, settings, &error))
      state.SkipWithError(error.toStdString().c_str());
  }
}

void BM_MonthReportFigures(benchmark::State& state) { MonthFigures(state, false); }
void BM_MonthReportPdf(benchmark::State& state) { MonthPdf(state, false); }
void BM_DayReportPdf(benchmark::State& state) { DayPdf(state, false); }
void BM_MonthReportFiguresDroppedCaches(benchmark::State& state) {
  if (DropWanted(state)) MonthFigures(state, true);
}
void BM_MonthReportPdfDroppedCaches(benchmark::State& state) {
  if (DropWanted(state)) MonthPdf(state, true);
}
void BM_DayReportPdfDroppedCaches(benchmark::State& state) {
  if (DropWanted(state)) DayPdf(state, true);
}

BENCHMARK(BM_MonthReportFigures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthReportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DayReportPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthReportFiguresDroppedCaches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_MonthReportPdfDroppedCaches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DayReportPdfDroppedCaches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
