/*
 * Checks the day journal from one line of text up to the files on disk. Events are turned into
 * UTF-8 lines by JournalLine, converted to CP932 and parsed back, then malformed lines are
 * counted, and at last DayJournal itself writes into a temporary folder under a clock the test
 * sets. Event times and that clock both come from At, so the dates in the expected lines and file
 * names follow from its arguments.
 */
#include "monitor/day_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/clock.h"
#include "common/datetime.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// The day of July 2025 comes first, then the time. Milliseconds stay zero because a journal line
// holds whole seconds only, and a fraction could not come back from it.
DayCount At(int day, int hour, int minute, int second) {
  return EncodeDateTime({2025, 7, day, hour, minute, second, 0});
}

// Leaving out the written time leaves the last field of the line empty; the tests give one only
// for a note entered later than the time it is about.
JournalEvent Note(DayCount time, std::string text, std::string person = {}, std::optional<DayCount> written = {}) {
  JournalEvent event;
  event.Time = time;
  event.Kind = std::string(journal_kind::kNote);
  event.Text = std::move(text);
  event.Source = std::string(journal_source::kSignboard);
  event.Person = std::move(person);
  event.Written = written;
  return event;
}

TEST(DayJournalLine, FieldsWithCommasQuotesAndLineBreaksComeBackAsWritten) {
  struct Case {
    const char* Name;
    JournalEvent Event;
    std::string Line;
  };
  JournalEvent alarm;
  alarm.Time = At(1, 13, 5, 9);
  alarm.Kind = std::string(journal_kind::kAlarmDanger);
  alarm.Text = "暑さ指数が「危険」になりました";
  alarm.Value = "31.2";
  alarm.Source = std::string(journal_source::kMainWindow);
  const std::vector<Case> cases = {
      {"plain", alarm, "2025/07/01 13:05:09,ALARM_DANGER,暑さ指数が「危険」になりました,31.2,メイン画面,,"},
      {"comma and quote quoted",
       Note(At(1, 14, 0, 0), "休憩, \"水分\" 補給", "山田"),
       "2025/07/01 14:00:00,NOTE,\"休憩, \"\"水分\"\" 補給\",,大型表示,山田,"},
      {"written later", Note(At(1, 9, 30, 0), "作業中止", "", At(1, 15, 2, 3)),
       "2025/07/01 09:30:00,NOTE,作業中止,,大型表示,,2025/07/01 15:02:03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(JournalLine(c.Event), c.Line);
    // The header goes in front so that the zero skipped lines below also show that it counts
    // neither as an event nor as a skipped line.
    const JournalContents back = ParseJournal(Utf8ToCp932(JournalHeader() + "\r\n" + c.Line + "\r\n"));
    ASSERT_EQ(back.Events.size(), 1u);
    EXPECT_EQ(back.Events[0], c.Event);
    EXPECT_EQ(back.SkippedLines, 0);
  }
  // A line break in free text would split the event in two lines of the file.
  const JournalEvent broken = Note(At(1, 14, 0, 0), "一行目\r\n二行目");
  // Kept out of the table because this text does not come back as it was given: the break is
  // replaced, so comparing the events would fail.
  EXPECT_EQ(JournalLine(broken).find('\n'), std::string::npos);
}

TEST(DayJournalRead, KeepsWellFormedLinesAndCountsTheRest) {
  // Seven fields, the last two empty. One more makes the line too long, and its first 20 bytes are
  // just the time and a comma, all ASCII, so that cut splits no character.
  const std::string good = "2025/07/01 10:00:00,LEVEL,暑さ指数のレベル: 警戒,25.3,画面なし,,";
  struct Case {
    const char* Name;
    std::string Bytes;  // UTF-8, converted
    std::size_t Events;
    int Skipped;
  };
  const std::vector<Case> cases = {
      {"header and a line", JournalHeader() + "\r\n" + good + "\r\n", 1, 0},
      {"LF line ends", JournalHeader() + "\n" + good + "\n", 1, 0},
      {"line cut off by a crash", good + "\r\n" + good.substr(0, 20), 1, 1},
      {"a quote left open", "2025/07/01 10:00:00,NOTE,\"open,,x,,\r\n" + good + "\r\n", 1, 1},
      {"too few fields", "2025/07/01 10:00:00,NOTE,x\r\n", 0, 1},
      {"too many fields", good + ",extra\r\n", 0, 1},
      {"no calendar date", "2025/02/30 10:00:00,NOTE,x,,,,\r\n", 0, 1},
      {"lower-case kind", "2025/07/01 10:00:00,note,x,,,,\r\n", 0, 1},
      {"bad written time", "2025/07/01 10:00:00,NOTE,x,,,,yesterday\r\n", 0, 1},
      {"blank line", "\r\n" + good + "\r\n", 1, 1},
  };
  // The open quote case expects the good line after it to be kept: a quote reaches no further than
  // its own line, so one damaged line cannot swallow the rest of the day.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const JournalContents contents = ParseJournal(Utf8ToCp932(c.Bytes));
    EXPECT_EQ(contents.Events.size(), c.Events);
    EXPECT_EQ(contents.SkippedLines, c.Skipped);
  }
  // Invalid CP932 on one line costs that line only.
  const JournalContents mixed = ParseJournal(std::string("\x81\x20\xff,NOTE\r\n") + Utf8ToCp932(good) + "\r\n");
  EXPECT_EQ(mixed.Events.size(), 1u);
  EXPECT_EQ(mixed.SkippedLines, 1);
  // A line of another day is not this day's.
  const JournalContents otherDay = ParseJournal(Utf8ToCp932(good + "\r\n"), At(2, 0, 0, 0));
  EXPECT_TRUE(otherDay.Events.empty());
  EXPECT_EQ(otherDay.SkippedLines, 1);
}

