// The note of a measure taken: the fields made into a journal event (without a window), then the
// dialog off screen, filled and pressed the way assistive technology does it.
#include "windows/note_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "monitor/day_journal.h"
#include "support/accessible_action.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Year and month are fixed, so tests give only day and time: At(3, 16, 45) is 2025/08/03 16:45:00,
// and At(3, 0, 0) is the midnight that stands for a whole day.
DayCount At(int day, int hour, int minute, int second = 0) { return EncodeDateTime({2025, 8, day, hour, minute, second, 0}); }

// A widget without an interface gives a marker text, so the caller's comparison fails readably
// instead of following a null pointer.
std::string Accessible(QWidget* widget, QAccessible::Text kind = QAccessible::Name) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(kind).toStdString();
}

// Now is 2025/08/05 14:07:25 throughout.
const DayCount kNow = At(5, 14, 7, 25);

// A refused row fills the expected values with 0 and empty texts; the test leaves the row before
// reading them.
struct NoteCase {
  const char* Name;
  // Filled by position: midnight of the day, minutes from that midnight, measure, free words,
  // person, source.
  NoteFields Fields;
  // Expected: refused (with a reason), or the event's time, text, person and whether Written is set.
  bool Refused;
  DayCount Time;
  const char* Text;
  const char* Person;
  bool Written;
};

// The rows sit close around the limits. With now at 14:07, minute 14 * 60 + 7 = 847 is accepted
// and keeps now's 25 seconds, while 848 is refused. Minute 0 is accepted, and 1440, one past the
// last minute 1439, is refused even on a past day. Measure and words are joined by a full-width
// space, and both half-width and full-width spaces are trimmed from the ends of words and person.
std::vector<NoteCase> NoteCases() {
  const DayCount today = At(5, 0, 0);
  return {
      {"now's minute is a note of now, to the second", {today, 14 * 60 + 7, "休憩を指示", "", "山田", "メイン画面"},
       false, kNow, "休憩を指示", "山田", false},
      {"measure and words are joined", {today, 14 * 60 + 7, "作業の中止", "A班 屋根上", "", "大型表示"},
       false, kNow, "作業の中止　A班 屋根上", "", false},
      {"words alone, spaces trimmed", {today, 14 * 60 + 7, "", "　 日陰で15分 ", " 佐藤　", "メイン画面"},
       false, kNow, "日陰で15分", "佐藤", false},
      {"an earlier minute today is of that minute and says when written",
       {today, 13 * 60 + 30, "水分・塩分の補給", "", "", "メイン画面"}, false, At(5, 13, 30), "水分・塩分の補給", "",
       true},
      {"the first minute of the day", {today, 0, "その他", "夜間巡回", "", "メイン画面"}, false, At(5, 0, 0),
       "その他　夜間巡回", "", true},
      {"another day (the review window)", {At(3, 0, 0), 16 * 60 + 45, "救護へ搬送", "", "鈴木", "記録の振り返り"},
       false, At(3, 16, 45), "救護へ搬送", "鈴木", true},
      {"no measure and no words is refused", {today, 14 * 60, "", "", "山田", "メイン画面"}, true, 0, "", "", false},
      {"only spaces is refused", {today, 14 * 60, "", " 　 ", "", "メイン画面"}, true, 0, "", "", false},
      {"a minute still to come today is refused", {today, 14 * 60 + 8, "休憩を指示", "", "", "メイン画面"}, true, 0,
       "", "", false},
      {"a day still to come is refused", {At(6, 0, 0), 9 * 60, "休憩を指示", "", "", "記録の振り返り"}, true, 0, "",
       "", false},
      {"a minute outside the day is refused", {At(3, 0, 0), 1440, "休憩を指示", "", "", "記録の振り返り"}, true, 0,
       "", "", false},
  };
}

