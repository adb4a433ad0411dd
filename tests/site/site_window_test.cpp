// The site office's window, off screen, fed by a scripted message source and a clock the test
// moves. What it shows is read the way a screen reader reads it: through the accessibility tree.
#include "site/site_window.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <memory>

#include "app/qt_prompts.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "monitor/day_journal.h"
#include "monitor/record_files.h"
#include "publish/payloads.h"
#include "review/review_window.h"
#include "site/message_source.h"
#include "site/site_core.h"
#include "site/site_table_model.h"
#include "support/command_output.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Drives the office window with messages, times and archive files set up by the tests, and
// compares accessible texts, model data and the text of written PDFs with what is expected.
// Second() queues messages in ScriptedSource, and the window's Refresh takes them and brings the
// table, alerts and lists up to date. The window's own timer is stopped, so a test decides when a
// second passes. Site.ini has to be written before the first Form() call, which loads it and
// builds the core and the window. Reports and review windows read the station folders under Site
// in the fixture's temporary folder.
DayCount Jul1(int hour, int minute, int second = 0) { return EncodeDateTime({2026, 7, 1, hour, minute, second, 0}); }

// Takes the place of the broker connection. It has no thread of its own, so messages wait in
// pending until the window asks for them.
class ScriptedSource final : public SiteMessageSource {
 public:
  std::vector<IncomingMessage> Take() override {
    std::vector<IncomingMessage> out;
    // The swap hands over the whole queue and leaves pending empty, so a message is delivered
    // once.
    out.swap(pending);
    return out;
  }
  std::string StatusText() const override { return "MQTT 受信中 test:1883"; }
  std::vector<std::string> TakeLog() override { return {}; }
  void Stop() override { ++stops; }
  int stops = 0;
  // In order of arrival. Second() appends to it, and a test may fill it directly when messages
  // should wait without a Refresh.
  std::vector<IncomingMessage> pending;
};

// The topic begins with orb, the prefix the core is built with in Form(). The indoor value lies
// one degree under the outdoor one, so a cell that shows wbgt itself, such as 32.0 ℃ (外), proves
// that the outdoor value was taken.
IncomingMessage Live(const std::string& station, double wbgt, DayCount time) {
  MeasurementRecord r;
  r.Measuring = 1;
  r.AirTemp = 27.0f;
  r.Humidity = 55.5f;
  r.GlobeTemp = 31.0f;
  r.WbgtOutdoor = static_cast<float>(wbgt);
  r.WbgtIndoor = static_cast<float>(wbgt - 1);
  r.AbsHumidity = 12.5f;
  r.DewPoint = 17.5f;
  return {"orb/" + station + "/live", *LivePayload(r, HeatStressSettings{}, time, 540), false};
}

// The link text goes into the payload as given, and the table turns it into Japanese: collecting
// becomes 収集中 and sensor silent becomes センサー応答なし.
IncomingMessage Status(const std::string& station, const std::string& link) {
  return {"orb/" + station + "/status", OnlinePayload(link, Jul1(10, 0), 540), true};
}

// Every cell of the table as assistive technology gets it, row by row.
std::vector<std::vector<std::string>> AccessibleCells(QWidget* table) {
  std::vector<std::vector<std::string>> out;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(table);
  // Without an accessible interface the result is empty, so the size checks of the callers fail
  // instead of a null pointer being followed.
  if (node == nullptr) return out;
  // EXPECT and not ASSERT, because ASSERT leaves with a bare return and this function has to
  // return a value.
  EXPECT_EQ(node->role(), QAccessible::Table);
  QAccessibleTableInterface* t = node->tableInterface();
  if (t == nullptr) return out;
  for (int r = 0; r < t->rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t->columnCount(); ++c) row.push_back(t->cellAt(r, c)->text(QAccessible::Name).toStdString());
    out.push_back(row);
  }
  return out;
}

// The texts in list order. A list without an accessible interface gives the same empty result as a
// list without items.
std::vector<std::string> AccessibleItems(QWidget* list) {
  std::vector<std::string> items;
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
  if (node == nullptr) return items;
  for (int i = 0; i < node->childCount(); ++i) items.push_back(node->child(i)->text(QAccessible::Name).toStdString());
  return items;
}


class SiteWindowTest : public ::testing::Test {
 protected:
  // As with a screen reader running: the tree follows every change of the table.
  static void SetUpTestSuite() { QAccessible::setActive(true); }

