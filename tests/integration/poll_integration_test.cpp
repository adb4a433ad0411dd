// The real program's poll cycle, on the real serial port class, over a pseudo-terminal served by
// the simulated sensor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <functional>

#include "common/clock.h"
#include "common/inifile.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainform.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// What the simulated sensor is told to answer, and what the record must then hold.
const std::vector<std::string> kPinned = {"--fixed", "M01=21.50", "--fixed", "M02=45.20", "--fixed", "M05=30.25",
                                          "--fixed", "M21=24.75", "--fixed", "M22=23.50", "--fixed", "M31=7.25",
                                          "--fixed", "M32=9.50",  "--fixed", "C52=812.9", "--fixed", "S00=3.00",
                                          "--fixed", "S01=1.05",  "--fixed", "S11=4",     "--fixed", "S13=0"};

bool AllPinned(const MeasurementRecord& r) {
  return r.AirTemp == 21.5f && r.Humidity == 45.2f && r.GlobeTemp == 30.25f && r.WbgtOutdoor == 24.75f &&
         r.WbgtIndoor == 23.5f && r.AbsHumidity == 7.25f && r.DewPoint == 9.5f && r.AdRate == 812 &&
         r.SensorModel == 3.0f && r.SensorVersion == 1.05f && r.SystemState == 4 && r.SoftwareState == 0;
}

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The simulated sensor on its terminal, and the program's main window configured to open it.
struct Rig {
  explicit Rig(const std::vector<std::string>& simOptions) : sim(ORB_SIM_PATH, simOptions) {
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
    core = std::make_unique<ProgramCore>(port, clock, prompts, folder.Path());
    form = std::make_unique<TMainForm>(*core, prompts);
  }

  // Runs the event loop until the condition holds or the (generous) deadline passes.
  bool RunUntil(const std::function<bool()>& done, int deadlineMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  const MeasurementRecord& Live() const { return core->Measurements.LiveRecord; }

  test::SimProcess sim;
  test::TempFolder folder;
  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  std::unique_ptr<ProgramCore> core;
  std::unique_ptr<TMainForm> form;
};

TEST(PollIntegrationTest, ThePollCycleFillsTheLiveRecordFromTheSimulatedSensor) {
  Rig rig(kPinned);
  QSignalSpy ticks(&rig.form->MainTimer, &QTimer::timeout);
  rig.form->BBStartClick();
  ASSERT_TRUE(rig.port.Connected()) << rig.port.ErrorText().toStdString();
  ticks.clear();

  // Counted in poll ticks rather than wall time, so a busy machine cannot make it flaky: one
  // round of the five groups is five ticks, and the last reply is decoded on the sixth.
  ASSERT_TRUE(rig.RunUntil([&] { return AllPinned(rig.Live()); }));
  EXPECT_LE(ticks.count(), 10) << "the pinned values should arrive within two seconds of polling";
  EXPECT_EQ(rig.Live().Measuring, 1);

  // Once a second the read-outs follow.
  EXPECT_TRUE(rig.RunUntil([&] { return rig.form->PAirTemp->text() == "21.5 ℃"; }));
  EXPECT_EQ(rig.form->StatusPanel1->text().toStdString(), "Sensor Model 3.00 | Ver. 1.05");

  rig.form->BBStopClick();
  EXPECT_FALSE(rig.port.Connected());
}

// Every fault the line can throw at the program at once: the poll goes on, bad replies change
// nothing, and each field only ever holds nothing yet or its true value.
TEST(PollIntegrationTest, FaultsOnTheLineNeverPutAWrongValueIntoTheRecord) {
  Rig rig(With(kPinned, {"--seed", "7", "--drop", "0.2", "--corrupt", "0.2", "--noise", "0.2", "--bad-verb", "0.1",
                         "--garbage-value", "0.3", "--shuffle", "0.5"}));
  rig.form->BBStartClick();
  ASSERT_TRUE(rig.port.Connected()) << rig.port.ErrorText().toStdString();

  auto zeroOr = [](float value, float truth) { return value == 0.0f || value == truth; };
  bool wrong = false;
  const bool filled = rig.RunUntil(
      [&] {
        const MeasurementRecord& live = rig.Live();
        wrong = wrong || !zeroOr(live.AirTemp, 21.5f) || !zeroOr(live.Humidity, 45.2f) ||
                !zeroOr(live.GlobeTemp, 30.25f) || !zeroOr(live.WbgtOutdoor, 24.75f) ||
                !zeroOr(live.SensorModel, 3.0f) || (live.AdRate != 0 && live.AdRate != 812) ||
                (live.SystemState != 0 && live.SystemState != 4);
        return AllPinned(live);
      },
      30000);
  EXPECT_FALSE(wrong);
  EXPECT_TRUE(filled);
  EXPECT_TRUE(rig.port.Connected()) << "bad replies never close the line";
  EXPECT_TRUE(rig.prompts.Messages.empty());
}

// The sensor's adapter is pulled out while the program polls: the port closes by itself and the
// poll stops, keeping the last values.
TEST(PollIntegrationTest, ALineThatHangsUpClosesThePortAndStopsThePoll) {
  Rig rig({"--hangup-after", "3", "--fixed", "M01=21.50"});
  rig.form->BBStartClick();
  ASSERT_TRUE(rig.port.Connected());

  EXPECT_TRUE(rig.RunUntil([&] { return !rig.port.Connected(); }));
  // One more tick sees the closed port.
  QSignalSpy ticks(&rig.form->MainTimer, &QTimer::timeout);
  ASSERT_TRUE(ticks.wait(2000));
  EXPECT_EQ(rig.Live().Measuring, 0);
  EXPECT_EQ(rig.Live().AirTemp, 21.5f) << "the last decoded value stays";
  EXPECT_EQ(rig.core->Cycle.PollEnabled, 1);
}

}  // namespace
}  // namespace orb