TEST(NoteEvent, FieldsBecomeANoteEventOrAreRefusedWithAReason) {
  for (const NoteCase& c : NoteCases()) {
    // All rows share the checks below, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.Name);
    const NoteOutcome outcome = MakeNoteEvent(c.Fields, kNow);
    if (c.Refused) {
      EXPECT_FALSE(outcome.Event.has_value());
      EXPECT_FALSE(outcome.Refusal.empty());
      continue;
    }
    // The dereference below needs a value. A failure here ends the whole test, later rows
    // included, and prints the reason for the refusal.
    ASSERT_TRUE(outcome.Event.has_value()) << outcome.Refusal;
    const JournalEvent& e = *outcome.Event;
    EXPECT_EQ(e.Kind, journal_kind::kNote);
    // Compared as text to the second: smaller differences do not count, and a failure shows dates
    // rather than raw numbers.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", e.Time), FormatDateTime("yyyy/mm/dd hh:nn:ss", c.Time));
    EXPECT_EQ(e.Text, c.Text);
    EXPECT_EQ(e.Person, c.Person);
    EXPECT_EQ(e.Source, c.Fields.Source);
    EXPECT_TRUE(e.Value.empty());
    // Written is expected only where the note's time is not now's minute. It then holds the moment
    // of writing, so a note for 13:30 made at 14:07:25 carries both times.
    EXPECT_EQ(e.Written.has_value(), c.Written);
    if (e.Written) {
      EXPECT_EQ(*e.Written, kNow);
    }
  }
}

// Through the journal and back: a note of an earlier minute lands in its own day's file with the
// time it was written.
TEST(NoteEvent, ANoteOfAnEarlierDayGoesToThatDaysFileWithItsWrittenTime) {
  test::TempFolder folder;
  TestClock clock(kNow);
  DayJournal journal(clock, folder.Path());
  const NoteOutcome outcome =
      MakeNoteEvent({At(3, 0, 0), 16 * 60 + 45, "救護へ搬送", "熱中症の疑い", "鈴木", "記録の振り返り"}, kNow);
  ASSERT_TRUE(outcome.Event.has_value());
  journal.Add(*outcome.Event);
  // The path is made from the third, the day of the event. Had the note been filed under the
  // fifth, when it was written, no event would be found here.
  const JournalContents read = ReadJournal(JournalFilePath(folder.Path(), At(3, 0, 0)), At(3, 0, 0));
  ASSERT_EQ(read.Events.size(), 1u);
  EXPECT_EQ(read.Events[0].Text, "救護へ搬送　熱中症の疑い");
  EXPECT_EQ(read.Events[0].Person, "鈴木");
  ASSERT_TRUE(read.Events[0].Written.has_value());
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", *read.Events[0].Written), "2025/08/05 14:07");
  // The day of writing must hold no event, so the note was not filed twice.
  EXPECT_TRUE(ReadJournal(JournalFilePath(folder.Path(), At(5, 0, 0))).Events.empty());
}

class NoteDialogTest : public ::testing::Test {
 protected:
  TestClock clock{kNow};
};

TEST_F(NoteDialogTest, EveryFieldIsNamedAndReachedByTab) {
  TNoteDialog dialog(clock, kNow, journal_source::kMainWindow);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(Accessible(dialog.Time), "時刻");
  EXPECT_EQ(Accessible(dialog.Text), "内容");
  EXPECT_EQ(Accessible(dialog.Person), "記入者");
#ifndef _WIN32
  // A combo box says its choice as its name, and its label as the description.
  EXPECT_EQ(Accessible(dialog.Measure, QAccessible::Description), "とった対策");
#endif
  // The word before the date belongs to the accessible name only; the label's own text is the bare
  // date, as the last dialog test reads it.
  EXPECT_EQ(Accessible(dialog.DayLabel), "日付 2025/08/05");
  // Today's time starts at now; the measures are the usual ones, after "none chosen".
  EXPECT_EQ(dialog.Time->time(), QTime(14, 7));
  // Index 0 is the empty choice, so eight items mean seven measures, at 1 to 7.
  ASSERT_EQ(dialog.Measure->count(), 8);
  EXPECT_EQ(dialog.Measure->itemText(1).toStdString(), "休憩を指示");
  EXPECT_EQ(dialog.Measure->itemText(7).toStdString(), "その他");
  std::vector<QWidget*> chain;
  QWidget* w = dialog.Time;
  // Each round records the field, then moves on to the next visible widget that takes focus. The
  // target of the fourth move is not recorded, so what follows the person field is left open.
  for (int i = 0; i < 4; ++i) {
    chain.push_back(w);
    // A field's own inner editor is the field.
    do w = w->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || chain.back()->isAncestorOf(w));
  }
  EXPECT_EQ(chain, (std::vector<QWidget*>{dialog.Time, dialog.Measure, dialog.Text, dialog.Person}));
}