  // Builds core and window at the first call and returns the same window afterwards, so even a
  // plain read such as Form().Model may be what starts the office.
  TSiteForm& Form() {
    if (!form_) {
      // The core has to exist before the form, which is given a reference to it. The registry is
      // read from Site.ini at this moment; a file written later does not reach this core.
      core_ = std::make_unique<SiteCore>(folder.Path(), "orb", HeatStressSettings{}, clock,
                                         LoadSiteRegistry(folder.Path() / "Site.ini"));
      form_ = std::make_unique<TSiteForm>(*core_, &source);
      form_->RefreshTimer->stop();  // the test says when a second has passed
      form_->show();
      // A window that is not exposed gets no paint events, and the test that counts paints depends
      // on them.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    return *form_;
  }
  // One tick of the window's timer, done by hand. New messages go behind those already waiting,
  // then Refresh takes them all. The clock is not moved here: a test that wants time to pass
  // advances it first. Pending events are handled before returning, so the caller reads a settled
  // window.
  void Second(std::vector<IncomingMessage> messages = {}) {
    source.pending.insert(source.pending.end(), messages.begin(), messages.end());
    Form().Refresh();
    QCoreApplication::processEvents();
  }

  test::TempFolder folder;
  TestClock clock{Jul1(10, 0, 30)};
  ScriptedSource source;
  std::unique_ptr<SiteCore> core_;
  std::unique_ptr<TSiteForm> form_;
};

TEST_F(SiteWindowTest, TheTableReadsDangerFirstThenByNameWithEveryCellInTheAccessibilityTree) {
  Second({Status("st2", "collecting"), Live("st2", 22.5, Jul1(10, 0, 30)), Live("st10", 22.0, Jul1(10, 0, 30)),
          Live("north", 31.5, Jul1(10, 0, 30)), Status("Alpha", "sensor silent"), Live("Alpha", 32.0, Jul1(10, 0, 30)),
          Live("calm", 18.0, Jul1(10, 0, 30)), Live("East", 29.0, Jul1(10, 0, 30))});
  const auto cells = AccessibleCells(Form().StationTable);
  ASSERT_EQ(cells.size(), 6u);
  std::vector<std::string> names;
  for (const auto& row : cells) names.push_back(row.at(0));
  // The level decides before the name: East at 29.0 stands under the two in danger, and calm at
  // 18.0 comes last although its name sorts before st2. Also, st2 stands before st10, where a
  // plain comparison of text would put st10 first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "north", "East", "st2", "st10", "calm"}));
  // The two rows compared in full are those that got a status message, so their link column has a
  // text to check. The live messages alone have added no time to the running and daily totals,
  // even for a station in danger.
  EXPECT_EQ(cells[0], (std::vector<std::string>{"Alpha", "危険", "32.0 ℃ (外)", "27.0 ℃", "55.5 %",
                                                 "連続 0:00 / 本日 0:00", "センサー応答なし", "0秒前"}));
  EXPECT_EQ(cells[3], (std::vector<std::string>{"st2", "注意", "22.5 ℃ (外)", "27.0 ℃", "55.5 %",
                                                 "連続 0:00 / 本日 0:00", "収集中", "0秒前"}));
  // The level cell carries its colour.
  const Rgb red = HeatLevelBackground(HeatLevel::Danger);
  EXPECT_EQ(Form().Model->index(0, SiteTableModel::LevelColumn).data(Qt::BackgroundRole).value<QBrush>().color(),
            QColor(red.R, red.G, red.B));
  // Alpha at 32.0 and north at 31.5 are the two in danger; all six have sent live values, so none
  // is without data.
  EXPECT_EQ(Form().Summary->text().toStdString(), "観測点 6　危険 2　データなし 0");
}

TEST_F(SiteWindowTest, RowsWithoutCurrentValuesSayDataNashiInGreyAndMoveDownWithTheSelection) {
  Second({Live("st1", 31.5, Jul1(10, 0, 30)), Live("st2", 25.0, Jul1(10, 0, 30))});
  Form().StationTable->selectRow(0);
  // Danger at 31.5 puts st1 in the first row. This has to hold, or the move checked at the end
  // would prove nothing.
  ASSERT_EQ(Form().Model->Row(Form().StationTable->currentIndex().row()).Station, "st1");
  // Eleven seconds of silence are enough for the values of st1 to count as out of date. In the
  // same step st2 sends again and stays current.
  clock.AdvanceSeconds(11);
  Second({Live("st2", 25.5, Jul1(10, 0, 41))});
  const auto cells = AccessibleCells(Form().StationTable);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].at(0), "st2");
  // The four cells that depend on a current value say データなし, while the totals and the age of the
  // last message stay. The link shows --- because no status message of st1 has come in.
  EXPECT_EQ(cells[1], (std::vector<std::string>{"st1", "データなし", "データなし", "データなし", "データなし",
                                                 "連続 0:00 / 本日 0:00", "---", "11秒前"}));
  const QModelIndex stale = Form().Model->index(1, SiteTableModel::LevelColumn);
  EXPECT_EQ(stale.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(128, 128, 128));
  EXPECT_EQ(stale.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(238, 238, 238));
  // An invalid value means that the model names no text colour for a current row and leaves it to
  // the view.
  EXPECT_FALSE(Form().Model->index(0, SiteTableModel::AirColumn).data(Qt::ForegroundRole).isValid());
  // The selection followed its station to the second row.
  EXPECT_EQ(Form().StationTable->currentIndex().row(), 1);
  EXPECT_EQ(Form().Summary->text().toStdString(), "観測点 2　危険 0　データなし 1");
}