TEST(DayJournalRead, AMissingFileOrAFolderGivesNothing) {
  test::TempFolder folder;
  EXPECT_TRUE(ReadJournal(folder.Path() / "EV_20250701.CSV").Events.empty());
  EXPECT_TRUE(ReadJournal(folder.Path()).Events.empty());
}

TEST(DayJournalWrite, EventsGoToTheFileOfTheirOwnDayInCp932WithOneHeader) {
  test::TempFolder folder;
  // Two seconds before midnight, so that setting the clock three seconds on moves the journal to
  // the next day's file.
  TestClock clock(At(1, 23, 59, 58));
  DayJournal journal(clock, folder.Path() / "Record");
  std::vector<std::string> told;
  // Collects the lines in the order they are told: 0 and 2 belong to July 1, 1 to July 2. The file
  // contents below are built from these indexes.
  journal.OnEvent = [&](const JournalEvent& event, const std::string& line) {
    told.push_back(line);
    EXPECT_EQ(JournalLine(event), line);
  };
  journal.Add(journal_kind::kProgramStart, "プログラム開始", {}, journal_source::kHeadless);
  clock.Set(At(2, 0, 0, 1));
  journal.Add(journal_kind::kSensorSilent, "センサーから応答がありません", {}, journal_source::kHeadless);
  // A note for yesterday, written today, goes to yesterday's file.
  // (Its line break becomes a space in the line and in the event told, which must agree.)
  journal.Add(Note(At(1, 16, 0, 0), "水分・塩分の補給\r\n2名", "佐藤", clock.Now()));

  EXPECT_EQ(told.size(), 3u);
  EXPECT_EQ(JournalFilePath(folder.Path() / "Record", At(1, 0, 0, 0)).filename(), "EV_20250701.CSV");
  const std::string first = folder.Read("Record/EV_20250701.CSV");
  // The journal returns to this file after writing to the next day's, and the header must still
  // stand there only once.
  EXPECT_EQ(first, Utf8ToCp932(JournalHeader() + "\r\n" + told[0] + "\r\n" + told[2] + "\r\n"));
  const std::string second = folder.Read("Record/EV_20250702.CSV");
  EXPECT_EQ(second, Utf8ToCp932(JournalHeader() + "\r\n" + told[1] + "\r\n"));
  EXPECT_FALSE(journal.Problem());
}

TEST(DayJournalWrite, CharactersTheFileCannotHoldBecomeQuestionMarksNotALostNote) {
  test::TempFolder folder;
  TestClock clock(At(1, 12, 0, 0));
  DayJournal journal(clock, folder.Path());
  // Each emoji is four bytes in UTF-8 but one character, so it must give one question mark, not
  // four.
  journal.Add(Note(clock.Now(), "休憩 \xF0\x9F\x98\x80 完了", "\xF0\x9F\x91\x8D"));
  const JournalContents back = ReadJournal(JournalFilePath(folder.Path(), clock.Now()));
  ASSERT_EQ(back.Events.size(), 1u);
  EXPECT_EQ(back.Events[0].Text, "休憩 ? 完了");
  EXPECT_EQ(back.Events[0].Person, "?");
}

TEST(DayJournalWrite, LinesThatCannotBeWrittenWaitAndGoFirstInOrder) {
  test::TempFolder folder;
  TestClock clock(At(1, 12, 0, 0));
  const std::filesystem::path records = folder.Path() / "Record";
  const std::filesystem::path file = JournalFilePath(records, clock.Now());
  // A folder where the file should be refuses every append, also for root.
  std::filesystem::create_directories(file);
  DayJournal journal(clock, records);
  journal.Add(journal_kind::kAlarmDanger, "一", "31.0");
  clock.AdvanceSeconds(1);
  journal.Add(journal_kind::kAlarmAcknowledged, "二");
  // Must stop the test on failure, as the next lines look inside the problem.
  ASSERT_TRUE(journal.Problem());
  EXPECT_EQ(journal.Problem()->File, file);
  EXPECT_FALSE(journal.Problem()->Reason.empty());
  EXPECT_EQ(journal.WaitingCount(), 2u);
  // Removes the folder standing in the file's place, which works only while it is empty. Nothing
  // is added afterwards, so Flush alone has to write both waiting lines.
  std::filesystem::remove(file);
  journal.Flush();
  EXPECT_FALSE(journal.Problem());
  EXPECT_EQ(journal.WaitingCount(), 0u);
  const JournalContents back = ReadJournal(file);
  ASSERT_EQ(back.Events.size(), 2u);
  EXPECT_EQ(back.Events[0].Text, "一");
  EXPECT_EQ(back.Events[1].Text, "二");
}

TEST(DayJournalWrite, AppendsToAFileCutOffByACrashOnANewLine) {
  test::TempFolder folder;
  TestClock clock(At(1, 12, 0, 0));
  // The last line has three fields and no line break. Were the next event appended directly, both
  // would merge into one malformed line and the new event would be lost too.
  folder.Write("EV_20250701.CSV", Utf8ToCp932(JournalHeader() + "\r\n2025/07/01 11:00:00,NOTE,cut"));
  DayJournal journal(clock, folder.Path());
  journal.Add(journal_kind::kNote, "次");
  const JournalContents back = ReadJournal(folder.Path() / "EV_20250701.CSV");
  ASSERT_EQ(back.Events.size(), 1u);
  EXPECT_EQ(back.Events[0].Text, "次");
  EXPECT_EQ(back.SkippedLines, 1);
}

}  // namespace
}  // namespace orb
