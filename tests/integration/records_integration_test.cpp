// What the day files hold when the program core polls the simulated sensor over a
// pseudo-terminal and things go wrong: starts and restarts, values the sensor cannot have, a line
// with faults for half an hour, a restart after the long layout, a record folder that cannot be
// written for a while. No window; a clock the test moves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/inifile.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "support/core_station.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

std::vector<std::string> Pinned(const std::vector<std::pair<std::string, std::string>>& overrides = {}) {
  std::vector<std::pair<std::string, std::string>> values = {{"M01", "21.50"}, {"M02", "45.20"}, {"M05", "30.25"},
                                                             {"M21", "24.75"}, {"M22", "23.50"}, {"M31", "7.25"},
                                                             {"M32", "9.50"}};
  for (const auto& [code, text] : overrides) {
    for (auto& pin : values)
      if (pin.first == code) pin.second = text;
  }
  std::vector<std::string> args;
  for (const auto& [code, text] : values) {
    args.push_back("--fixed");
    args.push_back(code + "=" + text);
  }
  return args;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Second rows on, as they are wanted here.
struct Station : test::CoreStation {
  Station(const test::TempFolder& folder, TestClock& clock) : CoreStation(folder.Path(), clock) {
    core.Records.SecRec = true;
  }
};

std::vector<std::string> Rows(const std::string& bytes) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    const std::string line = bytes.substr(start, at - start);
    if (line.rfind("20", 0) == 0) rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = row.find(',', start)) != std::string::npos; start = at + 1)
    fields.push_back(row.substr(start, at - start));
  fields.push_back(row.substr(start));
  return fields;
}

class RecordsIntegrationTest : public ::testing::Test {
 protected:
  void Use(const test::SimProcess& sim) {
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
  }
  std::string MinuteFile() const { return folder.Read("Record/RT_20260701.RCD"); }
  std::string SecondFile() const { return folder.Read("Record/RT_20260701.csv"); }

  test::TempFolder folder;
  TestClock clock{EncodeDateTime({2026, 7, 1, 9, 58, 50, 0})};
};

// Every value the sensor sends is pinned and none is zero: a zero anywhere was never sent.
TEST_F(RecordsIntegrationTest, AStartAStopAndStartAndARestartLeaveNoZeroInAnyRow) {
  test::SimProcess sim(ORB_SIM_PATH, Pinned());
  Use(sim);
  {
    Station station(folder, clock);
    station.core.StartCollection();
    ASSERT_TRUE(station.port.Connected()) << station.port.ErrorText().toStdString();
    station.RunUntil({2026, 7, 1, 10, 0, 10, 0});
    station.core.StopCollection();
    station.RunUntil({2026, 7, 1, 10, 0, 15, 0});
    station.core.StartCollection();
    station.RunUntil({2026, 7, 1, 10, 1, 10, 0});
  }
  // The program ends and starts again on the same folder.
  Station restarted(folder, clock);
  restarted.core.StartCollection();
  restarted.RunUntil({2026, 7, 1, 10, 2, 10, 0});

  const std::vector<std::string> minutes = Rows(MinuteFile());
  ASSERT_EQ(minutes.size(), 4u) << MinuteFile();
  const char* times[] = {"2026/07/01 09:59", "2026/07/01 10:00", "2026/07/01 10:01", "2026/07/01 10:02"};
  for (std::size_t i = 0; i < minutes.size(); ++i) {
    const std::vector<std::string> fields = Fields(minutes[i]);
    EXPECT_EQ(fields[0], times[i]);
    ASSERT_EQ(fields.size(), 23u) << minutes[i];
    for (std::size_t f = 1; f < 22; ++f) EXPECT_NE(fields[f], "0") << minutes[i];
    // Minimum and maximum are the pinned value, never 0 from a field not yet heard.
    EXPECT_EQ(fields[1], "21.5") << minutes[i];
    EXPECT_EQ(fields[3], "21.5") << minutes[i];
  }
  const std::vector<std::string> seconds = Rows(SecondFile());
  EXPECT_GT(seconds.size(), 180u);
  for (const std::string& row : seconds) {
    const std::vector<std::string> fields = Fields(row);
    ASSERT_EQ(fields.size(), 9u) << row;
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end() - 1),
              (std::vector<std::string>{"21.5", "45.2", "30.3", "24.8", "23.5", "7.3", "9.5"}))
        << row;
  }
}