TEST_F(SiteWindowTest, TheTableIsRedrawnOnceASecondHoweverManyMessagesArrive) {
  std::vector<IncomingMessage> first;
  for (int i = 0; i < 100; ++i) first.push_back(Live("st" + std::to_string(i), 25.0, Jul1(10, 0, 30)));
  Second(first);
  // Lets the first paints come to an end, so that the count is steady when the loop starts
  // comparing.
  QTest::qWait(50);
  // Form() has stopped the timer, but its interval still tells how often the window would refresh
  // by itself.
  EXPECT_EQ(Form().RefreshTimer->interval(), 1000);
  EXPECT_EQ(Form().Model->rowCount(), 100);
  // The values differ from round to round, so there is something to redraw. For st0 the last of
  // its ten messages has i = 900, which gives 20 + 901 % 13 = 24 in the first round, then 25 and
  // 26.
  for (int second = 1; second <= 3; ++second) {
    const int before = Form().StationTable->PaintCount();
    ASSERT_GT(before, 0);
    // A thousand messages of the hundred stations wait for the second; nothing is drawn meanwhile.
    for (int i = 0; i < 1000; ++i)
      source.pending.push_back(Live("st" + std::to_string(i % 100), 20 + (i + second) % 13, Jul1(10, 0, 30)));
    // The event loop runs while the messages wait. A paint in this time would mean that something
    // other than Refresh had changed the table.
    QTest::qWait(50);
    EXPECT_EQ(Form().StationTable->PaintCount(), before);
    clock.AdvanceSeconds(1);
    Form().Refresh();
    QTest::qWait(50);
    // Exactly one more: the changed cells and the new order of the rows have to be drawn together,
    // not one paint for each message or row.
    EXPECT_EQ(Form().StationTable->PaintCount(), before + 1) << "second " << second;
  }
}

TEST_F(SiteWindowTest, AnAlertGetsOneLineAndOneCallForAttentionPerCrossing) {
  // Connected before the first message, so that no signal is missed. This call of Form() is also
  // the one that builds the window.
  QSignalSpy attention(&Form(), &TSiteForm::AttentionRequested);
  // Below danger, so that the next value is a crossing: 31.3 raises the alert, while 31.6 stays in
  // danger and adds nothing.
  Second({Live("st1", 30.0, Jul1(10, 0, 30))});
  clock.AdvanceSeconds(1);
  Second({Live("st1", 31.3, Jul1(10, 0, 31))});
  clock.AdvanceSeconds(1);
  Second({Live("st1", 31.6, Jul1(10, 0, 32))});
  // ASSERT, because at(0) below would reach into an empty list if no signal had come.
  ASSERT_EQ(attention.count(), 1);
  EXPECT_EQ(attention.at(0).at(0).toString().toStdString(), "2026/07/01 10:00:31　st1　危険になりました (WBGT(外) 31.3 ℃)");
  EXPECT_EQ(AccessibleItems(Form().AlertList),
            (std::vector<std::string>{"2026/07/01 10:00:31　st1　危険になりました (WBGT(外) 31.3 ℃)"}));
  // Silent for more than a minute: a second line, under the first.
  clock.AdvanceSeconds(62);
  // The last message came at 10:00:32, so the clock now stands at 10:01:34, the time the second
  // line carries. No new message is passed in: Refresh has to notice the silence by itself.
  Second();
  EXPECT_EQ(attention.count(), 2);
  const std::vector<std::string> items = AccessibleItems(Form().AlertList);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1], "2026/07/01 10:01:34　st1　1分以上データがありません (データなし)");
  // The same silence goes on for another minute. It has been reported once, so neither a line nor
  // a signal may follow.
  clock.AdvanceSeconds(60);
  Second();
  EXPECT_EQ(attention.count(), 2);
  EXPECT_EQ(Form().AlertList->count(), 2);
}

