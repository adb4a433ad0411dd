// The day review window and the PDF report, off screen, over a folder of scripted day files. What
// it shows is read the way a screen reader reads it: through the accessibility tree.
#include "review/review_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimeEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/clock.h"
#include "mainwindow/trend_plot.h"
#include "monitor/day_journal.h"
#include "support/command_output.h"
#include "support/accessible_action.h"
#include "support/day_rows.h"
#include "review/day_shelf.h"
#include "windows/note_dialog.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;

std::string Accessible(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(kind).toStdString();
}

// The rows of the shelf as assistive technology gets them: each visible row's cells, joined by
// " | " (a month row, then its days while it is open).
std::vector<std::string> AccessibleRows(QWidget* tree) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(tree);
  std::vector<std::string> rows;
  if (node == nullptr) return rows;
  EXPECT_EQ(node->role(), QAccessible::Tree);
  QAccessibleTableInterface* table = node->tableInterface();
  if (table == nullptr) return rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    std::string row;
    for (int c = 0; c < table->columnCount(); ++c) {
      QAccessibleInterface* cell = table->cellAt(r, c);
      row += (c > 0 ? " | " : "") + (cell != nullptr ? cell->text(QAccessible::Name).toStdString() : std::string("?"));
    }
    rows.push_back(row);
  }
  return rows;
}

// The window reads on worker threads: wait until what it shows is the chosen day and the
// shelf's marks are up to date (a deadline, not a guess at how long it takes).
bool Settle(TReviewForm& form) {
  return QTest::qWaitFor([&] { return !form.DayLoading() && !form.ShelfLoading(); }, 20000);
}


DayCount Aug(int day, int hour = 0, int minute = 0) { return test::MinuteAt(2025, 8, day, hour, minute); }

class ReviewWindowTest : public ::testing::Test {
 protected:
  ReviewWindowTest() : clock(Aug(7, 12, 0)) {
    // Aug 4: cool, with a broken last line. Aug 5: a hot afternoon, long layout from 13:00.
    // Aug 6: a file of another program.
    std::vector<std::string> cool = test::HeaderLines(RecordLayout::Short);
    for (int m = 0; m < 600; ++m) cool.push_back(DayRow(RecordLayout::Short, Aug(4, 6) + m / 1440.0, 24, 20, 19));
    folder.Write("RT_20250804.RCD", test::FileBytes(cool) + "2025/08/04 16:00,24,25");
    std::vector<std::string> hot = test::HeaderLines(RecordLayout::Short);
    for (int m = 0; m < 240; ++m) hot.push_back(DayRow(RecordLayout::Short, Aug(5, 9) + m / 1440.0, 29, 26, 24));
    const auto longHeader = test::HeaderLines(RecordLayout::Long);
    hot.insert(hot.end(), longHeader.begin(), longHeader.end());
    for (int m = 0; m < 70; ++m) hot.push_back(DayRow(RecordLayout::Long, Aug(5, 13) + m / 1440.0, 33, 29.5, 27));
    hot.push_back(DayRow(RecordLayout::Long, Aug(5, 14, 20), 34, 31.5, 28));
    folder.Write("RT_20250805.RCD", test::FileBytes(hot));
    folder.Write("RT_20250806.RCD", "a,b\r\n1,2\r\n");
  }

  std::unique_ptr<TReviewForm> Make() {
    auto form = std::make_unique<TReviewForm>(folder.Path(), settings, "Roof-East", clock);
    form->show();
    EXPECT_TRUE(Settle(*form));
    return form;
  }
  // Chooses a day and waits until it is shown.
  bool Choose(TReviewForm& form, DayCount day) { return form.ChooseDay(day) && Settle(form) && form.ChosenDay() == day; }

  test::TempFolder folder;
  HeatStressSettings settings;
  TestClock clock;
};

TEST_F(ReviewWindowTest, ListsTheDaysNewestFirstAndReadsTheChosenOne) {
  auto form = Make();
  EXPECT_EQ(AccessibleRows(form->DayList),
            (std::vector<std::string>{"2025年8月 (3日) | 危険 | 1:11", "2025/08/06 (水) | -- | 0:00",
                                      "2025/08/05 (火) | 危険 | 1:11", "2025/08/04 (月) | ほぼ安全 | 0:00"}));
  // The newest day is chosen at first: another program's file is shown as a day without data.
  EXPECT_EQ(form->ChosenDay(), Aug(6));
  EXPECT_EQ(form->Contents().Minutes.size(), 0u);
  EXPECT_EQ(form->Contents().SkippedLines, 2);
  EXPECT_NE(Accessible(form->Summary, QAccessible::Name).find("欠測 1440分"), std::string::npos);

  // Down the list by keyboard.
  form->DayList->setFocus();
  QTest::keyClick(form->DayList, Qt::Key_Down);
  ASSERT_TRUE(Settle(*form));
  EXPECT_EQ(form->Contents().Minutes.size(), 311u);
  const std::string summary = Accessible(form->Summary, QAccessible::Name);
  for (const char* part : {"2025/08/05 (火)", "最高 WBGT(外) 31.5 ℃ (14:20)", "WBGT28/気温31以上 連続最長 1:11 / 合計 1:11",
                           "連続1時間に到達", "欠測 1129分"})
    EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
  EXPECT_EQ(form->DayChart->SeriesPoints(0).size(), 311u);

  QTest::keyClick(form->DayList, Qt::Key_Down);
  ASSERT_TRUE(Settle(*form));
  EXPECT_EQ(form->Contents().Minutes.size(), 600u);
  EXPECT_EQ(form->Contents().SkippedLines, 1);
  EXPECT_NE(Accessible(form->Summary, QAccessible::Name).find("読めない行 1"), std::string::npos);
}

