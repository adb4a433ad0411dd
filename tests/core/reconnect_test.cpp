// The link comes back by itself while collection is wanted: the program core over a fake port
// and a clock the test moves, no window.
#include <gtest/gtest.h>

#include <vector>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Drives the program core through lost ports, refused opens, deliberate stops and a changed port
// set-up, and checks when it asks a fake port to open. A test sets the fake port's flags, then
// RunSeconds moves the clock and calls the core's timer by hand, so no test waits in real time.
// Retries show up as a rising OpenCalls, and logged lines reach the events vector through a
// callback. Flags have to be set before the ticks they should affect, since the core acts on them
// only when it is called.
class ReconnectTest : public ::testing::Test {
 protected:
  ReconnectTest() : clock(EncodeDateTime({2026, 7, 1, 9, 0, 0, 0})) {
    // The core member is already built when this body runs, so the saved port name has to be
    // picked up after construction; the messages with ttyUSB0 show that it is.
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", "ttyUSB0");
    core.Link.OnEventLog = [this](const std::string& line) { events.push_back(line); };
  }

  // Runs the 200 ms tick for the given seconds and returns the seconds (from now) at which the
  // port was asked to open.
  std::vector<double> RunSeconds(double seconds) {
    std::vector<double> attempts;
    // Adding 0.5 rounds to the nearest whole tick, so a product that lands just under a whole
    // number loses no tick: 3.2 s gives 16 ticks.
    for (int tick = 1; tick <= static_cast<int>(seconds * 5 + 0.5); ++tick) {
      clock.AdvanceSeconds(0.2);
      const int before = port.OpenCalls;
      core.MainTimerTimer();
      // Times count from the start of this call, not of the test. Several opens within one tick
      // would give one entry.
      if (port.OpenCalls != before) attempts.push_back(tick * 0.2);
    }
    return attempts;
  }

  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  // Declared after the folder, port, clock and prompts because it is built from them, and members
  // are initialised in declaration order.
  ProgramCore core{port, clock, prompts, folder.Path()};
  std::vector<std::string> events;
};

TEST_F(ReconnectTest, ALostPortIsTriedAfterOneTwoFourEightThenEveryTenSeconds) {
  core.StartCollection();
  ASSERT_TRUE(port.Connected());
  port.ErrorText = "Input/output error";
  port.RefuseOpen = true;
  port.Lose();
  const std::vector<double> attempts = RunSeconds(60);
  std::vector<double> gaps;
  double previous = 0;
  for (double at : attempts) {
    // The first gap is measured from the loss itself. Tries at 1.2, 3.2, 7.2, 15.2, 25.2 and 35.2
    // s give gaps of 1.2, 2, 4, 8, 10 and 10.
    gaps.push_back(at - previous);
    previous = at;
  }
  // The loss is noticed on the first tick, 0.2 s in.
  ASSERT_GE(gaps.size(), 6u);
  // One tick to notice the loss plus the first wait of 1 s.
  EXPECT_NEAR(gaps[0], 1.2, 1e-9);
  const std::vector<double> expected = {2, 4, 8, 10, 10};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(gaps[i + 1], expected[i], 1e-9) << "gap " << i + 1;
  ASSERT_EQ(events.size(), 1u) << "the loss once, no line per failed attempt";
  EXPECT_EQ(events[0], "接続が切れました (ttyUSB0): Input/output error");
  EXPECT_EQ(core.Reconnect.StatusText(), "再接続待ち ttyUSB0");
}

TEST_F(ReconnectTest, APortThatOpensOnTheThirdTryResumesPollingWithoutAClick) {
  core.StartCollection();
  port.RefuseOpen = true;
  port.Lose();
  RunSeconds(1.2 + 2);  // two failed tries
  EXPECT_EQ(port.OpenCalls, 3) << "the start and two tries";
  EXPECT_FALSE(port.Connected());
  port.RefuseOpen = false;
  // Emptied so that bytes sent before the loss cannot satisfy the check for a resumed poll.
  port.Written.clear();
  // The third try is due 4 s after the second one, at 7.2 s from the loss, which is the last tick
  // of this run.
  RunSeconds(4);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenCalls, 4);
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_FALSE(port.Written.empty()) << "the poll goes on by itself";
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "再接続しました (ttyUSB0)");
  EXPECT_EQ(core.Reconnect.StatusText(), "");
  EXPECT_EQ(port.OpenedWith.Port, "ttyUSB0") << "the same port, the saved settings";
}

