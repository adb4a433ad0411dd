// The real program's poll cycle, on the real serial port class, over a pseudo-terminal served by
// the simulated sensor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>

#include "common/clock.h"
#include "common/inifile.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainform.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

bool AllPinned(const MeasurementRecord& r) {
  return r.AirTemp == 21.5f && r.Humidity == 45.2f && r.GlobeTemp == 30.25f && r.WbgtOutdoor == 24.75f &&
         r.WbgtIndoor == 23.5f && r.AbsHumidity == 7.25f && r.DewPoint == 9.5f && r.AdRate == 812 &&
         r.SensorModel == 3.0f && r.SensorVersion == 1.05f && r.SystemState == 4 && r.SoftwareState == 0;
}

TEST(PollIntegrationTest, ThePollCycleFillsTheLiveRecordFromTheSimulatedSensor) {
  test::SimProcess sim(ORB_SIM_PATH, {"--fixed", "M01=21.50", "--fixed", "M02=45.20", "--fixed", "M05=30.25",
                                      "--fixed", "M21=24.75", "--fixed", "M22=23.50", "--fixed", "M31=7.25",
                                      "--fixed", "M32=9.50", "--fixed", "C52=812.9", "--fixed", "S00=3.00",
                                      "--fixed", "S01=1.05", "--fixed", "S11=4", "--fixed", "S13=0"});
  test::TempFolder folder;
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());

  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  ProgramState state;
  TMainForm form(port, clock, prompts, state, folder.Path());
  QSignalSpy ticks(&form.MainTimer, &QTimer::timeout);
  form.BBStartClick();
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();
  ticks.clear();

  // Counted in poll ticks rather than wall time, so a busy machine cannot make it flaky: one
  // round of the five groups is five ticks, and the last reply is decoded on the sixth.
  QElapsedTimer deadline;
  deadline.start();
  while (!AllPinned(state.Measurements.LiveRecord) && deadline.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_TRUE(AllPinned(state.Measurements.LiveRecord));
  EXPECT_LE(ticks.count(), 10) << "the pinned values should arrive within two seconds of polling";
  EXPECT_EQ(state.Measurements.LiveRecord.Measuring, 1);

  // Once a second the read-outs follow.
  while (form.PAirTemp->text() != "21.5 ℃" && deadline.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(form.PAirTemp->text().toStdString(), "21.5 ℃");
  EXPECT_EQ(form.StatusPanel1->text().toStdString(), "Sensor Model 3.00 | Ver. 1.05");

  form.BBStopClick();
  EXPECT_FALSE(port.Connected());
}

// Every fault the line can throw at the program at once: the poll goes on, bad replies change
// nothing, and each field only ever holds nothing yet or its true value.
TEST(PollIntegrationTest, FaultsOnTheLineNeverPutAWrongValueIntoTheRecord) {
  test::SimProcess sim(ORB_SIM_PATH, {"--seed", "7", "--drop", "0.2", "--corrupt", "0.2", "--noise", "0.2",
                                      "--bad-verb", "0.1", "--garbage-value", "0.3", "--shuffle", "0.5",
                                      "--fixed", "M01=21.50", "--fixed", "M02=45.20", "--fixed", "M05=30.25",
                                      "--fixed", "M21=24.75", "--fixed", "M22=23.50", "--fixed", "M31=7.25",
                                      "--fixed", "M32=9.50", "--fixed", "C52=812.9", "--fixed", "S00=3.00",
                                      "--fixed", "S01=1.05", "--fixed", "S11=4", "--fixed", "S13=0"});
  test::TempFolder folder;
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());

  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  ProgramState state;
  TMainForm form(port, clock, prompts, state, folder.Path());
  form.BBStartClick();
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();

  const MeasurementRecord& live = state.Measurements.LiveRecord;
  auto zeroOr = [](float value, float truth) { return value == 0.0f || value == truth; };
  QElapsedTimer deadline;
  deadline.start();
  bool wrong = false;
  while (!AllPinned(live) && deadline.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    wrong = wrong || !zeroOr(live.AirTemp, 21.5f) || !zeroOr(live.Humidity, 45.2f) ||
            !zeroOr(live.GlobeTemp, 30.25f) || !zeroOr(live.WbgtOutdoor, 24.75f) ||
            !zeroOr(live.SensorModel, 3.0f) || (live.AdRate != 0 && live.AdRate != 812) ||
            (live.SystemState != 0 && live.SystemState != 4);
  }
  EXPECT_FALSE(wrong);
  EXPECT_TRUE(AllPinned(live));
  EXPECT_TRUE(port.Connected()) << "bad replies never close the line";
  EXPECT_TRUE(prompts.Messages.empty());
}

// The sensor's adapter is pulled out while the program polls: the port closes by itself and the
// poll stops, keeping the last values.
TEST(PollIntegrationTest, ALineThatHangsUpClosesThePortAndStopsThePoll) {
  test::SimProcess sim(ORB_SIM_PATH, {"--hangup-after", "3", "--fixed", "M01=21.50"});
  test::TempFolder folder;
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());

  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  ProgramState state;
  TMainForm form(port, clock, prompts, state, folder.Path());
  form.BBStartClick();
  ASSERT_TRUE(port.Connected());

  QElapsedTimer deadline;
  deadline.start();
  while (port.Connected() && deadline.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(port.Connected());
  // One more tick sees the closed port.
  QSignalSpy ticks(&form.MainTimer, &QTimer::timeout);
  ASSERT_TRUE(ticks.wait(2000));
  EXPECT_EQ(state.Measurements.LiveRecord.Measuring, 0);
  EXPECT_EQ(state.Measurements.LiveRecord.AirTemp, 21.5f) << "the last decoded value stays";
  EXPECT_EQ(form.Cycle().PollEnabled, 1);
}

}  // namespace
}  // namespace orb