// A day file dated in 2099 (a clock that was set wrong, a file copied in) is listed apart, after
// the months; it is neither the newest month nor the day the window opens on.
TEST_F(ReviewWindowTest, DayFilesDatedAfterTomorrowAreListedApartAndNeverOpenedFirst) {
  std::vector<std::string> future = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 60; ++m) {
    future.push_back(DayRow(RecordLayout::Short, test::MinuteAt(2099, 1, 1, 9, 0) + m / 1440.0, 33, 31.5, 30));
  }
  folder.Write("RT_20990101.RCD", test::FileBytes(future));
  std::vector<std::string> tomorrow = test::HeaderLines(RecordLayout::Short);
  tomorrow.push_back(DayRow(RecordLayout::Short, Aug(8, 0, 5), 24, 20, 19));
  folder.Write("RT_20250808.RCD", test::FileBytes(tomorrow));
  auto form = Make();
  EXPECT_EQ(AccessibleRows(form->DayList),
            (std::vector<std::string>{"2025年8月 (4日) | 危険 | 1:11", "2025/08/08 (金) | ほぼ安全 | 0:00",
                                      "2025/08/06 (水) | -- | 0:00", "2025/08/05 (火) | 危険 | 1:11",
                                      "2025/08/04 (月) | ほぼ安全 | 0:00", "日付が明日より先の記録 (1日) | 危険 | 1:00"}));
  EXPECT_EQ(form->ChosenDay(), Aug(8)) << "tomorrow (a clock a little ahead) is still a day of the shelf";
  // Chosen on purpose, it is read as any day.
  ASSERT_TRUE(Choose(*form, test::MinuteAt(2099, 1, 1, 0, 0)));
  EXPECT_EQ(form->Contents().Minutes.size(), 60u);
}

// Day files removed while the window is open: once none is left, nothing of the day shown before
// stays on the screen, and there is no report of it to save.
TEST_F(ReviewWindowTest, WhenEveryDayFileIsGoneNoOldDayStaysShown) {
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  ASSERT_EQ(form->Contents().Minutes.size(), 311u);
  for (const char* name : {"RT_20250804.RCD", "RT_20250805.RCD", "RT_20250806.RCD"})
    std::filesystem::remove(folder.Path() / name);
  form->RefreshDays();
  ASSERT_TRUE(Settle(*form));
  EXPECT_EQ(form->Contents().Minutes.size(), 0u);
  EXPECT_EQ(form->DayChart->SeriesPoints(0).size(), 0u);
  EXPECT_EQ(Accessible(form->Summary, QAccessible::Name), "記録のある日がありません");
  EXPECT_FALSE(form->ReportButton->isEnabled());
  EXPECT_FALSE(form->CsvButton->isEnabled());
}

TEST_F(ReviewWindowTest, ChartShowsTheChosenQuantityOverTheWholeDayWithBands) {
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  EXPECT_EQ(form->Quantity->currentText().toStdString(), "WBGT(外)");
  EXPECT_NEAR(form->DayChart->Window().Min, Aug(5), 1e-9);
  EXPECT_NEAR(form->DayChart->Window().Span(), 1.0, 1e-9);
  EXPECT_EQ(form->DayChart->Bands().size(), 4u);
  EXPECT_EQ(form->DayChart->SeriesPoints(0).back().Y, 31.5);
  EXPECT_TRUE(form->DayChart->SeriesPoints(0).back().Break);  // 14:20 after a gap

  form->ChooseQuantity(MainQuantity::Humidity);
  EXPECT_TRUE(form->DayChart->Bands().empty());
  EXPECT_EQ(form->DayChart->SeriesPoints(0).back().Y, 64);  // air + 30
  EXPECT_NE(Accessible(form->DayChart, QAccessible::Description).find("湿度"), std::string::npos);
}

