// The once-a-second chart rebuild with a full history (5 series x 599 points), off screen, and the
// whole display refresh that includes it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineSeries>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "../tests/support/fake_prompts.h"
#include "../tests/support/fake_serial_port.h"
#include "common/clock.h"
#include "mainwindow/mainform.h"

namespace {

struct Rig {
  Rig() : clock(46371.5) {
    folder = std::filesystem::temp_directory_path() / "orb-bench-charts";
    std::filesystem::create_directories(folder);
    core = std::make_unique<orb::ProgramCore>(port, clock, prompts, folder);
    form = std::make_unique<orb::TMainForm>(*core, prompts);
    form->MainTimer.stop();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) throw std::runtime_error("window not exposed");
    for (int i = 0; i < 1024; ++i) {
      orb::MeasurementRecord& live = core->Measurements.LiveRecord;
      live.InternalTemp = 25.0f + static_cast<float>(i % 60) / 10.0f;
      live.GlobeTempRaw = 31.0f + static_cast<float>(i % 30) / 10.0f;
      live.WbgtOutdoor = 27.0f + static_cast<float>(i % 20) / 10.0f;
      live.WbgtIndoor = 26.0f + static_cast<float>(i % 25) / 10.0f;
      live.Humidity = 50.0f + static_cast<float>(i % 40) / 10.0f;
      clock.AdvanceSeconds(1);
      orb::PushHistory(core->Measurements, clock);
    }
  }
  orb::test::FakeSerialPort port;
  orb::TestClock clock;
  orb::test::FakePrompts prompts;
  std::unique_ptr<orb::ProgramCore> core;
  std::filesystem::path folder;
  std::unique_ptr<orb::TMainForm> form;
};

// Built after the application object and destroyed before it.
std::unique_ptr<Rig> theRig;

Rig& TheRig() {
  if (!theRig) theRig = std::make_unique<Rig>();
  return *theRig;
}

void BM_UpdateCharts(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    rig.clock.AdvanceSeconds(1);
    rig.form->UpdateCharts();
  }
  state.counters["points"] = static_cast<double>(rig.form->Series[0]->count() * 5);
}
BENCHMARK(BM_UpdateCharts)->Unit(benchmark::kMicrosecond);

// Including the repaint that the rebuild causes, as the user sees it once a second.
void BM_UpdateDisplayAndPaint(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    rig.clock.AdvanceSeconds(1);
    rig.form->UpdateDisplay();
    rig.form->repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_UpdateDisplayAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theRig.reset();
  return 0;
}
