// The once-a-second chart rebuild with a full history (5 series x 599 points), off screen: the
// update alone, and the update with the repaint it causes. Every iteration pushes a new, varying
// sample first, as a second of collection does, so the lines keep moving through the window.
#include <benchmark/benchmark.h>

#include <QTest>
#include <filesystem>
#include <stdexcept>

#include "../tests/support/fake_prompts.h"
#include "../tests/support/fake_serial_port.h"
#include "common/clock.h"
#include "mainwindow/mainform.h"
#include "mainwindow/trend_plot.h"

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
    for (int i = 0; i < 1024; ++i) PushSample();
  }
  // One second of collection: new values, a push onto the history.
  void PushSample() {
    orb::MeasurementRecord& live = core->Measurements.LiveRecord;
    live.InternalTemp = 25.0f + static_cast<float>(pushes % 60) / 10.0f;
    live.GlobeTempRaw = 31.0f + static_cast<float>(pushes % 30) / 10.0f;
    live.WbgtOutdoor = 27.0f + static_cast<float>(pushes % 20) / 10.0f;
    live.WbgtIndoor = 26.0f + static_cast<float>(pushes % 25) / 10.0f;
    live.Humidity = 50.0f + static_cast<float>(pushes % 40) / 10.0f;
    // The core starts with every value missing; these five are measured now, or the chart stays empty.
    using R = orb::MeasurementRecord;
    for (float R::*field : {&R::InternalTemp, &R::GlobeTempRaw, &R::WbgtOutdoor, &R::WbgtIndoor, &R::Humidity}) {
      live.SetMissing(field, false);
    }
    ++pushes;
    clock.AdvanceSeconds(1);
    orb::PushHistory(core->Measurements, clock);
  }
  int pushes = 0;
  orb::test::FakeSerialPort port;
  orb::TestClock clock;
  orb::test::FakePrompts prompts;
  std::unique_ptr<orb::ProgramCore> core;
  std::filesystem::path folder;
  std::unique_ptr<orb::TMainForm> form;
};

void BM_UpdateCharts(benchmark::State& state) {
  Rig rig;  // each benchmark its own window, gone before the application object
  for (auto _ : state) {
    state.PauseTiming();
    rig.PushSample();
    state.ResumeTiming();
    rig.form->UpdateCharts();
  }
  state.counters["points"] = static_cast<double>(rig.form->RTCTemp->SeriesPoints(0).size() * 5);
}
BENCHMARK(BM_UpdateCharts)->Unit(benchmark::kMicrosecond);

// The update and the repaint of both charts that it causes, as the user sees it once a second.
void BM_UpdateChartsAndPaint(benchmark::State& state) {
  Rig rig;  // each benchmark its own window, gone before the application object
  for (auto _ : state) {
    state.PauseTiming();
    rig.PushSample();
    state.ResumeTiming();
    rig.form->UpdateCharts();
    rig.form->RTCTemp->repaint();
    rig.form->RTCHumid->repaint();
  }
}
BENCHMARK(BM_UpdateChartsAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