TEST_F(SiteWindowTest, ADoubleClickOrEnterOpensTheReviewWindowOnThatStationsArchive) {
  std::vector<IncomingMessage> messages = {Live("st1", 25.0, Jul1(10, 0, 30)), Live("st2", 31.5, Jul1(10, 0, 30))};
  MeasurementRecord v;
  v.AirTemp = 27.5f;
  v.WbgtOutdoor = 24.5f;
  // Five minute messages, from 9:55 to 9:59. They end up in the archive of st1, which is where the
  // review window gets its day from.
  for (int m = 0; m < 5; ++m)
    messages.push_back({"orb/st1/minute", MinutePayload(Jul1(9, 55 + m), 540, false, 60, v, v, v), false});
  Second(messages);
  // Looked up and not assumed: st2 is in danger at 31.5 and takes the first row, which leaves row
  // 1 for st1.
  const int row = Form().Model->RowOf("st1");
  ASSERT_EQ(row, 1);
  // Mouse events of a table go to its viewport, and visualRect gives its rectangle in the
  // viewport's coordinates. Sent to the table itself, the click would miss the cell by the size of
  // the headers.
  QWidget* viewport = Form().StationTable->viewport();
  const QRect cell = Form().StationTable->visualRect(Form().Model->index(row, 0));
  // As a hand does it: a press and release, then the second press that makes the double click.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, cell.center());
  TReviewForm* review = Form().ReviewWindow("st1");
  ASSERT_NE(review, nullptr);
  EXPECT_TRUE(review->isVisible());
  EXPECT_EQ(review->windowTitle().toStdString(), "記録の振り返り - st1");
  // The shelf holds one month with the one archived day; the day is read off the window's thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !review->DayLoading() && !review->ShelfLoading(); }, 20000));
  ASSERT_EQ(review->DayList->topLevelItemCount(), 1);
  ASSERT_EQ(review->DayList->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(review->Contents().Minutes.size(), 5u);
  // ReviewWindow looks a window up without opening one, so the answer for st2 is null until Enter
  // is pressed on its row.
  EXPECT_EQ(Form().ReviewWindow("st2"), nullptr);
  // By keyboard: the row and Enter.
  Form().activateWindow();
  Form().StationTable->setFocus();
  // Row 0 is st2, the station in danger, so this way of opening is tried on a station that has no
  // review window yet.
  Form().StationTable->selectRow(0);
  QTest::keyClick(Form().StationTable, Qt::Key_Return);
  ASSERT_NE(Form().ReviewWindow("st2"), nullptr);
  EXPECT_TRUE(Form().ReviewWindow("st2")->isVisible());
}

TEST_F(SiteWindowTest, TheSiteReportHasASummaryWithEveryStationsFiguresThenEachStationsPage) {
  // Two days after the day of the report, so that 5 August has passed in full and missing minutes
  // are counted against 1440.
  clock.Set(test::MinuteAt(2025, 8, 7, 12, 0));
  auto day = [](int hour, int minute) { return test::MinuteAt(2025, 8, 5, hour, minute); };
  // Writes a station's day straight into the archive, past the message path. Binary mode keeps the
  // line ends just as FileBytes made them.
  auto write = [&](const std::string& station, const std::vector<std::string>& rows) {
    std::filesystem::create_directories(folder.Path() / "Site" / station);
    std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
    lines.insert(lines.end(), rows.begin(), rows.end());
    std::ofstream(folder.Path() / "Site" / station / "RT_20250805.RCD", std::ios::binary) << test::FileBytes(lines);
  };
  // roof: 70 minutes of danger from 13:00 (an hour on end); yard: four and a half hours of
  // severe warning; hall: cool.
  std::vector<std::string> roof;
  // A DayCount counts in days, so m / 1440.0 is m minutes. The seventy rows run from 13:00 to
  // 14:09, all at 31.5.
  for (int m = 0; m < 70; ++m) roof.push_back(test::DayRow(RecordLayout::Short, day(13, 0) + m / 1440.0, 33, 31.5, 27));
  std::vector<std::string> yard;
  // 270 rows from 9:00 are four and a half hours without a gap, enough for both the one hour and
  // the four hour mark.
  for (int m = 0; m < 270; ++m) yard.push_back(test::DayRow(RecordLayout::Short, day(9, 0) + m / 1440.0, 30, 28.5, 26));
  // A single cool minute after a gap. It gives the lowest level its 0:01 and must leave the 4:30
  // of the long run as it is.
  yard.push_back(test::DayRow(RecordLayout::Short, day(16, 0), 25, 20, 19));
  std::vector<std::string> hall;
  for (int m = 0; m < 30; ++m) hall.push_back(test::DayRow(RecordLayout::Short, day(8, 0) + m / 1440.0, 24, 22.4, 20));
  write("roof", roof);
  write("yard", yard);
  write("hall", hall);
  std::filesystem::create_directories(folder.Path() / "Site" / "idle");  // seen, but nothing that day

  const QString pdf = QString::fromStdString((folder.Path() / "site.pdf").string());
  ASSERT_TRUE(Form().SaveSiteReport(test::MinuteAt(2025, 8, 5, 0, 0), pdf));
  const std::string quoted = "'" + pdf.toStdString() + "'";
  // One page of summary and one for each station with records. idle has none, so it appears in the
  // summary but gets no page.
  EXPECT_NE(test::CommandOutput("pdfinfo " + quoted).find("Pages:           4\n"), std::string::npos) << test::CommandOutput("pdfinfo " + quoted);
  const std::string summary = test::CommandOutput("pdftotext -layout -f 1 -l 1 " + quoted + " -");
  // Four stations are known and three have rows. roof alone was in danger, roof and yard both
  // reached an hour on end, and yard alone passed four hours.
  for (const char* part : {"暑さ指数 日報 (全観測点)", "2025/08/05 (火)", "観測点 4", "記録あり 3", "危険のあった観測点 1",
                           "連続1時間到達 2", "4時間超過 1"}) {
    EXPECT_NE(summary.find(part), std::string::npos) << part << " in\n" << summary;
  }
  // Each station's line, in name order: highest WBGT and time, five levels, the two marks, missing.
  auto line = [&](const std::string& station) {
    // The space after the name makes this match the name as a whole word at its end. A station
    // that is not found gives an empty text, which then fails the comparison of words.
    const std::size_t at = summary.find(station + " ");
    return at == std::string::npos ? std::string() : summary.substr(at, summary.find('\n', at) - at);
  };
  // Splitting at white space makes the checks independent of how wide pdftotext sets the gaps
  // between columns.
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  };
  // The five times run from danger down to the lowest level, so 22.4 lands in the fourth. Then
  // come the longest run and the day's total at severe warning or above, both 0:00 here. Thirty
  // recorded minutes leave 1440 - 30 = 1410 missing.
  EXPECT_EQ(words(line("hall")), (std::vector<std::string>{"hall", "外", "22.4", "(08:00)", "0:00", "0:00", "0:00",
                                                           "0:30", "0:00", "0:00", "0:00", "1410分"}));
  EXPECT_EQ(words(line("idle")), (std::vector<std::string>{"idle", "外", "記録なし", "1440分"}));
  // Danger counts as severe warning or above, so the 1:10 of danger appears again in the run and
  // in the total. The run is over an hour and gets 到達; the total is under four hours and gets no
  // mark.
  EXPECT_EQ(words(line("roof")), (std::vector<std::string>{"roof", "外", "31.5", "(13:00)", "1:10", "0:00", "0:00",
                                                           "0:00", "0:00", "1:10", "到達", "1:10", "1370分"}));
  // 270 minutes plus the one at 16:00 are 271, which leaves 1440 - 271 = 1169 missing. The total
  // of 4:30 is over four hours, hence 超過.
  EXPECT_EQ(words(line("yard")), (std::vector<std::string>{"yard", "外", "28.5", "(09:00)", "0:00", "4:30", "0:00",
                                                           "0:00", "0:01", "4:30", "到達", "4:30", "超過", "1169分"}));
  // The places in the text show the order of the lines. idle keeps its place by name although it
  // has no figures.
  EXPECT_LT(summary.find("hall "), summary.find("idle "));
  EXPECT_LT(summary.find("idle "), summary.find("roof "));
  EXPECT_LT(summary.find("roof "), summary.find("yard "));
  // Then each station's own page, as its review window writes it.
  const std::pair<const char*, const char*> pages[] = {
      {"hall", "22.4 ℃ (08:00)"}, {"roof", "31.5 ℃ (13:00)"}, {"yard", "28.5 ℃ (09:00)"}};
  for (int page = 2; page <= 4; ++page) {
    const std::string text =
        test::CommandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + quoted + " -");
    // Page 1 is the summary, so page 2 belongs to the first entry, pages[0].
    const auto& [station, maximum] = pages[page - 2];
    EXPECT_NE(text.find(std::string("観測点: ") + station), std::string::npos) << text;
    EXPECT_NE(text.find(maximum), std::string::npos) << maximum << " in\n" << text;
  }
}