TEST_F(ReviewWindowTest, ZoomPanAndTheValueUnderThePointer) {
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  TrendPlot* chart = form->DayChart;
  chart->resize(1000, 300);
  // Keys: zoom in, pan, stay inside the day; Home shows the whole day again.
  chart->setFocus();
  QTest::keyClick(chart, Qt::Key_Plus);
  EXPECT_NEAR(chart->Window().Span(), 0.8, 1e-9);
  for (int i = 0; i < 5; ++i) QTest::keyClick(chart, Qt::Key_Right);
  EXPECT_NEAR(chart->Window().Max, Aug(6), 1e-9);
  // After a key the value in the middle of the window is read out: 14:00 is a hot long row.
  const std::string atMiddle = Accessible(form->PointerValue, QAccessible::Name);
  EXPECT_EQ(atMiddle.rfind("カーソル位置: ", 0), 0u) << atMiddle;
  QTest::keyClick(chart, Qt::Key_Home);
  EXPECT_NEAR(chart->Window().Span(), 1.0, 1e-9);

  // The pointer over 13:30 of the whole day.
  const QRect area = chart->rect();
  double x = -1;
  for (int px = area.left(); px < area.right(); ++px) {
    QMouseEvent move(QEvent::MouseMove, QPointF(px, 100), chart->mapToGlobal(QPointF(px, 100)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    if (chart->CursorTime() >= Aug(5, 13, 30)) {
      x = px;
      break;
    }
  }
  ASSERT_GE(x, 0);
  const std::string text = Accessible(form->PointerValue, QAccessible::Name);
  EXPECT_TRUE(text == "カーソル位置: 13:30 WBGT(外) 29.5 ℃" || text == "カーソル位置: 13:31 WBGT(外) 29.5 ℃") << text;
#ifndef _WIN32  // where the night lies depends on the axis labels' width, other faces under Wine
  // Over the night, where nothing was recorded.
  QMouseEvent night(QEvent::MouseMove, QPointF(area.left() + 60, 100), chart->mapToGlobal(QPointF(area.left() + 60, 100)),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(chart, &night);
  const std::string empty = Accessible(form->PointerValue, QAccessible::Name);
  EXPECT_NE(empty.find("WBGT(外) --"), std::string::npos) << empty;
#endif
}

TEST_F(ReviewWindowTest, ControlsAreNamedAndReachedByTab) {
  auto form = Make();
  EXPECT_EQ(Accessible(form->DayList, QAccessible::Name), "記録のある日");
  // A combo box says its current choice as its name.
#ifdef _WIN32
  // Windows' convention, which Qt follows there: the label as the name, the choice as the value.
  EXPECT_EQ(Accessible(form->Quantity, QAccessible::Name), "表示する量");
  EXPECT_EQ(Accessible(form->Quantity, QAccessible::Value), "WBGT(外)");
#else
  EXPECT_EQ(Accessible(form->Quantity, QAccessible::Name), "WBGT(外)");
  EXPECT_EQ(Accessible(form->Quantity, QAccessible::Description), "表示する量");
#endif
  EXPECT_EQ(Accessible(form->DayChart, QAccessible::Name), "日のグラフ");
  EXPECT_EQ(Accessible(form->ReportButton, QAccessible::Name), "日報PDF...");
  EXPECT_FALSE(Accessible(form->ReportButton, QAccessible::Description).empty());
  EXPECT_EQ(Accessible(form->FolderButton, QAccessible::Name), "記録フォルダを開く");
  EXPECT_FALSE(Accessible(form->FolderButton, QAccessible::Description).empty());
  EXPECT_EQ(Accessible(form->ShelfStatus, QAccessible::Name), "記録 3日");
  EXPECT_EQ(Accessible(form->MonthReportButton, QAccessible::Name), "月報PDF...");
  EXPECT_FALSE(Accessible(form->MonthReportButton, QAccessible::Description).empty());
  std::vector<QWidget*> chain;
  QWidget* w = form->DayList;
  for (int i = 0; i < 9; ++i) {
    chain.push_back(w);
    do w = w->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus);
  }
  EXPECT_EQ(chain, (std::vector<QWidget*>{form->DayList, form->Quantity, form->DayChart, form->PointerValue,
                                          form->Summary, form->ReportButton, form->MonthReportButton,
                                          form->CsvButton, form->FolderButton}));
}

// The month of the shelf's entry, a month or a day's, goes to the month report, read off the
// window's thread; the PDF has the month's days.
TEST_F(ReviewWindowTest, MonthReportOfTheChosenMonthEntryIsWrittenAsPdf) {
#ifdef _WIN32
  GTEST_SKIP() << "read back with poppler's tools, which run on Linux; the PDF is the same code's";
#endif
  auto form = Make();
  ASSERT_EQ(form->DayList->topLevelItemCount(), 1);
  form->DayList->setCurrentItem(form->DayList->topLevelItem(0));  // the month entry
  ASSERT_TRUE(form->ChosenMonth().has_value());
  EXPECT_EQ(*form->ChosenMonth(), (YearMonth{2025, 8}));
  EXPECT_TRUE(form->MonthReportButton->isEnabled());
  const QString pdf = QString::fromStdString((folder.Path() / "month.pdf").string());
  QSignalSpy saved(form.get(), &TReviewForm::MonthReportSaved);
  form->SaveMonthReportPdf(*form->ChosenMonth(), pdf);
  ASSERT_TRUE(saved.wait(20000));
  EXPECT_EQ(saved.at(0).at(0).toString(), pdf);
  EXPECT_TRUE(saved.at(0).at(1).toBool());
  const std::string quoted = "'" + pdf.toStdString() + "'";
  const std::string info = test::CommandOutput("pdfinfo " + quoted);
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  const std::string text = test::CommandOutput("pdftotext -layout " + quoted + " -");
  for (const char* part : {"暑さ指数 月報", "観測点: Roof-East", "2025年8月", "確認者", "衛生管理者", "作成 2025/08/07 12:00"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  // The 5th's line: highest 31.5 at 14:20, an hour on end reached.
  EXPECT_TRUE(std::regex_search(text, std::regex("5 \\(火\\)\\s+31\\.5\\s+14:20"))) << text;
  EXPECT_NE(text.find("1:11 到達"), std::string::npos) << text;

  // By keyboard, on a day of the month: the button opens the save prompt on the month's file name.
  // (Cancelled: a folder saved to would be where the next test's prompts start.)
  ASSERT_TRUE(Choose(*form, Aug(4)));
  std::string proposed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    proposed = dialog->selectedFiles().value(0).toStdString();
    dialog->reject();
  });
  ASSERT_TRUE(form->MonthReportButton->isEnabled());
  form->MonthReportButton->setFocus();
  QTest::keyClick(form->MonthReportButton, Qt::Key_Space);
  EXPECT_NE(proposed.find("暑さ指数月報_202508.pdf"), std::string::npos) << "the save prompt proposed: " << proposed;
  EXPECT_EQ(saved.size(), 1) << "nothing is written when the prompt is cancelled";
}

// The journal list's rows as assistive technology gets them, once the view has laid out the rows
// it was just given (as it does before anyone can ask).
std::vector<std::string> JournalRows(TReviewForm& form) {
  QCoreApplication::processEvents();
  return AccessibleRows(form.JournalList);
}

// Aug 5's journal: the program's start, an alarm, its acknowledgement, a note written later and a
// level change.
void WriteAug5Journal(const std::filesystem::path& folder) {
  TestClock at(Aug(5, 8, 0));
  DayJournal journal(at, folder);
  journal.Add(std::string(journal_kind::kProgramStart), "プログラム開始 0.80a", {}, journal_source::kMainWindow);
  at.Set(Aug(5, 14, 0));
  journal.Add(std::string(journal_kind::kAlarmHour), "WBGT28以上が1時間続きました", "31.0", journal_source::kMainWindow);
  at.Set(Aug(5, 14, 2));
  journal.Add(std::string(journal_kind::kAlarmAcknowledged), "確認: 連続1時間", {}, journal_source::kSignboard);
  JournalEvent note;
  note.Time = Aug(5, 14, 10);
  note.Kind = journal_kind::kNote;
  note.Text = "休憩を指示　屋根班";
  note.Source = journal_source::kMainWindow;
  note.Person = "山田";
  note.Written = Aug(5, 14, 30);
  at.Set(Aug(5, 14, 30));
  journal.Add(note);
  at.Set(Aug(5, 14, 31));
  journal.Add(std::string(journal_kind::kLevel), "危険", "31.5", journal_source::kMainWindow);
}

TEST_F(ReviewWindowTest, TheShownDaysJournalIsListedAndItsAlarmsAndNotesMarkTheChart) {
  WriteAug5Journal(folder.Path());
  auto form = Make();
  EXPECT_EQ(Accessible(form->JournalList, QAccessible::Name), "この日の出来事");
  ASSERT_TRUE(Choose(*form, Aug(5)));
  EXPECT_EQ(JournalRows(*form),
            (std::vector<std::string>{"08:00:00 | 起動 | プログラム開始 0.80a |  | メイン画面 | ",
                                      "14:00:00 | 警報 | WBGT28以上が1時間続きました | 31.0 | メイン画面 | ",
                                      "14:02:00 | 確認 | 確認: 連続1時間 |  | 大型表示 | ",
                                      "14:10:00 | 対策 | 休憩を指示　屋根班 (2025/08/05 14:30 記入) |  | メイン画面 | 山田",
                                      "14:31:00 | レベル | 危険 | 31.5 | メイン画面 | "}));
  // The alarm and the note on the chart's time axis, and said in its description.
  const auto& marks = form->DayChart->TimeMarks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(FormatDateTime("hh:nn", marks[0].Time), "14:00");
  EXPECT_EQ(marks[0].Label.toStdString(), "警報");
  EXPECT_EQ(FormatDateTime("hh:nn", marks[1].Time), "14:10");
  EXPECT_EQ(marks[1].Label.toStdString(), "対策");
  EXPECT_NE(Accessible(form->DayChart, QAccessible::Description).find("印: 14:00 警報, 14:10 対策"), std::string::npos)
      << Accessible(form->DayChart, QAccessible::Description);
  // The marks are drawn: the note's colour stands in the plot at its time.
  const QImage shot = form->DayChart->grab().toImage();
  int blue = 0;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y)
      if (shot.pixelColor(x, y) == QColor(0, 70, 200)) ++blue;
  EXPECT_GT(blue, 10);

  // Tab goes on from the folder button to the note button and the list.
  QWidget* w = form->FolderButton;
  std::vector<QWidget*> chain;
  for (int i = 0; i < 3; ++i) {
    chain.push_back(w);
    do w = w->nextInFocusChain();
    while (w->focusPolicy() == Qt::NoFocus);
  }
  EXPECT_EQ(chain, (std::vector<QWidget*>{form->FolderButton, form->NoteButton, form->JournalList}));

  // Another day has its own journal: none here.
  ASSERT_TRUE(Choose(*form, Aug(4)));
  EXPECT_TRUE(JournalRows(*form).empty());
  EXPECT_TRUE(form->DayChart->TimeMarks().empty());
}

// A note for the day shown: the dialog over the review window, the note in that day's journal with
// the time it was written, and the list read again.
TEST_F(ReviewWindowTest, ANoteForTheShownDayGoesToItsJournalAndIntoTheList) {
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  // No journal to write to: no note.
  EXPECT_FALSE(form->NoteButton->isEnabled());
  DayJournal journal(clock, folder.Path());
  form->SetJournalWriter([&journal](const JournalEvent& e) { journal.Add(e); });
  EXPECT_TRUE(form->NoteButton->isEnabled());
  EXPECT_EQ(Accessible(form->NoteButton, QAccessible::Name), "対策を記録...");
  ASSERT_FALSE(test::DoAccessibleAction(form->NoteButton).isEmpty());
  TNoteDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = form->findChild<TNoteDialog*>()) != nullptr && dialog->isVisible(); }, 5000));
  EXPECT_EQ(dialog->DayLabel->text().toStdString(), "2025/08/05");
  dialog->Time->setTime(QTime(13, 45));
  dialog->Measure->setCurrentIndex(5);
  dialog->Person->setText(QString::fromUtf8("佐藤"));
  QSignalSpy shown(form.get(), &TReviewForm::DayShown);
  ASSERT_FALSE(test::DoAccessibleAction(dialog->findChild<QPushButton*>("NoteOk")).isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 20000));

  const JournalContents written = ReadJournal(JournalFilePath(folder.Path(), Aug(5)), Aug(5));
  ASSERT_EQ(written.Events.size(), 1u);
  EXPECT_EQ(written.Events[0].Kind, journal_kind::kNote);
  EXPECT_EQ(written.Events[0].Text, "冷却 (送風・日陰)");
  EXPECT_EQ(written.Events[0].Source, journal_source::kReview);
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", written.Events[0].Time), "2025/08/05 13:45");
  ASSERT_TRUE(written.Events[0].Written.has_value());
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", *written.Events[0].Written), "2025/08/07 12:00");
  EXPECT_EQ(JournalRows(*form),
            (std::vector<std::string>{"13:45:00 | 対策 | 冷却 (送風・日陰) (2025/08/07 12:00 記入) |  | 記録の振り返り | 佐藤"}));
  EXPECT_EQ(form->DayChart->TimeMarks().size(), 1u);
}