TEST_F(ReconnectTest, TheStopButtonEndsTheRetriesAtOnce) {
  core.StartCollection();
  port.RefuseOpen = true;
  port.Lose();
  // Two seconds cover the try at 1.2 s and end before the one due at 3.2 s, so the stop falls in
  // the middle of a wait.
  RunSeconds(2);
  const int calls = port.OpenCalls;
  core.StopCollection();
  RunSeconds(60);
  EXPECT_EQ(port.OpenCalls, calls);
  EXPECT_EQ(core.Reconnect.StatusText(), "");
  EXPECT_EQ(core.Cycle.PollEnabled, 0);
}

TEST_F(ReconnectTest, AStartOnAPortThatCannotOpenWaitsAndSaysSo) {
  port.RefuseOpen = true;
  core.StartCollection();
  ASSERT_EQ(events.size(), 1u);
  // rfind with position 0 matches only at the start of the line, so text after the reason is left
  // open.
  EXPECT_EQ(events[0].rfind("接続できません (ttyUSB0): No such file or directory", 0), 0u) << events[0];
  EXPECT_EQ(core.Reconnect.StatusText(), "再接続待ち ttyUSB0");
  port.RefuseOpen = false;
  // A failed start waits like a loss: the first retry comes after 1 s, and the extra tick leaves
  // room for it.
  RunSeconds(1.2);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
}

TEST_F(ReconnectTest, SwitchedOffTheLinkStaysClosedAsBefore) {
  core.Reconnect.AutoReconnect = false;
  core.StartCollection();
  port.Lose();
  RunSeconds(30);
  // The single open is the one made by the start.
  EXPECT_EQ(port.OpenCalls, 1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(core.Reconnect.StatusText(), "");
  EXPECT_EQ(core.Measurements.LiveRecord.Measuring, 0);
}

// "通信クローズ" after a start: the port stays closed, no loss is logged, and no retry comes.
TEST_F(ReconnectTest, AnExplicitDisconnectEndsTheReconnectAsTheStopButtonDoes) {
  core.StartCollection();
  ASSERT_TRUE(port.Connected());
  RunSeconds(1);
  core.DisconnectPort();
  // Counted after the disconnect, so only later opens can change the result.
  const int calls = port.OpenCalls;
  RunSeconds(30);
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(port.OpenCalls, calls) << "nothing reopens a port closed on purpose";
  EXPECT_TRUE(events.empty()) << "no cable fault happened: " << ::testing::PrintToString(events);
  EXPECT_EQ(core.Reconnect.StatusText(), "");
  EXPECT_EQ(core.LinkStateText(), "stopped");
  EXPECT_FALSE(core.ConnectionLatched());
}

TEST_F(ReconnectTest, AnExplicitDisconnectWhileWaitingEndsTheRetries) {
  core.StartCollection();
  port.RefuseOpen = true;
  port.Lose();
  RunSeconds(2);
  ASSERT_EQ(core.Reconnect.StatusText(), "再接続待ち ttyUSB0");
  core.DisconnectPort();
  const int calls = port.OpenCalls;
  // The port would now accept an open, so a stray retry would show in Connected as well as in the
  // count.
  port.RefuseOpen = false;
  RunSeconds(30);
  EXPECT_EQ(port.OpenCalls, calls);
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(core.Reconnect.StatusText(), "");
}

// While the port set-up dialog is open no retry comes; the first after it uses its settings.
TEST_F(ReconnectTest, AnOpenPortSetUpPausesTheRetriesAndTheNextTryTakesItsSettings) {
  core.StartCollection();
  port.RefuseOpen = true;
  port.Lose();
  // Covers the failed try at 1.2 s; the next is due at 3.2 s. That moment passes while the dialog
  // is open, so the try is overdue when it closes.
  RunSeconds(1.4);
  const int calls = port.OpenCalls;
  core.Link.SetupOpen = true;
  RunSeconds(40);
  EXPECT_EQ(port.OpenCalls, calls) << "no try while the dialog is open";
  core.Link.Settings.Port = "ttyUSB1";
  core.Link.SetupOpen = false;
  port.RefuseOpen = false;
  const std::vector<double> attempts = RunSeconds(1);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_NEAR(attempts[0], 0.2, 1e-9) << "the next try comes with the next tick";
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenedWith.Port, "ttyUSB1");
  EXPECT_EQ(events.back(), "再接続しました (ttyUSB1)");
}