TEST_F(SiteWindowTest, TheSiteReportListsTheStationsAlarmsAcknowledgementsAndNotesOfTheDayInTimeOrder) {
  clock.Set(test::MinuteAt(2025, 8, 7, 12, 0));
  auto at = [](int day, int hour, int minute, int second) { return EncodeDateTime({2025, 8, day, hour, minute, second, 0}); };
  // Builds a journal line's content with the main window as its source. Value and person stay
  // empty unless given, as most kinds of event here carry just one of them or neither.
  auto event = [](DayCount time, std::string_view kind, std::string text, std::string value = {},
                  std::string person = {}) {
    JournalEvent e;
    e.Time = time;
    e.Kind = std::string(kind);
    e.Text = std::move(text);
    e.Value = std::move(value);
    e.Source = std::string(journal_source::kMainWindow);
    e.Person = std::move(person);
    return e;
  };
  // The day chooses the journal file; the times inside the events do not. The ASSERT leaves just
  // this lambda when writing fails, so the test goes on and fails at the comparisons below.
  auto write = [&](const std::string& station, DayCount day, const std::vector<JournalEvent>& events) {
    std::vector<std::string> lines;
    for (const JournalEvent& e : events) lines.push_back(JournalLine(e));
    std::filesystem::create_directories(folder.Path() / "Site" / station);
    ASSERT_TRUE(AppendDayFileLines(JournalFilePath(folder.Path() / "Site" / station, day), {JournalHeader()}, lines));
  };
  // All events of roof are written before those of hall. The report can therefore get hall's note
  // of 13:01:00 between two lines of roof only by merging the journals by time.
  write("roof", at(5, 0, 0, 0),
        {event(at(5, 13, 0, 4), journal_kind::kAlarmDanger, "暑さ指数が「危険」になりました", "31.5"),
         event(at(5, 13, 0, 30), journal_kind::kLevel, "暑さ指数のレベル: 危険", "31.5"),
         event(at(5, 13, 2, 10), journal_kind::kAlarmAcknowledged, "確認: 危険"),
         event(at(5, 14, 0, 4), journal_kind::kAlarmHour, "厳重警戒以上が1時間続きました", "60")});
  write("hall", at(5, 0, 0, 0),
        {event(at(5, 8, 0, 0), journal_kind::kProgramStart, "起動"),
         event(at(5, 13, 1, 0), journal_kind::kNote, "屋上作業を中止し休憩を指示", {}, "山田")});
  // Another day's alarm is not this day's.
  write("hall", at(6, 0, 0, 0), {event(at(6, 10, 0, 0), journal_kind::kAlarmDanger, "翌日の警報", "31.1")});

  const QString pdf = QString::fromStdString((folder.Path() / "site.pdf").string());
  ASSERT_TRUE(Form().SaveSiteReport(test::MinuteAt(2025, 8, 5, 0, 0), pdf));
  const std::string summary = test::CommandOutput("pdftotext -layout -f 1 -l 1 '" + pdf.toStdString() + "' -");
  // The searches below start at this heading, because the upper part of the page may hold the same
  // words, such as the names of the levels.
  const std::size_t table = summary.find("警報・確認・メモ");
  ASSERT_NE(table, std::string::npos) << summary;
  // Returns the text from the given time to the end of its line, or nothing when the time is not
  // in the table.
  auto rowAt = [&](const std::string& start) {
    const std::size_t found = summary.find(start, table);
    return found == std::string::npos ? std::string() : summary.substr(found, summary.find('\n', found) - found);
  };
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  };
  // The columns are time, station, kind, text and value, with the sort of alarm in brackets after
  // its kind and the value in brackets at the end.
  EXPECT_EQ(words(rowAt("13:00:04")),
            (std::vector<std::string>{"13:00:04", "roof", "警報", "(危険)", "暑さ指数が「危険」になりました", "(31.5)"}));
  EXPECT_EQ(words(rowAt("13:01:00")),
            (std::vector<std::string>{"13:01:00", "hall", "メモ", "屋上作業を中止し休憩を指示", "山田"}));
  // The first 確認 is the kind. The event's own text, 確認: 危険, has a space in it and so splits into
  // the last two words.
  EXPECT_EQ(words(rowAt("13:02:10")), (std::vector<std::string>{"13:02:10", "roof", "確認", "確認:", "危険"}));
  EXPECT_EQ(words(rowAt("14:00:04")), (std::vector<std::string>{"14:00:04", "roof", "警報", "(連続1時間)",
                                                                "厳重警戒以上が1時間続きました", "(60)"}));
  // These comparisons look at places in the text, so they check the order of the lines and not
  // just that the lines are there.
  EXPECT_LT(summary.find("13:00:04", table), summary.find("13:01:00", table));
  EXPECT_LT(summary.find("13:01:00", table), summary.find("13:02:10", table));
  EXPECT_LT(summary.find("13:02:10", table), summary.find("14:00:04", table));
  // The level change at 13:00:30 and the program start are events of the same day, but of kinds
  // the table leaves out. The third text lies in the journal of the next day.
  for (const char* absent : {"レベル", "起動", "翌日の警報"})
    EXPECT_EQ(summary.find(absent, table), std::string::npos) << absent << " in\n" << summary;
}