TEST_F(ReviewWindowTest, ReportPdfHasTheFiguresInJapaneseWithEmbeddedFonts) {
#ifdef _WIN32
  GTEST_SKIP() << "read back with poppler's tools, which run on Linux; the PDF is the same code's";
#endif
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  const QString pdf = QString::fromStdString((folder.Path() / "report.pdf").string());
  ASSERT_TRUE(form->SaveReportPdf(pdf));
  const std::string quoted = "'" + pdf.toStdString() + "'";
  const std::string info = test::CommandOutput("pdfinfo " + quoted);
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  std::string text = test::CommandOutput("pdftotext -layout " + quoted + " -");
  for (const char* part : {"暑さ指数 日報", "観測点: Roof-East", "2025/08/05 (火)", "31.5 ℃ (14:20)", "危険",
                           "厳重警戒", "ほぼ安全", "1:10 (70分)", "連続の最長 (13:00から) 1:11", "報告・対策の基準 1:00",
                           "到達", "1日の合計 1:11", "報告・対策の基準 4:00", "以内", "欠測: 1129分", "最高気温: 35.0 ℃ (14:20)",
                           "時間ごとの最高 WBGT(外)", "責任者", "確認者"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  // The limits are where reporting and measures are due, never called a cap on work.
  for (const char* cap : {"上限 1:00", "上限 4:00"}) EXPECT_EQ(text.find(cap), std::string::npos) << cap << " in\n" << text;
  // The hourly table: 9 to 11 o'clock in the first row, 12 to 14 starting the second.
  EXPECT_TRUE(std::regex_search(text, std::regex("--\\s+26\\.0\\s+26\\.0\\s+26\\.0\\s*\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\s*26\\.0\\s+29\\.5\\s+31\\.5\\s+--"))) << text;
  // Every font is embedded (the "emb" column), and there is at least one.
  const std::string fonts = test::CommandOutput("pdffonts " + quoted);
  int lines = 0;
  for (std::size_t at = fonts.find('\n', fonts.find("----")); at != std::string::npos && at + 1 < fonts.size();
       at = fonts.find('\n', at + 1)) {
    const std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    ++lines;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
  }
  EXPECT_GE(lines, 1) << fonts;
}

// The report of a day with a journal: the alarms, acknowledgements and notes in a table (not the
// program's start or the level changes), the station, the program's version and when it was made.
// Many events go on onto a second page, which says it is the table continued.
TEST_F(ReviewWindowTest, ReportPdfListsTheDaysEventsAndSaysWhoMadeItWhen) {
#ifdef _WIN32
  GTEST_SKIP() << "read back with poppler's tools, which run on Linux; the PDF is the same code's";
#endif
  WriteAug5Journal(folder.Path());
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  const std::string pdf = (folder.Path() / "events.pdf").string();
  ASSERT_TRUE(form->SaveReportPdf(QString::fromStdString(pdf)));
  EXPECT_NE(test::CommandOutput("pdfinfo '" + pdf + "'").find("Pages:           1\n"), std::string::npos);
  const std::string text = test::CommandOutput("pdftotext -layout '" + pdf + "' -");
  for (const char* part : {"観測点: Roof-East", "出来事 (警報・確認・対策)", "時刻", "内容", "発生元", "記入者",
                           "14:00", "警報 WBGT28以上が1時間続きました", "31.0", "14:02", "確認 確認: 連続1時間",
                           "大型表示", "14:10", "屋根班", "(14:30 記入)", "山田", "作成 2025/08/07 12:00",
                           "ORB monitor 0.80a"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  for (const char* left : {"プログラム開始", "レベル 危険"}) EXPECT_EQ(text.find(left), std::string::npos) << left;
  // In time order: the alarm, its acknowledgement, the note.
  EXPECT_LT(text.find("14:00 "), text.find("14:02 "));
  EXPECT_LT(text.find("14:02 "), text.find("14:10 "));

  // Eighty notes: the table goes on over the page.
  {
    TestClock at(Aug(5, 16, 0));
    DayJournal journal(at, folder.Path());
    for (int i = 0; i < 80; ++i) {
      at.Set(Aug(5, 16, 0) + i / 1440.0);
      journal.Add(std::string(journal_kind::kNote), "水分・塩分の補給 " + std::to_string(i + 1) + "回目", {},
                  journal_source::kMainWindow);
    }
  }
  form->RefreshDays();
  ASSERT_TRUE(Settle(*form));
  ASSERT_EQ(form->Journal().Events.size(), 85u);
  const std::string many = (folder.Path() / "many.pdf").string();
  ASSERT_TRUE(form->SaveReportPdf(QString::fromStdString(many)));
  // The figures on the first page, the table from the second on; the last page ends it.
  std::smatch pages;
  const std::string info = test::CommandOutput("pdfinfo '" + many + "'");
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages:\\s+(\\d+)"))) << info;
  const int count = std::stoi(pages[1]);
  EXPECT_GE(count, 3) << "85 rows do not fit one page";
  const std::string first = test::CommandOutput("pdftotext -layout -f 1 -l 1 '" + many + "' -");
  EXPECT_NE(first.find("時間ごとの最高"), std::string::npos);
  EXPECT_EQ(first.find("1回目"), std::string::npos) << first;
  const std::string second = test::CommandOutput("pdftotext -layout -f 2 -l 2 '" + many + "' -");
  EXPECT_NE(second.find("出来事 (警報・確認・対策)"), std::string::npos) << second;
  EXPECT_NE(second.find("1回目"), std::string::npos) << second;
  EXPECT_NE(second.find("作成 2025/08/07 12:00"), std::string::npos) << second;
  const std::string last = test::CommandOutput("pdftotext -layout -f " + std::to_string(count) + " -l " + std::to_string(count) +
                                  " '" + many + "' -");
  EXPECT_NE(last.find("出来事 (警報・確認・対策) (続き)"), std::string::npos) << last;
  EXPECT_NE(last.find("80回目"), std::string::npos) << last;
  EXPECT_NE(last.find("作成 2025/08/07 12:00"), std::string::npos) << last;
}

// Today's report is of the minutes up to now: the time it stands at, and the minutes before the
// first row apart from those missing after it.
TEST_F(ReviewWindowTest, TodaysReportSaysUpToWhenAndTheMinutesBeforeTheFirstRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "read back with poppler's tools, which run on Linux; the PDF is the same code's";
#endif
  // Today (Aug 7, now 12:00): 9:00-9:59 and 10:30-11:59.
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 60; ++m) lines.push_back(DayRow(RecordLayout::Short, Aug(7, 9) + m / 1440.0, 26, 22, 20));
  for (int m = 0; m < 90; ++m) lines.push_back(DayRow(RecordLayout::Short, Aug(7, 10, 30) + m / 1440.0, 26, 22, 20));
  folder.Write("RT_20250807.RCD", test::FileBytes(lines));
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(7)));
  EXPECT_EQ(form->Figures().RecordedMinutes, 150);
  EXPECT_EQ(form->Figures().MinutesBeforeFirstRecord, 540);
  EXPECT_EQ(form->Figures().MissingAfterFirstRecord(), 30);
  const std::string pdf = (folder.Path() / "today.pdf").string();
  ASSERT_TRUE(form->SaveReportPdf(QString::fromStdString(pdf)));
  const std::string text = test::CommandOutput("pdftotext -layout '" + pdf + "' -");
  for (const char* part : {"暑さ指数 日報 (12:00 時点)", "この日の警報・確認・対策の記録はありません"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("12:00 時点\\s+記録開始前: 540分\\s+欠測: 30分\\s+記録: 150分"))) << text;
  // A past day has no "as of" and counts every minute without a row as missing.
  ASSERT_TRUE(Choose(*form, Aug(5)));
  ASSERT_TRUE(form->SaveReportPdf(QString::fromStdString(pdf)));
  const std::string past = test::CommandOutput("pdftotext -layout '" + pdf + "' -");
  EXPECT_EQ(past.find("時点"), std::string::npos) << past;
  EXPECT_EQ(past.find("記録開始前"), std::string::npos) << past;
  EXPECT_NE(past.find("欠測: 1129分"), std::string::npos) << past;
}

// The save dialogs start in the record folder, then in the last folder saved to; never in the
// working folder.
TEST_F(ReviewWindowTest, SaveDialogsStartInTheRecordFolderThenInTheLastOneUsed) {
  auto form = Make();
  ASSERT_TRUE(Choose(*form, Aug(5)));
  const std::filesystem::path elsewhere = folder.Path() / "reports";
  std::filesystem::create_directory(elsewhere);
  std::vector<std::string> started;
  // Answers the dialog the button opens: notes its folder, then cancels or saves into elsewhere.
  auto answer = [&](bool save) {
    QTimer::singleShot(0, [&, save] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      started.push_back(QDir::toNativeSeparators(dialog->directory().absolutePath()).toStdString());
      if (!save) return dialog->reject();
      dialog->selectFile(QString::fromStdString((elsewhere / "summary.csv").string()));
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
  };
  answer(false);
  QTest::mouseClick(form->CsvButton, Qt::LeftButton);
  answer(false);
  QTest::mouseClick(form->ReportButton, Qt::LeftButton);
  answer(true);
  QTest::mouseClick(form->CsvButton, Qt::LeftButton);
  answer(false);
  QTest::mouseClick(form->ReportButton, Qt::LeftButton);
  const std::string record = std::filesystem::canonical(folder.Path()).string();
  EXPECT_EQ(started, (std::vector<std::string>{record, record, record, std::filesystem::canonical(elsewhere).string()}));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "summary.csv"));
}

