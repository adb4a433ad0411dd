// The whole recording chain with no window at all: the program core polls the simulated sensor
// over a pseudo-terminal on the real serial port class, with a clock the test moves, and the
// day files hold what the sensor said.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "link/qt_serial_port.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

const std::vector<std::string> kPinned = {"--fixed", "M01=21.50", "--fixed", "M02=45.20", "--fixed", "M05=30.25",
                                          "--fixed", "M21=24.75", "--fixed", "M22=23.50", "--fixed", "M31=7.25",
                                          "--fixed", "M32=9.50"};

bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

TEST(RecordChainTest, AMinuteOfPollingTheSensorEndsAsARowInTheDayFile) {
  test::SimProcess sim(ORB_SIM_PATH, kPinned);
  test::TempFolder folder;
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
  QtSerialPort port;
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 59, 0, 0}));
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
  core.Records.SecRec = true;

  // What the start button does.
  core.Link.LoadPortSettings();
  core.Link.OpenLink();
  core.Cycle.PollEnabled = 1;
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();

  // The 200 ms timer and the one-second timer, driven by hand on the test's clock: through
  // 10:00:08, so that the 09:59 and the 10:00 minute rows are both due. Each tick waits for its
  // reply, so a slow machine makes the test slower, never different.
  for (int tick = 0; tick < 5 * 68; ++tick) {
    core.Cycle.MainTimerTimer();
    RunUntil([&] { return core.Transactions.ReplyReceived == 1; }, 3000);
    clock.AdvanceSeconds(0.2);
    if (tick % 5 == 4) core.SecondTick();
  }
  core.Link.CloseLink();

  // The 10:00 row covers 09:59:07 to 10:00:06, when every pinned value had long arrived.
  const std::string minute = folder.Read("Record/RT_20260701.RCD");
  const std::string lastRow =
      "2026/07/01 10:00,21.5,21.5,21.5,45.2000007629395,45.2000007629395,45.2000007629395,30.25,30.25,30.25,"
      "24.75,24.75,24.75,23.5,23.5,23.5,7.25,7.25,7.25,9.5,9.5,9.5,\r\n";
  ASSERT_GE(minute.size(), lastRow.size());
  EXPECT_EQ(minute.substr(minute.size() - lastRow.size()), lastRow);
  EXPECT_EQ(std::count(minute.begin(), minute.end(), '\n'), 4) << "the header pair and two rows:\n" << minute;

  // A second row a second, the halves rounded away from zero.
  const std::string second = folder.Read("Record/RT_20260701.csv");
  const std::string tenOClock = "2026/07/01 10:00.00,21.5,45.2,30.3,24.8,23.5,7.3,9.5,\r\n";
  EXPECT_NE(second.find(tenOClock), std::string::npos) << second.substr(0, 400);
  // The first second is not a measurement yet (not every group has been heard): 67 rows, and
  // no zero that the sensor never sent in either file.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1 + 67);
  for (const std::string& file : {minute, second}) {
    for (const std::string zero : {",0,", ",0.0,"}) EXPECT_EQ(file.find(zero), std::string::npos) << file;
  }
  EXPECT_TRUE(prompts.Messages.empty());
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial port's events, and nothing that draws
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