// Stations not on the site's list are listed apart, and one action (mouse or keyboard) registers
// or ignores one; Site.ini keeps the choice for the next start.
TEST_F(SiteWindowTest, UnregisteredStationsAreListedApartAndRegisteredOrIgnoredWithOneAction) {
  // Written before Second() makes the first call of Form(), which loads the registry. With a list
  // in the file, x1 and x2 count as unregistered; the tests without a Site.ini have all their
  // stations in the table.
  folder.Write("Site.ini", "[Stations]\r\nStation1=st1\r\n");
  Second({Live("st1", 22.0, Jul1(10, 0, 30)), Live("x1", 31.5, Jul1(10, 0, 30)), Live("x2", 22.0, Jul1(10, 0, 30))});
  std::vector<std::vector<std::string>> cells = AccessibleCells(Form().StationTable);
  ASSERT_EQ(cells.size(), 1u) << "the table holds the site's own stations";
  EXPECT_EQ(cells[0][0], "st1");
  EXPECT_EQ(AccessibleItems(Form().UnregisteredList),
            (std::vector<std::string>{"x1　最終受信 0秒前　記録しない", "x2　最終受信 0秒前　記録しない"}));
  EXPECT_EQ(Form().AlertList->count(), 0) << "x1's danger is not the site's alarm";
  // The tab's title carries the number of waiting stations, so it has to be renewed with the list.
  // The (&U) is its keyboard shortcut.
  EXPECT_EQ(Form().Lists->tabText(2).toStdString(), "未登録 2(&U)");

  // The mouse: the first one chosen, then the button.
  Form().Lists->setCurrentIndex(2);
  // The click has to land on the item itself, in viewport coordinates, because the register button
  // acts on the station chosen in the list.
  QTest::mouseClick(Form().UnregisteredList->viewport(), Qt::LeftButton, {},
                    Form().UnregisteredList->visualItemRect(Form().UnregisteredList->item(0)).center());
  QTest::mouseClick(Form().RegisterButton, Qt::LeftButton);
  // Read without another Second(): registering has to move the station into the table at once,
  // with the danger value it had already sent.
  cells = AccessibleCells(Form().StationTable);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0][0], "x1") << "registered, and in danger: first";
  // The keyboard: into the list, the (now only) station, then the ignore button with the space key.
  Form().UnregisteredList->setFocus();
  // Home makes the first item the current one. x1 has left the list by now, so this is x2.
  QTest::keyClick(Form().UnregisteredList, Qt::Key_Home);
  EXPECT_EQ(Form().UnregisteredList->currentItem()->text().toStdString().substr(0, 2), "x2");
  Form().IgnoreButton->setFocus();
  QTest::keyClick(Form().IgnoreButton, Qt::Key_Space);
  EXPECT_EQ(Form().UnregisteredList->count(), 0);
  // A further message from an ignored station must bring it back neither to this list nor to the
  // table.
  Second({Live("x2", 22.0, Jul1(10, 0, 31))});
  EXPECT_EQ(Form().UnregisteredList->count(), 0) << "ignored: its messages are dropped";
  EXPECT_EQ(AccessibleCells(Form().StationTable).size(), 2u);

  // Read anew from the file and not from the running core, so this is what the next start would
  // load. x1 is added behind the station that was already on the list.
  const SiteRegistry kept = LoadSiteRegistry(folder.Path() / "Site.ini");
  EXPECT_EQ(kept.Registered, (std::vector<std::string>{"st1", "x1"}));
  EXPECT_EQ(kept.Ignored, (std::vector<std::string>{"x2"}));
  EXPECT_FALSE(kept.AcceptUnregistered);
}