// A header once and a line per day saved; two clicks on the same day leave one line of it, with the
// figures of the last save.
TEST_F(ReviewWindowTest, CsvSummaryGetsAHeaderOnceAndOneLinePerDay) {
  auto form = Make();
  const QString csv = QString::fromStdString((folder.Path() / "summary.csv").string());
  const std::string expected = DayReportCsvHeader() + "\r\n" +
                               "2025/08/05,Roof-East,WBGT(外),31.5,14:20,1,70,240,0,0,71,71,1,0,1129,0\r\n"
                               "2025/08/04,Roof-East,WBGT(外),20.0,06:00,0,0,0,0,600,0,0,0,0,840,1\r\n";
  ASSERT_TRUE(Choose(*form, Aug(5)));
  ASSERT_TRUE(form->SaveSummaryCsv(csv));
  ASSERT_TRUE(Choose(*form, Aug(4)));
  ASSERT_TRUE(form->SaveSummaryCsv(csv));
  EXPECT_EQ(Cp932ToUtf8(folder.Read("summary.csv")), expected);
  ASSERT_TRUE(Choose(*form, Aug(5)));
  ASSERT_TRUE(form->SaveSummaryCsv(csv));
  ASSERT_TRUE(form->SaveSummaryCsv(csv));
  EXPECT_EQ(Cp932ToUtf8(folder.Read("summary.csv")), expected) << "saved again: replaced, not added";
}