// Air temperature that does not convert and a globe temperature no sensor can have: their fields
// are empty, the other values are right, and the rows are written all the same.
TEST_F(RecordsIntegrationTest, AValueThatDoesNotConvertAndAnAbsurdOneLeaveEmptyFields) {
  test::SimProcess sim(ORB_SIM_PATH, Pinned({{"M01", "nan"}, {"M05", "1e39"}}));
  Use(sim);
  clock.Set(EncodeDateTime({2026, 7, 1, 9, 59, 0, 0}));
  Station station(folder, clock);
  station.core.StartCollection();
  ASSERT_TRUE(station.port.Connected());
  station.RunUntil({2026, 7, 1, 10, 0, 8, 0});

  const std::vector<std::string> minutes = Rows(MinuteFile());
  ASSERT_EQ(minutes.size(), 2u) << MinuteFile();
  EXPECT_EQ(minutes[1],
            "2026/07/01 10:00,,,,45.2000007629395,45.2000007629395,45.2000007629395,,,,24.75,24.75,24.75,"
            "23.5,23.5,23.5,7.25,7.25,7.25,9.5,9.5,9.5,");
  const std::vector<std::string> seconds = Rows(SecondFile());
  ASSERT_FALSE(seconds.empty());
  for (const std::string& row : seconds) EXPECT_EQ(row.substr(19), ",,45.2,,24.8,23.5,7.3,9.5,") << row;
  // The level and the exposure come from the WBGT, which is there.
  EXPECT_EQ(station.core.CurrentLevel(), HeatLevel::Caution);
}

// Half an hour of replies dropped, corrupted, preceded by noise, shuffled, with wrong verbs and
// values that do not convert, and in every third minute a sensor that says nothing from second 2
// to second 10, over the tick at which the row falls due. Every minute has measured seconds, so
// every minute gets its row.
TEST_F(RecordsIntegrationTest, HalfAnHourOfLineFaultsLosesNoMinuteThatHadMeasuredSeconds) {
  test::SimProcess sim(ORB_SIM_PATH,
                       With(Pinned(), {"--seed", "7", "--drop", "0.05", "--corrupt", "0.05", "--noise", "0.05",
                                       "--shuffle", "0.2", "--bad-verb", "0.02", "--garbage-value", "0.05"}));
  Use(sim);
  clock.Set(EncodeDateTime({2026, 7, 1, 10, 0, 0, 0}));
  Station station(folder, clock);
  station.core.StartCollection();
  ASSERT_TRUE(station.port.Connected());
  bool paused = false;
  int silentDueTicks = 0;
  station.RunUntil(
      {2026, 7, 1, 10, 30, 10, 0},
      [&](const DateTimeFields& t) {
        const bool silence = t.Minute % 3 == 1 && t.Second >= 2 && t.Second < 10;
        if (silence != paused) {
          silence ? sim.Pause() : sim.Resume();
          paused = silence;
        }
        if (silence && t.Second == 6 && t.Millisecond == 0 && station.core.Measurements.LiveRecord.Measuring == 0)
          ++silentDueTicks;
      },
      20);  // a reply dropped by the line costs little

  EXPECT_GE(silentDueTicks, 9) << "the sensor was silent at the due tick of every third minute";
  const DayFileContents day = ReadDayFile(folder.Path() / "Record" / "RT_20260701.RCD");
  std::set<int> minutes;
  for (const DayFileMinute& minute : day.Minutes) minutes.insert(MinuteOfDay(minute.Time));
  for (int m = 10 * 60; m <= 10 * 60 + 30; ++m) EXPECT_TRUE(minutes.count(m)) << "no row for minute " << m;
  EXPECT_EQ(day.Minutes.size(), 31u);
  EXPECT_EQ(day.SkippedLines, 0);
}