// Each modal window as it comes up: its title and those of every window then open are noted,
// then it is handled (and so closed) by the test's own hand.
class ModalWatcher {
 public:
  // A modal dialog runs its own event loop while the code that opened it waits. The timer still
  // fires in that loop, and this is how the test gets to act on the dialog. The handler must close
  // the window it is given, or it is called again with it 20 ms later.
  explicit ModalWatcher(std::function<void(QWidget*)> handle) : handle_(std::move(handle)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A tick may come when no modal window is open or when one has not been shown yet. It is
      // then left for a later tick.
      if (modal == nullptr || !modal->isVisible()) return;
      // Goes through all visible top-level windows and not just the modal one, so the office and
      // review windows are noted as well.
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) titles[window->metaObject()->className()].insert(window->windowTitle().toStdString());
      }
      // Last, because the handler closes the window and its title could then no longer be
      // collected.
      handle_(modal);
    });
    timer_.start();
  }
  // The key is Qt's class name with its namespace, as in orb::TReviewForm. A set keeps a title
  // once, however many ticks saw it.
  std::map<std::string, std::set<std::string>> titles;  // by class: every title seen

 private:
  std::function<void(QWidget*)> handle_;
  // The timer goes with the watcher, and its callback uses the watcher's members. The watcher must
  // therefore live until the last dialog has closed.
  QTimer timer_;
};

// The names a screen reader gives the buttons and labels of a dialog, in the order they were made.
std::vector<std::string> AccessibleNames(QWidget* dialog) {
  std::vector<std::string> names;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    // Asks whether the child would be seen with the dialog shown, so parts that the dialog keeps
    // hidden are left out.
    if (!child->isVisibleTo(dialog)) continue;
    if (qobject_cast<QAbstractButton*>(child) == nullptr && qobject_cast<QLabel*>(child) == nullptr) continue;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
    if (node != nullptr && !node->text(QAccessible::Name).isEmpty()) names.push_back(node->text(QAccessible::Name).toStdString());
  }
  return names;
}