// A folder where the summary file should be: said, and nothing else touched.
TEST_F(ReviewWindowTest, CsvSummaryIntoSomethingThatIsNotAFileIsRefused) {
  auto form = Make();
  std::filesystem::create_directory(folder.Path() / "summary.csv");
  ASSERT_TRUE(Choose(*form, Aug(5)));
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  EXPECT_FALSE(form->SaveSummaryCsv(QString::fromStdString((folder.Path() / "summary.csv").string())));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "summary.csv"));
}

// A day's reading happens on a worker: choosing returns at once, and until the day is read the
// window shows nothing of it as if it were read (no figures, no report).
TEST_F(ReviewWindowTest, AChosenDayIsReadOffTheWindowsThreadAndShownWhenRead) {
  // A day large enough that its reading cannot be over before the window looks.
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Long);
  for (int m = 0; m < 1440; ++m) lines.push_back(DayRow(RecordLayout::Long, Aug(3) + m / 1440.0, 30, 27, 25));
  const std::string day = test::FileBytes(lines);
  std::string bytes;
  while (bytes.size() < (8u << 20)) bytes += day;  // the same rows again and again
  folder.Write("RT_20250803.RCD", bytes);
  auto form = Make();
  QSignalSpy shown(form.get(), &TReviewForm::DayShown);
  ASSERT_TRUE(form->ChooseDay(Aug(3)));
  EXPECT_TRUE(form->DayLoading());
  EXPECT_FALSE(form->ReportButton->isEnabled());
  EXPECT_FALSE(form->CsvButton->isEnabled());
  EXPECT_EQ(form->Contents().Minutes.size(), 0u) << "the day shown before is not shown as this one";
  EXPECT_NE(Accessible(form->Summary, QAccessible::Name).find("2025/08/03 (日)　読み込み中"), std::string::npos)
      << Accessible(form->Summary, QAccessible::Name);
  EXPECT_TRUE(form->DayChart->SeriesPoints(0).empty());
  ASSERT_TRUE(Settle(*form));
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toDouble(), Aug(3));
  EXPECT_EQ(form->Figures().RecordedMinutes, 1440);
  EXPECT_TRUE(form->ReportButton->isEnabled());
}