TEST_F(RecordsIntegrationTest, ARestartAfterTheLongLayoutLeavesAFileTheReaderReadsWhole) {
  test::SimProcess sim(ORB_SIM_PATH, Pinned());
  Use(sim);
  clock.Set(EncodeDateTime({2026, 7, 1, 9, 59, 0, 0}));
  {
    Station station(folder, clock);
    station.core.MaintenanceMode = true;  // the Monitor List or System Setting was opened
    station.core.StartCollection();
    station.RunUntil({2026, 7, 1, 10, 1, 8, 0});
  }
  Station restarted(folder, clock);
  restarted.core.StartCollection();
  restarted.RunUntil({2026, 7, 1, 10, 3, 8, 0});

  const DayFileContents day = ReadDayFile(folder.Path() / "Record" / "RT_20260701.RCD");
  EXPECT_EQ(day.Minutes.size(), 5u);
  EXPECT_EQ(day.SkippedLines, 0);
  EXPECT_EQ(day.MismatchedRows, 0);
  EXPECT_EQ(day.HeaderLines, 4) << "the long pair, then the short pair after the restart";
  for (const DayFileMinute& minute : day.Minutes) EXPECT_EQ(minute.Value(MainQuantity::WbgtOutdoor), 24.75);
}

// A file where the Record folder should be (as root, a folder cannot be made unwritable): the
// rows of that time are lost, the console says so once, and when the way is free again the
// recording goes on by itself and says that too.
TEST_F(RecordsIntegrationTest, ARecordFolderThatCannotBeWrittenThenCanKeepsEveryRowAndSaysSo) {
  test::SimProcess sim(ORB_SIM_PATH, Pinned());
  Use(sim);
  clock.Set(EncodeDateTime({2026, 7, 1, 9, 59, 0, 0}));
  folder.Write("Record", "in the way");
  Station station(folder, clock);
  station.core.StartCollection();
  station.RunUntil({2026, 7, 1, 10, 1, 8, 0});
  ASSERT_TRUE(station.core.Records.Problem().has_value());
  EXPECT_EQ(station.core.Records.Problem()->File, station.core.Records.RecordFolder());
  ASSERT_EQ(station.Log.size(), 1u) << ::testing::PrintToString(station.Log);
  EXPECT_EQ(station.Log[0].rfind("記録できません: ", 0), 0u) << station.Log[0];

  std::filesystem::remove(folder.Path() / "Record");
  station.RunUntil({2026, 7, 1, 10, 2, 8, 0});
  EXPECT_FALSE(station.core.Records.Problem().has_value());
  ASSERT_EQ(station.Log.size(), 2u) << ::testing::PrintToString(station.Log);
  EXPECT_EQ(station.Log[1].rfind("記録を再開しました (", 0), 0u) << station.Log[1];
  // The rows that waited went in first, in order, then the new one.
  const std::vector<std::string> minutes = Rows(MinuteFile());
  ASSERT_EQ(minutes.size(), 4u) << MinuteFile();
  const char* times[] = {"2026/07/01 09:59,", "2026/07/01 10:00,", "2026/07/01 10:01,", "2026/07/01 10:02,"};
  for (std::size_t i = 0; i < minutes.size(); ++i) EXPECT_EQ(minutes[i].rfind(times[i], 0), 0u) << minutes[i];
  EXPECT_EQ(minutes[3].rfind("2026/07/01 10:02,21.5,", 0), 0u) << minutes[3];
  // The journal waited too: the start, the failure and the return, in order, nothing lost.
  const JournalContents journal = ReadJournal(JournalFilePath(station.core.Records.RecordFolder(), clock.Now()));
  std::vector<std::string> kinds;
  for (const JournalEvent& event : journal.Events) kinds.push_back(event.Kind);
  const std::vector<std::string> expected = {"COLLECT_ON", "SENSOR", "RECORD_FAIL", "LEVEL", "RECORD_OK"};
  EXPECT_EQ(kinds, expected) << ::testing::PrintToString(kinds);
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial port's events, and nothing that draws
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
