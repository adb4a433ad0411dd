// The journal's alarm lines from the program core: each limit once per crossing, and a restart on
// a day whose journal already has the limit for the run in force does not say it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "core/program_core.h"
#include "monitor/day_journal.h"
#include "support/day_rows.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

std::vector<std::string> Kinds(const std::filesystem::path& folder, DayCount day) {
  std::vector<std::string> kinds;
  for (const JournalEvent& event : ReadJournal(JournalFilePath(folder / "Record", day), day).Events) {
    kinds.push_back(event.Kind + (event.Value.empty() ? "" : " " + event.Value));
  }
  return kinds;
}

struct Core {
  Core(const std::filesystem::path& folder, TestClock& clock) : core(port, clock, prompts, folder) {}
  test::FakeSerialPort port;
  test::FakePrompts prompts;
  ProgramCore core;
};

TEST(JournalEventsTest, AnHourOnEndIsJournaledOnceAndNotAgainAfterARestartInTheSameRun) {
  test::TempFolder folder;
  // 65 hot minutes up to 10:04, then the program (re)starts at 10:05.
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 65; ++m) lines.push_back(test::DayRow(RecordLayout::Short, test::MinuteAt(2026, 7, 1, 9, 0) + m / 1440.0, 30, 29, 28));
  std::filesystem::create_directories(folder.Path() / "Record");
  folder.Write("Record/RT_20260701.RCD", test::FileBytes(lines));
  TestClock clock(EncodeDateTime({2026, 7, 1, 10, 5, 0, 0}));
  const DayCount day = clock.Now();

  {
    Core first(folder.Path(), clock);
    ASSERT_TRUE(first.core.Exposure.ContinuousLimitReached());
    EXPECT_TRUE(first.core.UpdateAlert());
    first.core.UpdateAlert();
  }
  EXPECT_EQ(Kinds(folder.Path(), day), (std::vector<std::string>{"ALARM_1H 65"}));

  // The same run after a restart: the alarm may sound again, the journal does not repeat itself.
  {
    Core second(folder.Path(), clock);
    second.core.UpdateAlert();
  }
  EXPECT_EQ(Kinds(folder.Path(), day), (std::vector<std::string>{"ALARM_1H 65"}));

  // A journal without the line (lost, or another program's day): the limit is said.
  std::filesystem::remove(JournalFilePath(folder.Path() / "Record", day));
  {
    Core third(folder.Path(), clock);
    third.core.UpdateAlert();
  }
  EXPECT_EQ(Kinds(folder.Path(), day), (std::vector<std::string>{"ALARM_1H 65"}));
}

TEST(JournalEventsTest, CollectionStartAndStopSayWhyAndAStopWhileStoppedSaysNothing) {
  test::TempFolder folder;
  TestClock clock(EncodeDateTime({2026, 7, 1, 10, 0, 0, 0}));
  Core station(folder.Path(), clock);
  station.core.StopCollection();  // nothing to stop
  station.core.StartCollection();
  clock.AdvanceSeconds(1);
  station.core.StopCollection(ProgramCore::kBySignal);
  station.core.StopCollection();
  const std::vector<JournalEvent> events =
      ReadJournal(JournalFilePath(folder.Path() / "Record", clock.Now())).Events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, "COLLECT_ON");
  EXPECT_EQ(events[0].Text, "収集開始 (操作)");
  EXPECT_EQ(events[1].Kind, "COLLECT_OFF");
  EXPECT_EQ(events[1].Text, "収集停止 (シグナル)");
  EXPECT_EQ(events[1].Source, "メイン画面");
}

}  // namespace
}  // namespace orb