// Down the list faster than the days are read: a reading for a day no longer chosen is dropped,
// and only the day chosen last is shown.
TEST_F(ReviewWindowTest, AReadingForADayNoLongerChosenIsDropped) {
  auto form = Make();
  QSignalSpy shown(form.get(), &TReviewForm::DayShown);
  ASSERT_TRUE(form->ChooseDay(Aug(5)));
  ASSERT_TRUE(form->ChooseDay(Aug(4)));
  ASSERT_TRUE(form->ChooseDay(Aug(5)));
  ASSERT_TRUE(form->ChooseDay(Aug(4)));
  ASSERT_TRUE(Settle(*form));
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toDouble(), Aug(4));
  EXPECT_EQ(form->Contents().Minutes.size(), 600u);
  EXPECT_EQ(form->Figures().Day, Aug(4));
  EXPECT_NE(Accessible(form->Summary, QAccessible::Name).find("2025/08/04 (月)"), std::string::npos);
}

// Months newest first, each day marked with its highest level (the name on its colour) and its
// hot minutes; the figures come from the index beside the records after the first opening, and a
// day whose file is newer than its entry is read again.
TEST_F(ReviewWindowTest, TheShelfGroupsByMonthAndKeepsItsFiguresInAnIndex) {
  std::vector<std::string> july = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 90; ++m)
    july.push_back(DayRow(RecordLayout::Short, test::MinuteAt(2025, 7, 31, 12, 0) + m / 1440.0, 30, 28.5, 26));
  folder.Write("RT_20250731.RCD", test::FileBytes(july));
  {
    auto form = Make();
    EXPECT_EQ(form->LastShelfUpdate().DaysRead, 4);
    EXPECT_EQ(form->LastShelfUpdate().IndexProblem, "");
    // The newest month is open, the others closed until asked for.
    EXPECT_EQ(AccessibleRows(form->DayList),
              (std::vector<std::string>{"2025年8月 (3日) | 危険 | 1:11", "2025/08/06 (水) | -- | 0:00",
                                        "2025/08/05 (火) | 危険 | 1:11", "2025/08/04 (月) | ほぼ安全 | 0:00",
                                        "2025年7月 (1日) | 厳重警戒 | 1:30"}));
    QTreeWidgetItem* august = form->DayList->topLevelItem(0);
    QTreeWidgetItem* hot = august->child(1);
    const Rgb red = HeatLevelBackground(HeatLevel::Danger);
    const Rgb white = HeatLevelText(HeatLevel::Danger);
    EXPECT_EQ(hot->background(1).color(), QColor(red.R, red.G, red.B));
    EXPECT_EQ(hot->foreground(1).color(), QColor(white.R, white.G, white.B));
    EXPECT_NE(hot->toolTip(0).toStdString().find("最高 WBGT(外) 31.5 ℃　最高気温 35.0 ℃"), std::string::npos)
        << hot->toolTip(0).toStdString();
    // A July day by keyboard: down past August's days, open July, down to its day.
    form->DayList->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(form->DayList, Qt::Key_Down);
    QTest::keyClick(form->DayList, Qt::Key_Right);
    QTest::keyClick(form->DayList, Qt::Key_Down);
    ASSERT_TRUE(Settle(*form));
    EXPECT_EQ(form->ChosenDay(), test::MinuteAt(2025, 7, 31, 0, 0));
    EXPECT_EQ(form->Figures().TotalHot, 90);
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(folder.Path() / kDayIndexFileName));

  // The second opening reads no day for the shelf.
  auto form = Make();
  EXPECT_EQ(form->LastShelfUpdate().DaysRead, 0);
  EXPECT_EQ(form->LastShelfUpdate().DaysFromIndex, 4);
  EXPECT_EQ(AccessibleRows(form->DayList)[3], "2025/08/04 (月) | ほぼ安全 | 0:00");

  // Aug 4 gets hot rows appended and a later time: read again, its mark follows.
  std::vector<std::string> more;
  for (int m = 0; m < 65; ++m) more.push_back(DayRow(RecordLayout::Short, Aug(4, 17) + m / 1440.0, 32, 29, 27));
  std::string bytes = folder.Read("RT_20250804.RCD");
  bytes = bytes.substr(0, bytes.rfind("\r\n") + 2) + test::FileBytes(more);
  folder.Write("RT_20250804.RCD", bytes);
  const auto path = folder.Path() / "RT_20250804.RCD";
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  form->RefreshDays();
  ASSERT_TRUE(Settle(*form));
  EXPECT_EQ(form->LastShelfUpdate().DaysRead, 1);
  EXPECT_EQ(AccessibleRows(form->DayList)[3], "2025/08/04 (月) | 厳重警戒 | 1:05");
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened.push_back(url); }
};

TEST_F(ReviewWindowTest, TheFolderButtonOpensTheRecordFolderInTheFileManager) {
  auto form = Make();
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  form->FolderButton->setFocus();
  QTest::keyClick(form->FolderButton, Qt::Key_Space);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.Opened.size(), 1u);
  EXPECT_EQ(catcher.Opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.Path().string())));
}

}  // namespace
}  // namespace orb

#include "review_window_test.moc"
