// Opening the review window over 400 simulated day files (the simulator's --write-day days), cold
// (no index beside the records: every day is read for its mark) and warm (the index holds them):
// from making the window to the shelf marked and the newest day shown. The days are written once
// into a folder kept between runs (ORB_BENCH_SHELF_FOLDER, by default under the temporary folder).
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "orb-sim/sim_day_file.h"
#include "review/day_review.h"
#include "review/day_shelf.h"
#include "review/review_window.h"

namespace {

constexpr int kDays = 400;

// 2024-07-01 onwards: a summer, a winter and most of the next summer, hot and mild days mixed.
orb::DateTimeFields DayFields(int index) {
  return orb::DecodeDateTime(orb::EncodeDateTime({2024, 7, 1, 0, 0, 0, 0}) + index);
}

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    const char* chosen = std::getenv("ORB_BENCH_SHELF_FOLDER");
    const std::filesystem::path path =
        chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path() / "orb-bench-shelf-400";
    std::vector<int> missing;
    for (int i = 0; i < kDays; ++i) {
      const orb::DateTimeFields f = DayFields(i);
      const auto name = orb::FormatDateTime("yyyymmdd", orb::EncodeDateTime(f));
      if (!std::filesystem::exists(path / "Record" / ("RT_" + name + ".RCD"))) missing.push_back(i);
    }
    // Written as the simulator writes them, two at a time (each row is flushed to disk).
    auto write = [&](std::size_t from) {
      for (std::size_t k = from; k < missing.size(); k += 2) {
        const orb::DateTimeFields f = DayFields(missing[k]);
        orb::sim::DayFileRequest request;
        request.Year = f.Year;
        request.Month = f.Month;
        request.Day = f.Day;
        request.Seed = static_cast<std::uint64_t>(missing[k]) + 1;
        request.Scene = (missing[k] % 3 == 0) ? orb::sim::Scenario::Outdoor : orb::sim::Scenario::Hot;
        orb::sim::WriteSimulatedDay(path, request);
      }
    };
    std::thread other(write, 1);
    write(0);
    other.join();
    if (orb::ListRecordedDays(path / "Record").size() != kDays) throw std::runtime_error("the days are not all there");
    return path;
  }();
  return folder;
}

void WaitUntilOpen(const orb::TReviewForm& form) {
  while (form.DayLoading() || form.ShelfLoading())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void Open(benchmark::State& state, bool warm) {
  const std::filesystem::path record = Folder() / "Record";
  const std::filesystem::path index = record / orb::kDayIndexFileName;
  const orb::TestClock clock(orb::EncodeDateTime(DayFields(kDays)));
  const orb::HeatStressSettings settings;
  if (warm) orb::UpdateShelf(record);  // the index is there, as after any earlier opening
  int read = 0;
  int fromIndex = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      std::filesystem::remove(index);
      state.ResumeTiming();
    }
    orb::TReviewForm form(record, settings, "bench", clock);
    form.resize(1040, 560);
    form.show();
    WaitUntilOpen(form);
    read = form.LastShelfUpdate().DaysRead;
    fromIndex = form.LastShelfUpdate().DaysFromIndex;
    if (form.Figures().RecordedMinutes != 1440) state.SkipWithError("the newest day was not shown whole");
  }
  state.counters["days_read"] = read;
  state.counters["days_from_index"] = fromIndex;
}

void BM_OpenShelfCold(benchmark::State& state) { Open(state, false); }
BENCHMARK(BM_OpenShelfCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenShelfWarm(benchmark::State& state) { Open(state, true); }
BENCHMARK(BM_OpenShelfWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The shelf's update alone, with the index: listing, stamps, the index read.
void BM_UpdateShelfWarm(benchmark::State& state) {
  const std::filesystem::path record = Folder() / "Record";
  orb::UpdateShelf(record);
  for (auto _ : state) benchmark::DoNotOptimize(orb::UpdateShelf(record));
}
BENCHMARK(BM_UpdateShelfWarm)->Unit(benchmark::kMillisecond);

}  // namespace