// Values are old while the port is lost and collection wanted, reconnecting or not; after a
// deliberate stop or close the last ones stand.
TEST_F(ReconnectTest, LiveValuesAreOldWhileAWantedPortIsLostAndStandAfterADeliberateStop) {
  struct Case {
    const char* Name;
    bool AutoReconnect;
    int Action;  // 0: port lost, 1: stop button, 2: 通信クローズ
    bool Current;
  };
  for (const Case& c : {Case{"lost, reconnecting", true, 0, false}, Case{"lost, reconnect off", false, 0, false},
                        Case{"stop button", true, 1, true}, Case{"explicit close", true, 2, true}}) {
    // One core serves all four cases, so each begins by undoing the stop, refusal and switch left
    // by the case before.
    core.StopCollection();
    port.RefuseOpen = false;
    core.Reconnect.AutoReconnect = c.AutoReconnect;
    core.StartCollection();
    // Set by hand after the start, in place of a reply from the sensor.
    core.Measurements.LiveRecord.Measuring = 1;
    ASSERT_TRUE(core.LiveValuesCurrent()) << c.Name;
    port.RefuseOpen = true;
    if (c.Action == 0) port.Lose();
    if (c.Action == 1) core.StopCollection();
    if (c.Action == 2) core.DisconnectPort();
    // Two ticks: the loss is noticed on the first.
    RunSeconds(0.4);
    EXPECT_EQ(core.LiveValuesCurrent(), c.Current) << c.Name;
  }
}

// The core feeds the rule its own state: collection wanted, the newest second measured.
TEST_F(ReconnectTest, AMinuteOfCollectionWithoutDataAsksForAttentionOnce) {
  port.RefuseOpen = true;
  core.StartCollection();
  std::vector<double> due;
  for (int tick = 1; tick <= 5 * 180; ++tick) {
    clock.AdvanceSeconds(0.2);
    core.MainTimerTimer();
    if (core.UpdateNoDataAlert()) due.push_back(tick * 0.2);
  }
  ASSERT_EQ(due.size(), 1u);
  // The alert may fall one tick either side of 60 s; the small addition absorbs rounding in the
  // sums of 0.2.
  EXPECT_NEAR(due[0], 60, 0.2 + 1e-9);
  core.StopCollection();
  // Twice the alert's own minute, so an alert that merely started counting again at the stop would
  // show.
  for (int tick = 1; tick <= 5 * 120; ++tick) {
    clock.AdvanceSeconds(0.2);
    core.MainTimerTimer();
    EXPECT_FALSE(core.UpdateNoDataAlert()) << "stopped on purpose";
  }
}

TEST_F(ReconnectTest, TheSwitchIsReadFromAndWrittenBackToTheSettingsFile) {
  const auto path = folder.Path() / "BaseSetpoint.ini";
  // Starts as false so that the true expected for a missing file can only come from the loader.
  bool on = false;
  LoadLinkSwitch(path, on);
  EXPECT_TRUE(on) << "missing: on";
  IniFile(path).WriteString("Link", "AutoReconnect", "0");
  LoadLinkSwitch(path, on);
  EXPECT_FALSE(on);
  // A key of another section, there to show that saving the switch leaves the rest of the file in
  // place.
  IniFile(path).WriteString("Record", "SecRec", "1");
  SaveLinkSwitch(path, true);
  EXPECT_EQ(IniFile(path).ReadString("Link", "AutoReconnect", ""), "1");
  EXPECT_EQ(IniFile(path).ReadString("Record", "SecRec", ""), "1");
}

}  // namespace
}  // namespace orb
