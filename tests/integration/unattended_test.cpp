// A station left alone: the program core on the real serial port class against the simulated
// sensor, which is killed and started again like a re-plugged adapter, or falls silent for a
// while. No window: the core is driven by its 200 ms tick as the main window drives it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <regex>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "link/qt_serial_port.h"
#include "monitor/day_journal.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// One 200 ms tick of the main window's timer, with the serial port's events in between.
void Tick(ProgramCore& core) {
  QElapsedTimer elapsed;
  elapsed.start();
  core.MainTimerTimer();
  while (elapsed.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool TickUntil(ProgramCore& core, const std::function<bool()>& done, int deadlineMs, TestClock* clock = nullptr,
               const std::function<void()>& eachSecond = {}) {
  QElapsedTimer elapsed;
  elapsed.start();
  for (int tick = 1; !done() && elapsed.elapsed() < deadlineMs; ++tick) {
    Tick(core);
    if (clock != nullptr) clock->AdvanceSeconds(0.2);
    if (eachSecond && tick % 5 == 0) eachSecond();
  }
  return done();
}

TEST(UnattendedTest, ASimulatorKilledAndStartedAgainIsPolledAgainWithoutAClick) {
  test::TempFolder folder;
  const std::string link = (folder.Path() / "tty").string();
  auto sim = std::make_unique<test::SimProcess>(ORB_SIM_PATH, std::vector<std::string>{"--link", link, "--fixed", "M01=21.50"});
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", link);
  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
  std::vector<std::string> events;
  core.Link.OnEventLog = [&](const std::string& line) { events.push_back(line); };

  core.StartCollection();
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();
  const MeasurementRecord& live = core.Measurements.LiveRecord;
  ASSERT_TRUE(TickUntil(core, [&] { return live.AirTemp == 21.5f && live.Measuring == 1; }, 10000));

  sim.reset();  // the adapter is pulled out
  ASSERT_TRUE(TickUntil(core, [&] { return !port.Connected(); }, 5000));
  Tick(core);  // the tick after the loss notices it
  EXPECT_EQ(core.Reconnect.StatusText(), "再接続待ち " + link);

  sim = std::make_unique<test::SimProcess>(ORB_SIM_PATH, std::vector<std::string>{"--link", link, "--fixed", "M01=23.50"});
  EXPECT_TRUE(TickUntil(core, [&] { return live.AirTemp == 23.5f && live.Measuring == 1; }, 12000))
      << "polling resumes by itself within 12 s";
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0].rfind("接続が切れました (" + link + ")", 0), 0u) << events[0];
  EXPECT_EQ(events[1], "再接続しました (" + link + ")");
  // The journal has the loss and the return, with how long the port was away.
  const std::vector<JournalEvent> journal =
      ReadJournal(JournalFilePath(core.Records.RecordFolder(), clock.Now())).Events;
  std::vector<std::string> kinds;
  for (const JournalEvent& event : journal) kinds.push_back(event.Kind);
  const std::vector<std::string> expected = {"COLLECT_ON", "SENSOR", "PORT_LOST", "PORT_BACK"};
  ASSERT_EQ(kinds, expected) << ::testing::PrintToString(kinds);
  EXPECT_NE(journal[2].Text.find(link), std::string::npos) << journal[2].Text;
  EXPECT_GE(std::stoi(journal[3].Value), 1);
  EXPECT_LE(std::stoi(journal[3].Value), 15);
}

TEST(UnattendedTest, TwentySilentSecondsLeaveNoRowsAndTheNextReplyBringsTheValuesBack) {
  test::TempFolder folder;
  test::SimProcess sim(ORB_SIM_PATH, {"--fixed", "M01=21.50", "--silent-after", "3", "--silent-for", "20"});
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
  QtSerialPort port;
  // Two seconds before a minute: the 10:00 row falls due in the silence.
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 59, 58, 0}));
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
  core.Records.SecRec = true;
  core.StartCollection();
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();

  const MeasurementRecord& live = core.Measurements.LiveRecord;
  bool measured = false;
  bool silent = false;
  TickUntil(
      core, [&] { return silent && live.Measuring == 1; }, 40000, &clock,
      [&] {
        core.SecondTick();
        measured = measured || live.Measuring == 1;
        silent = silent || (measured && live.Measuring == 0);
      });
  ASSERT_TRUE(silent) << "the sensor never fell silent";
  EXPECT_EQ(live.Measuring, 1) << "the next reply brings the values back";
  EXPECT_EQ(live.AirTemp, 21.5f);
  // A few seconds more, so that the rows after the silence are there too.
  int seconds = 0;
  TickUntil(core, [&] { return seconds >= 3; }, 10000, &clock, [&] {
    core.SecondTick();
    ++seconds;
  });

  // Second rows stop while the sensor is silent: one gap of at least the silence less the three
  // seconds a reply stays fresh, and no row inside it.
  const std::string rows = folder.Read("Record/RT_20260701.csv");
  const std::regex stamp(R"((\d\d):(\d\d)\.(\d\d),21\.5,)");
  int previous = -1;
  int widestGap = 0;
  int count = 0;
  for (auto it = std::sregex_iterator(rows.begin(), rows.end(), stamp); it != std::sregex_iterator(); ++it) {
    const int second = std::stoi((*it)[1]) * 3600 + std::stoi((*it)[2]) * 60 + std::stoi((*it)[3]);
    if (previous >= 0) widestGap = std::max(widestGap, second - previous);
    previous = second;
    ++count;
  }
  EXPECT_GE(count, 3) << rows;
  EXPECT_GE(widestGap, 15) << rows;
  EXPECT_LE(widestGap, 24) << rows;
  // The 10:00 row fell due in the silence: it is written all the same, at its time, from the
  // seconds measured before the silence and nothing stale.
  const std::string minute = folder.Read("Record/RT_20260701.RCD");
  EXPECT_NE(minute.find("\r\n2026/07/01 10:00,21.5,21.5,21.5,"), std::string::npos) << minute;
  // The journal has the silence once, from when the last reply went stale, and its return with
  // how long it lasted; the level once (the minute's average did not change band).
  const std::vector<JournalEvent> journal = ReadJournal(folder.Path() / "Record" / "EV_20260701.CSV").Events;
  std::vector<std::string> kinds;
  for (const JournalEvent& event : journal) kinds.push_back(event.Kind);
  ASSERT_EQ(kinds, (std::vector<std::string>{"COLLECT_ON", "SENSOR", "LEVEL", "SENSOR_SILENT", "SENSOR_BACK"}))
      << ::testing::PrintToString(kinds);
  const int lasted = std::stoi(journal[4].Value);
  EXPECT_GE(lasted, 15);
  EXPECT_LE(lasted, 24);
  EXPECT_NEAR((journal[4].Time - journal[3].Time) * 86400.0, lasted, 1.0);
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
