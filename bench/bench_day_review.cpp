// Looking back at a recorded day: parsing a whole day's long-layout minute file (1,440 rows), the
// report figures, drawing the day's chart off screen, and choosing a day in the review window
// (read, parse, figures, chart and repaint), side by side with the short layout.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "common/clock.h"
#include "mainwindow/trend_plot.h"
#include "monitor/day_file.h"
#include "orb-sim/sim_day_file.h"
#include "review/day_review.h"
#include "review/report_pdf.h"
#include "review/review_window.h"

namespace {

constexpr orb::DayCount kLongDay = 45874;   // 2025-08-05, long layout
constexpr orb::DayCount kShortDay = 45875;  // 2025-08-06, short layout

struct Days {
  Days() {
    folder = std::filesystem::temp_directory_path() / "orb-bench-day-review";
    std::filesystem::remove_all(folder);
    orb::sim::DayFileRequest request;
    request.LongLayout = true;
    longPath = orb::sim::WriteSimulatedDay(folder, request);
    request.LongLayout = false;
    request.Day = 6;
    shortPath = orb::sim::WriteSimulatedDay(folder, request);
    longBytes = Read(longPath);
    shortBytes = Read(shortPath);
    if (orb::ParseDayFile(longBytes).Minutes.size() != 1440) throw std::runtime_error("not a whole day");
  }
  ~Days() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path folder, longPath, shortPath;
  std::string longBytes, shortBytes;
};

Days& TheDays() {
  static Days days;
  return days;
}

void BM_ParseLongDay(benchmark::State& state) {
  const std::string& bytes = TheDays().longBytes;
  for (auto _ : state) benchmark::DoNotOptimize(orb::ParseDayFile(bytes, kLongDay));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseLongDay)->Unit(benchmark::kMillisecond);

void BM_ParseShortDay(benchmark::State& state) {
  const std::string& bytes = TheDays().shortBytes;
  for (auto _ : state) benchmark::DoNotOptimize(orb::ParseDayFile(bytes, kShortDay));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseShortDay)->Unit(benchmark::kMillisecond);

// From the disk: open, read and parse.
void BM_ReadLongDayFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orb::ReadDayFile(TheDays().longPath, kLongDay));
}
BENCHMARK(BM_ReadLongDayFile)->Unit(benchmark::kMillisecond);

void BM_ReportFigures(benchmark::State& state) {
  const orb::DayFileContents contents = orb::ParseDayFile(TheDays().longBytes, kLongDay);
  const orb::HeatStressSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(orb::ComputeDayReport(kLongDay, contents, settings));
}
BENCHMARK(BM_ReportFigures)->Unit(benchmark::kMillisecond);

// New points into the day chart and a full paint (axes and bands too) into a 900 x 400 image.
void BM_DrawDayChart(benchmark::State& state) {
  const auto ordered = orb::MinutesInOrder(orb::ParseDayFile(TheDays().longBytes, kLongDay).Minutes);
  orb::TrendPlot plot;
  plot.resize(900, 400);
  plot.AddSeries("WBGT", Qt::darkGreen, "C");
  plot.SetRange(kLongDay, kLongDay + 1);
  QImage image(900, 400, QImage::Format_RGB32);
  int flip = 0;
  for (auto _ : state) {
    // Alternating quantities change the value axis, so the cached background is painted again.
    plot.SetSeriesPoints(0, orb::DayChartPoints(ordered, (flip++ & 1) ? orb::MainQuantity::WbgtOutdoor
                                                                        : orb::MainQuantity::Humidity));
    plot.render(&image);
  }
}
BENCHMARK(BM_DrawDayChart)->Unit(benchmark::kMillisecond);

// What the report does for its curve: a fresh chart at print size.
void BM_RenderReportChart(benchmark::State& state) {
  const auto ordered = orb::MinutesInOrder(orb::ParseDayFile(TheDays().longBytes, kLongDay).Minutes);
  const orb::HeatStressSettings settings;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        orb::RenderDayChart(ordered, orb::MainQuantity::WbgtOutdoor, settings, kLongDay, 1417, 590, 22));
}
BENCHMARK(BM_RenderReportChart)->Unit(benchmark::kMillisecond);

// Choosing a day in the window, as a user does: read, parse, figures (on a worker), chart, repaint.
void BM_ChooseDayInWindow(benchmark::State& state) {
  TheDays();
  const orb::TestClock clock(kShortDay + 10);
  const orb::HeatStressSettings settings;
  orb::TReviewForm form(TheDays().folder / "Record", settings, "bench", clock);
  form.resize(900, 520);
  form.show();
  int flip = 0;
  while (form.DayLoading() || form.ShelfLoading())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  for (auto _ : state) {
    form.ChooseDay((flip++ & 1) ? kShortDay : kLongDay);
    // The day is read on a worker; the choice is done when it is on screen.
    while (form.DayLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    form.repaint();
  }
}
BENCHMARK(BM_ChooseDayInWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