// The office speaks Japanese in the toolkit's own dialogs too: the day report's save dialog reads
// 保存 and キャンセル to a screen reader, and no window on the way shows an accelerator mark in
// its title.
TEST_F(SiteWindowTest, TheReportsSaveDialogIsJapaneseAndNoTitleCarriesAnAcceleratorMark) {
  // Comes before the dialogs are made, because a dialog takes its texts when it is built and would
  // stay English if the translation were installed later.
  ASSERT_TRUE(InstallToolkitJapanese()) << "qtbase_ja not found: is qt6-translations-l10n installed?";
  // A native file dialog belongs to the platform and has no Qt widgets inside, so there would be
  // no buttons or labels to read.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // A station with an archive, so that its review window opens as well.
  std::vector<IncomingMessage> messages = {Live("st1", 25.0, Jul1(10, 0, 30))};
  MeasurementRecord v;
  v.AirTemp = 27.5f;
  v.WbgtOutdoor = 24.5f;
  for (int m = 0; m < 3; ++m)
    messages.push_back({"orb/st1/minute", MinutePayload(Jul1(9, 57 + m), 540, false, 60, v, v, v), false});
  Second(messages);
  Form().OpenReview("st1");
  ASSERT_NE(Form().ReviewWindow("st1"), nullptr);
  std::vector<std::string> saveNames;
  std::vector<std::string> dayNames;
  int boxes = 0;
  // The watcher has to be running before the button is clicked, since the click returns after the
  // dialogs are closed. QFileDialog and QMessageBox are both kinds of QDialog, so they are tested
  // first and the plain QDialog last.
  ModalWatcher watcher([&](QWidget* modal) {
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      saveNames = AccessibleNames(files);
      // Names are read while the dialog is still open, then it is left as with キャンセル, so no report
      // is written.
      files->reject();
    } else if (qobject_cast<QMessageBox*>(modal) != nullptr) {
      ++boxes;
      static_cast<QDialog*>(modal)->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      // The child named ReportDay tells the day dialog from other plain dialogs. Accepting it is
      // what leads on to the save dialog.
      if (dialog->findChild<QDateEdit*>("ReportDay") != nullptr) dayNames = AccessibleNames(dialog);
      dialog->accept();
    }
  });
  // The button, its day, then the save dialog, which is left with キャンセル.
  Form().ReportButton->click();
  // A report that cannot be written: the box that says so.
  EXPECT_FALSE(Form().SaveSiteReport(Jul1(0, 0), QString::fromStdString(PathToUtf8(folder.Path() / "no-such" / "r.pdf"))));
  // The folder no-such does not exist, so the write fails and brings up the one box. Leaving the
  // save dialog before that must not have brought up another.
  EXPECT_EQ(boxes, 1);

  const auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // qtbase_ja's words: the save button keeps its mnemonic letter in brackets, as Japanese labels do.
  for (const char* name : {"保存(S)", "キャンセル", "ファイル名(N):", "ファイルの種類:", "戻る", "新しいフォルダの作成"}) {
    EXPECT_TRUE(has(saveNames, name)) << name;
  }
  for (const char* english : {"Save", "&Save", "Cancel", "File name:", "Files of type:", "Look in:", "Back"}) {
    EXPECT_FALSE(has(saveNames, english)) << english;
  }
  EXPECT_TRUE(has(dayNames, "キャンセル"));
  EXPECT_FALSE(has(dayNames, "Cancel"));

  // Every window on the way: the office, the review, the day, the save dialog and the box.
  EXPECT_EQ(watcher.titles["QFileDialog"], (std::set<std::string>{"全観測点の日報をPDFで保存"}));
  EXPECT_EQ(watcher.titles["QDialog"], (std::set<std::string>{"全観測点の日報"}));
  // Looking up a class that was not seen adds an empty set, so a box that never appeared fails
  // here with a size of 0.
  EXPECT_EQ(watcher.titles["QMessageBox"].size(), 1u);
  EXPECT_EQ(watcher.titles["orb::TReviewForm"], (std::set<std::string>{"記録の振り返り - st1"}));
  // Takes in whatever classes were noted, including windows not named above. An & in a window
  // title would be shown as it stands, because titles have no accelerators.
  for (const auto& [kind, titles] : watcher.titles) {
    for (const std::string& title : titles) {
      EXPECT_FALSE(title.empty()) << kind;
      EXPECT_EQ(title.find('&'), std::string::npos) << kind << ": " << title;
    }
  }
}

}  // namespace
}  // namespace orb