TEST_F(NoteDialogTest, AnEmptyNoteIsRefusedInTheDialogWithTheReason) {
  TNoteDialog dialog(clock, kNow, journal_source::kMainWindow);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* ok = dialog.findChild<QPushButton*>("NoteOk");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(Accessible(ok), "記録");
  ASSERT_FALSE(test::DoAccessibleAction(ok).isEmpty());
  // The press clicks when its animation ends; the reason shows then.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Problem->isVisible(); }, 5000));
  EXPECT_TRUE(dialog.isVisible());
  // A QDialog's result is Rejected before it closes too, so this shows only that it was not
  // accepted; the visibility check shows that it stayed open.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.Note().has_value());
  EXPECT_TRUE(dialog.Problem->isVisible());
  EXPECT_EQ(Accessible(dialog.Problem), "対策を選ぶか、内容を入力してください");

  // Words alone make a note.
  dialog.Text->setText(QString::fromUtf8("送風機を2台追加"));
  ASSERT_FALSE(test::DoAccessibleAction(ok).isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 5000));
  ASSERT_TRUE(dialog.Note().has_value());
  EXPECT_EQ(dialog.Note()->Text, "送風機を2台追加");
}

TEST_F(NoteDialogTest, AFilledDialogGivesItsNoteToWhoeverOpenedIt) {
  QWidget owner;
  owner.show();
  // The callback keeps a reference to this vector, so the vector has to outlive the press that
  // delivers the note.
  std::vector<JournalEvent> added;
  TNoteDialog* dialog = TNoteDialog::Open(&owner, clock, kNow, journal_source::kSignboard,
                                          [&added](const JournalEvent& e) { added.push_back(e); });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_TRUE(dialog->isModal());
  // By keyboard: the measure has the focus; the time typed over for an earlier minute.
  QTest::keyClick(dialog->Measure, Qt::Key_Down);
  // One key down goes from the empty choice at index 0 to the first measure.
  EXPECT_EQ(dialog->Measure->currentText().toStdString(), "休憩を指示");
  // Earlier than now's 14:07, which is why Written is expected below.
  dialog->Time->setTime(QTime(13, 50));
  QTest::keyClicks(dialog->Person, QStringLiteral("Yamada"));
  // Becomes null when the dialog is deleted, which a raw pointer could not show.
  QPointer<TNoteDialog> alive(dialog);
  ASSERT_FALSE(test::DoAccessibleAction(dialog->findChild<QPushButton*>("NoteOk")).isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !added.empty(); }, 5000));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].Text, "休憩を指示");
  EXPECT_EQ(added[0].Person, "Yamada");
  EXPECT_EQ(added[0].Source, journal_source::kSignboard);
  EXPECT_EQ(FormatDateTime("hh:nn:ss", added[0].Time), "13:50:00");
  EXPECT_TRUE(added[0].Written.has_value());
  // It closes and goes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST_F(NoteDialogTest, ANoteOfAnotherDayStartsAtNoonAndCancelAddsNothing) {
  QWidget owner;
  std::vector<JournalEvent> added;
  TNoteDialog* dialog = TNoteDialog::Open(&owner, clock, At(2, 0, 0), journal_source::kReview,
                                          [&added](const JournalEvent& e) { added.push_back(e); });
  // A past day starts at noon, not at the clock's 14:07.
  EXPECT_EQ(dialog->Time->time(), QTime(12, 0));
  EXPECT_EQ(dialog->DayLabel->text().toStdString(), "2025/08/02");
  // With a measure chosen the fields could make a note, so the empty vector at the end is due to
  // Cancel and not to a refusal.
  dialog->Measure->setCurrentIndex(3);
  QPointer<TNoteDialog> alive(dialog);
  ASSERT_FALSE(test::DoAccessibleAction(dialog->findChild<QPushButton*>("NoteCancel")).isEmpty());
  // Waiting for the deletion first gives a late callback time to show up in the vector.
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  EXPECT_TRUE(added.empty());
}

}  // namespace
}  // namespace orb
