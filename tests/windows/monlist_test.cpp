// The monitor list window, off screen, over a fake port, a fake clock and scripted dialogs. The
// grid is read the way a screen reader reads it: through its accessible table, cell by cell.
#include "windows/monlist.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "mainwindow/mainform.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using Cells = std::vector<std::pair<std::string, std::string>>;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Name and value of every row, as assistive technology gets them from the grid.
Cells AccessibleRows(QTableWidget* grid) {
  // The interface belongs to Qt's accessibility cache and must not be deleted here.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  if (table == nullptr || table->tableInterface() == nullptr) {
    // ADD_FAILURE is used because the ASSERT macros work only in functions returning void. The
    // empty result then fails the caller's comparison as well.
    ADD_FAILURE() << "the grid offers no accessible table";
    return {};
  }
  QAccessibleTableInterface* cells = table->tableInterface();
  EXPECT_EQ(cells->columnCount(), 2);
  Cells rows;
  for (int r = 0; r < cells->rowCount(); ++r) {
    QAccessibleInterface* name = cells->cellAt(r, 0);
    QAccessibleInterface* value = cells->cellAt(r, 1);
    if (name == nullptr || value == nullptr) {
      ADD_FAILURE() << "row " << r << " has no accessible cells";
      return rows;
    }
    // A table cell gives its displayed text as its accessible name, so both columns are read
    // through Name. Row 0 holds the captions, so the first pair is "Name" and "Data".
    rows.emplace_back(Utf8(name->text(QAccessible::Name)), Utf8(value->text(QAccessible::Name)));
  }
  return rows;
}

// Lines of a text file written with CR LF after every line, the line ends checked on the way.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass takes one line and steps over its two end bytes. "a\r\nb\r\n" gives ends at 1 and 4
  // and starts at 0 and 3; the next start is 6, the size, and the loop stops. A lone LF stays
  // inside its line and shows up in the comparison.
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no CR LF";
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::size_t Commas(const std::string& line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
}

// "時刻,気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度" in CP932.
const std::string kSecondHeaderCp932 =
    "\x8E\x9E\x8D\x8F,\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,WBGT(\x8A\x4F),"
    "WBGT(\x93\xE0),\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7\x93\x78";

class MonListTest : public ::testing::Test {
 protected:
  // Qt skips accessibility updates while accessibility is inactive, and without a connected screen
  // reader it may stay so. It is therefore switched on by hand.
  static void SetUpTestSuite() { QAccessible::setActive(true); }

  // The start time decides the expected texts: the date gives the file name RT_20261215, and the
  // first tick is at second 30. Tests of the minute row set another time themselves.
  MonListTest() : clock(EncodeDateTime({2026, 12, 15, 14, 0, 30, 0})) {}

  // A window whose ticks the test drives by hand.
  std::unique_ptr<TMonForm> Make() {
    auto form = std::make_unique<TMonForm>(core);
    // The constructor has already started the timer. With it stopped, a tick happens when a test
    // calls SubTimerTimer, and no extra row can slip into a recording.
    form->SubTimer.stop();
    return form;
  }

  void Show(TMonForm& form) {
    form.show();
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  void StoreSwitch(const std::string& value) {
    // The value is written as raw text, so that values which are no plain 0 or 1, such as yes or
    // 0x10, can be stored too.
    folder.Write(kBaseSetpointFile, "[Record]\r\nSecRec=" + value + "\r\n");
  }

  // Reads the file afresh from disk and not the switch held by the core. The fallback text tells
  // an absent key from a stored value.
  std::string StoredSwitch() { return IniFile(core.BaseSetpointPath()).ReadString("Record", "SecRec", "(missing)"); }

  // Distinct values in every row, so that a row showing another row's field is caught.
  void FillLiveRecord() {
    MeasurementRecord& live = core.Measurements.LiveRecord;
    live.Missing = 0;  // every item heard
    live.AirTemp = 25.25f;
    live.Humidity = 45.2f;
    live.GlobeTemp = 31.04f;
    live.ShtTemp = 24.87f;
    live.ShtHumidity = 50.5f;
    live.WbgtOutdoor = 27.94f;
    live.WbgtIndoor = 26.5f;
    live.AbsHumidity = 9.87f;
    live.DewPoint = -1.5f;
    live.WetBulbTemp = 18.25f;
    live.InternalTemp = 25.11f;
    live.GlobeTempRaw = 30.99f;
    live.AirProbeTemp1 = 25.01f;
    live.AirProbeTemp2 = 25.02f;
    live.GlobeProbeTemp1 = 30.03f;
    live.GlobeProbeTemp2 = 30.04f;
    live.GlobeTempDiff = 0.05f;
    live.CpuLoad = 12.5f;
    // With nothing marked as missing, zero is a real reading and has to appear as 0.000 V and 0
    // /s.
    live.SupplyVoltage = 0;
    live.AdRate = 0;
    live.SensorModel = 3;
    live.SensorVersion = 1.05f;
    live.SystemState = -3;
    live.HardwareState = 4096;
    // The smallest int tests the sign and the full ten digits in the narrow data column.
    live.SoftwareState = INT_MIN;
  }

  // The core is built from the four members above it, so it must stay the last one; it is then
  // also destroyed first.
  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  ProgramCore core{port, clock, prompts, folder.Path()};
};

TEST_F(MonListTest, FillGridListsEveryLiveValueByNameForAssistiveTechnology) {
  auto form = Make();
  Show(*form);
  FillLiveRecord();
  form->FillGrid();
  // 25.25 is exact in binary and appears as 25.3, so a half is rounded up here and not to the even
  // digit, which would give 25.2. The number of decimals differs by row: air and globe temperature
  // show one, the other temperatures two.
  const Cells expected = {
      {"Name", "Data"},
      {"気温", "25.3 ℃"},
      {"湿度", "45.20 %"},
      {"黒球温度", "31.0 ℃"},
      {"気温（SHT）", "24.87 ℃"},
      {"湿度（SHT）", "50.50 %"},
      {"WBGTo", "27.94 ℃"},
      {"WBGTi", "26.50 ℃"},
      {"絶対湿度", "9.87 g/kg"},
      {"露点温度", "-1.50 ℃"},
      {"湿球温度", "18.25 ℃"},
      {"--------", ""},
      {"気温（内部）", "25.11 ℃"},
      {"黒球温度(生値)", "30.99 ℃"},
      {"気温用温度#1", "25.01 ℃"},
      {"気温用温度#2", "25.02 ℃"},
      {"黒球用温度#1", "30.03 ℃"},
      {"黒球用温度#2", "30.04 ℃"},
      {"黒球温度差", "0.05 ℃"},
      {"--------", ""},
      {"CPU使用率", "12.5 %"},
      {"電源電圧", "0.000 V"},
      {"AD変換回数", "0 /s."},
      {"モデル番号", "3.00"},
      {"バージョン", "1.05"},
      {"システム状態", "-3"},
      {"ハード状態", "4096"},
      {"ソフト状態", "-2147483648"},
  };
  EXPECT_EQ(AccessibleRows(form->SGList), expected);
}

TEST_F(MonListTest, EveryFillRewritesTheRowsFromTheLiveRecord) {
  auto form = Make();
  Show(*form);
  FillLiveRecord();
  form->FillGrid();
  // Someone shrank the grid; the next fill brings back all 28 rows.
  form->SGList->setRowCount(5);
  // Replaces the whole record, so a row that kept its text from the first fill, such as 24.87 ℃ in
  // row 4, is noticed.
  core.Measurements.LiveRecord = MeasurementRecord{};
  core.Measurements.LiveRecord.Humidity = 61.0f;
  core.Measurements.LiveRecord.HardwareState = -1;
  form->FillGrid();
  const Cells rows = AccessibleRows(form->SGList);
  ASSERT_EQ(rows.size(), 28u);
  // A record before any reply shows 0 in each row's own format; the two fields set show theirs.
  const std::vector<std::pair<int, std::string>> values = {
      {1, "0.0 ℃"},    {2, "61.00 %"},  {4, "0.00 ℃"}, {5, "0.00 %"}, {8, "0.00 g/kg"},
      {11, ""},        {19, ""},        {20, "0.0 %"}, {21, "0.000 V"}, {22, "0 /s."},
      {23, "0.00"},    {25, "0"},       {26, "-1"},    {27, "0"},
  };
  for (const auto& [row, text] : values) EXPECT_EQ(rows[static_cast<std::size_t>(row)].second, text) << "row " << row;
  EXPECT_EQ(rows[11].first, "--------");
  EXPECT_EQ(rows[19].first, "--------");
}

TEST_F(MonListTest, AllTwentyEightRowsFitTheWindowWithoutScrolling) {
  auto form = Make();
  Show(*form);
  form->FillGrid();
  // Layout and scroll range are brought up to date by posted events, which must run before
  // anything is measured.
  QCoreApplication::processEvents();
  QTableWidget* grid = form->SGList;
  ASSERT_EQ(grid->rowCount(), 28);
  std::vector<int> heights;
  for (int r = 0; r < grid->rowCount(); ++r) heights.push_back(grid->rowHeight(r));
  // 28 rows of 16 pixels need 448 pixels of height. Rows are stacked from the top, so if the last
  // one lies inside the viewport, the others do too.
  EXPECT_EQ(heights, std::vector<int>(28, 16));
  EXPECT_EQ(grid->columnWidth(0), 90);
  EXPECT_EQ(grid->columnWidth(1), 90);
  const QRect last = grid->visualRect(grid->model()->index(27, 1));
  EXPECT_TRUE(grid->viewport()->rect().contains(last)) << "the last row is cut off";
  EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
}

TEST_F(MonListTest, EveryNameValueAndCaptionIsShownWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "measured against the Linux faces; under Wine the Windows faces are stand-ins of other widths";
#endif
  auto form = Make();
  Show(*form);
  FillLiveRecord();
  core.Measurements.LiveRecord.GlobeTempRaw = 130.99f;  // the widest value a probe gives
  form->FillGrid();
  QTableWidget* grid = form->SGList;
  // The delegate measures with the font given in the option, so the option is filled as the grid
  // would fill it. Otherwise the widths would belong to another font.
  QStyleOptionViewItem option;
  option.initFrom(grid->viewport());
  option.widget = grid;
  option.font = grid->font();
  std::vector<std::string> cut;
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < 2; ++c) {
      const QModelIndex index = grid->model()->index(r, c);
      // sizeHint gives the width the whole text needs, whatever the column offers. A larger value
      // than the column width means that the grid would shorten the text.
      if (grid->itemDelegateForIndex(index)->sizeHint(option, index).width() > grid->columnWidth(c)) {
        cut.push_back(Utf8(index.data().toString()));
      }
    }
  }
  EXPECT_TRUE(cut.empty()) << "elided: " << ::testing::PrintToString(cut);
  const std::vector<QAbstractButton*> buttons = {form->BBSaveFile, form->BBClose};
  for (QAbstractButton* button : buttons) {
    EXPECT_LE(button->sizeHint().width(), button->width()) << Utf8(button->text());
    // A button's geometry is relative to its panel. Adding the panel's position turns it into
    // window coordinates, which holds for a panel placed directly on the window.
    EXPECT_TRUE(form->rect().contains(button->geometry().translated(button->parentWidget()->pos())))
        << Utf8(button->text()) << " lies outside the window";
  }
}

TEST_F(MonListTest, CellsCanBeSelectedButNotEdited) {
  auto form = Make();
  Show(*form);
  form->FillGrid();
  QTableWidget* grid = form->SGList;
  const QRect cell = grid->visualRect(grid->model()->index(2, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  // A double click, F2 and typing are the ways a QTableWidget starts editing by default, so each
  // of them is tried. An editor would appear as a line edit inside the viewport.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::keyClick(grid, Qt::Key_F2);
  QTest::keyClicks(grid, "9");
  EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit*>().isEmpty()) << "no cell editor opened";
  EXPECT_EQ(Utf8(grid->item(2, 1)->text()), "---") << "nothing heard from the sensor yet";

  // A range: press on one cell, Shift+click on another.
  const QRect last = grid->visualRect(grid->model()->index(4, 1));
  const QRect first = grid->visualRect(grid->model()->index(2, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, last.center());
  // Rows 2 to 4 in two columns make 3 x 2 = 6 cells.
  EXPECT_EQ(grid->selectedItems().size(), 6);
  QTest::keyRelease(grid, Qt::Key_Shift, Qt::NoModifier);  // no Shift left held for later tests
}

TEST_F(MonListTest, SaveButtonIsNamedDescribedAndPressableByAssistiveTechnology) {
  auto form = Make();
  Show(*form);
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->BBSaveFile);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(Utf8(button->text(QAccessible::Name)), "Save Short Log.");
  EXPECT_EQ(Utf8(button->text(QAccessible::Description)), "直近1024秒の全項目をCSVファイルに保存");
  ASSERT_NE(button->actionInterface(), nullptr);
  // No answer is queued, so the request counts as cancelled and the press leaves no file behind.
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(prompts.Dialogs.size(), 1u) << "pressing it through the accessible action asks for a file";

  QAccessibleInterface* close = QAccessible::queryAccessibleInterface(form->BBClose);
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->text(QAccessible::Name).isEmpty());
}

// Made shorter than its 28 rows, the grid scrolls; its header row stays at the top in sight.
TEST_F(MonListTest, TheHeaderRowStaysFixedWhenTheWindowIsMadeShorter) {
  auto form = Make();
  Show(*form);
  FillLiveRecord();
  form->FillGrid();
  // 200 pixels cannot hold the 448 that the rows need, so a scroll range must appear.
  form->resize(form->width(), 200);
  QCoreApplication::processEvents();
  QTableWidget* grid = form->SGList;
  ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "the window is short enough to scroll";
  grid->scrollToBottom();
  QCoreApplication::processEvents();

  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(table, nullptr);
  // Where the grid shows its rows, on screen.
  const QRect gridRect(grid->viewport()->mapToGlobal(QPoint(0, 0)), grid->viewport()->size());
  // The grid's own row 0 has scrolled away and its last row is in sight.
  EXPECT_TRUE(table->tableInterface()->cellAt(0, 0)->state().invisible);
  EXPECT_FALSE(table->tableInterface()->cellAt(27, 1)->state().invisible);

  // The header row is where it was: at the top of the grid, saying "Name" and "Data".
  auto* header = form->findChild<QWidget*>("SGListHeader");
  ASSERT_NE(header, nullptr) << "no fixed header row";
  QAccessibleInterface* fixed = QAccessible::queryAccessibleInterface(header);
  ASSERT_NE(fixed, nullptr);
  // The fixed header is a table of its own with a single row, separate from the grid whose row 0
  // scrolls away.
  ASSERT_NE(fixed->tableInterface(), nullptr);
  EXPECT_EQ(fixed->tableInterface()->rowCount(), 1);
  const Cells expected = {{"Name", "Data"}};
  for (int c = 0; c < 2; ++c) {
    QAccessibleInterface* cell = fixed->tableInterface()->cellAt(0, c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(Utf8(cell->text(QAccessible::Name)), c == 0 ? expected[0].first : expected[0].second);
    EXPECT_FALSE(cell->state().invisible);
    // Accessible rectangles are in screen coordinates, which is why the viewport was mapped to the
    // screen above.
    EXPECT_EQ(cell->rect().top(), gridRect.top()) << "column " << c;
    EXPECT_EQ(cell->rect().height(), 16);
  }
  EXPECT_TRUE(header->isVisible());
  // Made tall again, every row fits and the header lies over the grid's own row 0.
  form->resize(form->width(), 496);
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
  // Equal screen rectangles mean that the fixed row covers row 0 exactly, so the captions are not
  // seen twice.
  EXPECT_EQ(fixed->tableInterface()->cellAt(0, 1)->rect(), table->tableInterface()->cellAt(0, 1)->rect());
}

TEST_F(MonListTest, SubTimerRunsEverySecondFromCreationWhileHidden) {
  // Built directly, because Make() would stop the timer that is tested here.
  TMonForm form(core);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.SubTimer.isActive());
  EXPECT_EQ(form.SubTimer.interval(), 1000);
  EXPECT_FALSE(form.SubTimer.isSingleShot());
  EXPECT_EQ(form.SGList->rowCount(), 0) << "the first fill waits for the first tick";

  // The timer's tick is what fills the grid: fire it at once instead of waiting a second.
  form.SubTimer.setInterval(0);
  form.SubTimer.start();
  // The number of passes is limited, so a timer that is not connected to the fill ends in a failed
  // check and not in an endless loop.
  for (int pass = 0; pass < 100 && form.SGList->rowCount() == 0; ++pass) QCoreApplication::processEvents();
  form.SubTimer.stop();
  EXPECT_EQ(form.SGList->rowCount(), 28);
}

// One run of the tick test: the stored switch text, whether the window is shown, and whether a
// file with a row per second is expected.
struct TickCase {
  const char* Stored;  // SecRec in BaseSetpoint.ini
  bool Shown;
  bool SecondFile;
};

// GoogleTest finds this by argument lookup and prints the case readably when a test fails; without
// it the bytes of the struct would be printed.
void PrintTo(const TickCase& c, std::ostream* os) {
  *os << "SecRec=" << c.Stored << (c.Shown ? ", shown" : ", hidden");
}

class MonListTickTest : public MonListTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(MonListTickTest, EachTickFillsTheGridThenRecordsShownOrNot) {
  const TickCase& c = GetParam();
  // The switch must be in the file before Make(), since the window loads it during construction.
  StoreSwitch(c.Stored);
  auto form = Make();
  if (c.Shown) Show(*form);
  FillLiveRecord();
  core.Measurements.LiveRecord.Measuring = 1;

  form->SubTimerTimer();
  clock.AdvanceSeconds(1);
  // 25.34 is rounded down to 25.3, where 25.25 before was rounded up to the same text. Grid and
  // file must agree on both.
  core.Measurements.LiveRecord.AirTemp = 25.34f;
  form->SubTimerTimer();

  const Cells rows = AccessibleRows(form->SGList);
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(rows[1].second, "25.3 ℃");
  EXPECT_EQ(rows[2].second, "45.20 %");

  const std::filesystem::path file = folder.Path() / "Record" / "RT_20261215.csv";
  ASSERT_EQ(std::filesystem::exists(file), c.SecondFile);
  // With the switch off, the missing file is the whole result and there is nothing to read.
  if (!c.SecondFile) return;
  // Two ticks give one header and two rows, so the second tick appends without writing the header
  // again. Each row ends with a comma and the header does not: eight commas against seven for the
  // same eight fields.
  EXPECT_EQ(folder.Read("Record/RT_20261215.csv"),
            kSecondHeaderCp932 + "\r\n" +
                "2026/12/15 14:00.30,25.3,45.2,31.0,27.9,26.5,9.9,-1.5,\r\n"
                "2026/12/15 14:00.31,25.3,45.2,31.0,27.9,26.5,9.9,-1.5,\r\n");
}

// The two cases with "1" differ only in visibility, which shows that recording does not depend on
// it. "2" counts as on and "yes" as off.
INSTANTIATE_TEST_SUITE_P(Switch, MonListTickTest,
                         ::testing::Values(TickCase{"1", false, true}, TickCase{"1", true, true},
                                           TickCase{"2", false, true}, TickCase{"0", true, false},
                                           TickCase{"yes", false, false}),
                         [](const ::testing::TestParamInfo<TickCase>& info) {
                           // Test names may hold only letters, digits and underscores. Value and
                           // visibility together keep them unique, as in Stored_1_Shown and
                           // Stored_1_Hidden.
                           std::string name = std::string("Stored_") + info.param.Stored;
                           return name + (info.param.Shown ? "_Shown" : "_Hidden");
                         });

TEST_F(MonListTest, TheTickAlsoWritesTheMinuteRowWhenItIsDue) {
  auto form = Make();
  FillLiveRecord();
  core.Measurements.LiveRecord.Measuring = 1;
  clock.Set(EncodeDateTime({2026, 12, 15, 14, 1, 4, 0}));
  // Six ticks, at seconds 4 to 9, reach from before the due moment to after it. One row in the
  // file means that the later ticks do not write the same minute again.
  for (int second = 4; second <= 9; ++second) {
    form->SubTimerTimer();
    clock.AdvanceSeconds(1);
  }
  const std::vector<std::string> lines = CrLfLines(folder.Read("Record/RT_20261215.RCD"));
  ASSERT_EQ(lines.size(), 3u) << "header pair and one row, written at second 6";
  // The same 25.25 three times: the live value never changes, so average, maximum and minimum are
  // equal.
  EXPECT_EQ(lines[2].rfind("2026/12/15 14:01,25.25,25.25,25.25,", 0), 0u) << lines[2];
}

TEST_F(MonListTest, AfterTheStatusBarGestureTheTickWritesLongMinuteRows) {
  // Both windows work on the same core. The gesture on the main window sets MaintenanceMode there,
  // and the tick of the monitor list picks it up.
  TMainForm mainForm(core, prompts);
  // Stopped so that the main window's own ticks do not mix with the ones driven here.
  mainForm.MainTimer.stop();
  mainForm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainForm));
  auto form = Make();
  FillLiveRecord();
  core.Measurements.LiveRecord.Measuring = 1;
  QTest::mouseDClick(mainForm.StatusPanel0, Qt::LeftButton, Qt::ShiftModifier);
  QTest::keyRelease(&mainForm, Qt::Key_Shift, Qt::NoModifier);  // Shift is let go again
  ASSERT_TRUE(core.MaintenanceMode);

  clock.Set(EncodeDateTime({2026, 12, 15, 14, 1, 5, 0}));
  form->SubTimerTimer();
  clock.AdvanceSeconds(1);
  form->SubTimerTimer();
  const std::vector<std::string> lines = CrLfLines(folder.Read("Record/RT_20261215.RCD"));
  // A new file: the long header pair once, then the row of 21 averages, maxima and minima.
  ASSERT_EQ(lines.size(), 3u);
  // 21 items with three figures each make 63, and the time makes 64 fields. The header has commas
  // between them, 63; the row also ends with one, 64.
  EXPECT_EQ(Commas(lines[0]), 63u) << lines[0];
  EXPECT_EQ(Commas(lines[2]), 64u) << lines[2];
  // The long row prints the float in full: 45.2 has no exact float, and the nearest one to 15
  // digits is 45.2000007629395. The grid shows the same value as 45.20.
  EXPECT_EQ(lines[2].rfind("2026/12/15 14:01,25.25,25.25,25.25,45.2000007629395,", 0), 0u) << lines[2];
}

struct CloseCase {
  const char* Name;
  // A plain function pointer is enough, since the lambdas below capture nothing.
  void (*Close)(TMonForm&);
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Name; }

class MonListCloseTest : public MonListTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MonListCloseTest, ClosingHidesTheWindowAndWritesAMissingSwitchFile) {
  // The file must be missing at the start, so that whatever is read from it later was written by
  // the closing window.
  ASSERT_FALSE(std::filesystem::exists(core.BaseSetpointPath()));
  auto owned = std::make_unique<TMonForm>(core);
  // A QPointer becomes null when its object is deleted, so a window that deletes itself on closing
  // is noticed without touching freed memory.
  QPointer<TMonForm> form(owned.get());
  EXPECT_FALSE(core.Records.SecRec);
  Show(*form);

  GetParam().Close(*form);
  ASSERT_FALSE(form.isNull()) << "closing must not delete the window";
  EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(form->SubTimer.isActive()) << "the grid and the recording go on";
  // Nothing was stored, so the switch started as off, and closing writes that out as 0.
  EXPECT_EQ(StoredSwitch(), "0");
  EXPECT_NE(folder.Read(kBaseSetpointFile).find("[Record]"), std::string::npos);

  // The hidden window comes back when asked.
  Show(*form);
  EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MonListCloseTest,
    ::testing::Values(CloseCase{"CloseButton", [](TMonForm& f) { QTest::mouseClick(f.BBClose, Qt::LeftButton); }},
                      CloseCase{"CloseCall", [](TMonForm& f) { f.close(); }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.Name); });

// A stored text, the state it must load as, and the text that closing must write back.
struct SwitchCase {
  const char* Stored;  // nullptr: the file exists without the key
  bool On;
  const char* Written;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << "SecRec=" << (c.Stored != nullptr ? c.Stored : "(none)") << " -> " << c.Written;
}

class MonListSwitchTest : public MonListTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(MonListSwitchTest, TheStoredSwitchIsLoadedAtCreationAndWrittenBackAsOneOrZero) {
  const SwitchCase& c = GetParam();
  if (c.Stored != nullptr) {
    StoreSwitch(c.Stored);
  } else {
    // The file exists with another section, so this case tests a missing key and not a missing
    // file.
    folder.Write(kBaseSetpointFile, "[System]\r\nModel=3\r\n");
  }
  core.Records.SecRec = !c.On;  // so that a load that never happens shows
  auto form = Make();
  // Checked straight after construction: the load belongs to the constructor and does not wait for
  // a show or a tick.
  EXPECT_EQ(core.Records.SecRec, c.On);
  form->close();
  EXPECT_EQ(StoredSwitch(), c.Written);
}

// Numbers other than zero switch recording on, hexadecimal and negative ones included, and come
// back as 1. A text that is no number and a missing key count as off and come back as 0.
INSTANTIATE_TEST_SUITE_P(Values, MonListSwitchTest,
                         ::testing::Values(SwitchCase{"2", true, "1"}, SwitchCase{"yes", false, "0"},
                                           SwitchCase{"1", true, "1"}, SwitchCase{"0", false, "0"},
                                           SwitchCase{"0x10", true, "1"}, SwitchCase{"-1", true, "1"},
                                           SwitchCase{"", false, "0"}, SwitchCase{nullptr, false, "0"}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           // The null check has to come first, because the next line reads through
                           // the pointer.
                           if (info.param.Stored == nullptr) return std::string("NoKey");
                           if (*info.param.Stored == '\0') return std::string("EmptyValue");
                           std::string name = std::string("Stored_") + info.param.Stored;
                           // A minus sign is not allowed in a test name, so "-1" becomes
                           // Stored_m1.
                           for (char& ch : name) {
                             if (ch == '-') ch = 'm';
                           }
                           return name;
                         });

TEST_F(MonListTest, ClosingKeepsEveryOtherLineOfTheSettingsFile) {
  // A comment, a blank line, a neighbouring key and other sections surround the switch, and each
  // of them must survive the rewrite. The stored 2 makes the write visible, since it has to turn
  // into 1.
  const std::string before =
      "[Early-ORB]\r\nStdVolt=2.5\r\n; calibrated 2026-11-02\r\n\r\n"
      "[Record]\r\nSecRec=2\r\nNote=kept\r\n"
      "[System]\r\nModel=3\r\n";
  folder.Write(kBaseSetpointFile, before);
  auto form = Make();
  Show(*form);
  QTest::mouseClick(form->BBClose, Qt::LeftButton);
  std::string after = before;
  // "SecRec=2" has 8 characters and the new text is as long, so the rest of the file keeps its
  // place.
  after.replace(after.find("SecRec=2"), 8, "SecRec=1");
  // The reconnection switch is kept in the same file and written back at the same moments.
  after += "\r\n[Link]\r\nAutoReconnect=1\r\n";
  EXPECT_EQ(folder.Read(kBaseSetpointFile), after);
}

TEST_F(MonListTest, DestructionWritesTheSwitchItHoldsAgain) {
  StoreSwitch("1");
  auto form = Make();
  form->close();
  // The file disappears while the program runs: the exit writes the switch again.
  std::filesystem::remove(core.BaseSetpointPath());
  // The switch held in memory is written by the destructor, and the file is created again for it.
  form.reset();
  EXPECT_EQ(StoredSwitch(), "1");

  // A hand edit made while the program runs is overwritten at exit.
  auto second = Make();
  // The second window loaded 1 before this edit. Its destructor writes the loaded value and does
  // not read the file again, so the 0 is lost.
  StoreSwitch("0");
  second.reset();
  EXPECT_EQ(StoredSwitch(), "1");
}

TEST_F(MonListTest, ClosingTheMainWindowEndsTheProgramWhileTheListIsOpen) {
  TMainForm mainForm(core, prompts);
  mainForm.MainTimer.stop();
  mainForm.show();
  auto form = Make();
  Show(*form);
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  // The setting applies to the whole application, so it is saved here and put back after the loop
  // for the tests that follow.
  const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);  // only the signal is wanted, not the quit
  // The signal comes only from a running event loop: close the main window from inside one and
  // leave it by the next queued call.
  QTimer::singleShot(0, &mainForm, [&] {
    mainForm.close();
    // Queued, so that the exit runs in a later pass of the loop, after close() has returned.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_TRUE(form->isVisible());
  // The signal must come although a window is still visible, so the list must not be among the
  // windows Qt waits for.
  EXPECT_EQ(lastClosed.count(), 1) << "the open monitor list must not keep the program alive";
}

TEST_F(MonListTest, SaveButtonAsksForACsvFileAndWritesTheFullExport) {
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Missing = 0;  // every item heard
  live.AirTemp = 24.5f;
  live.Humidity = 30.0f;
  live.AdRate = 100;
  // The clock moves before each sample, so the three are stamped 14:00:31, 32 and 33. The export
  // leaves out the newest, and the rows for 31 and 32 remain.
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceSeconds(1);
    PushHistory(core.Measurements, clock);
  }
  const std::string path = (folder.Path() / "full.csv").string();
  // The answer must be queued before the click, because the request is made and answered within
  // it.
  prompts.DialogAnswers.push_back(path);
  auto form = Make();
  Show(*form);
  QTest::mouseClick(form->BBSaveFile, Qt::LeftButton);

  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  const FileDialogRequest& request = prompts.Dialogs[0];
  EXPECT_EQ(request.FilterDescription, "CSV File");
  EXPECT_EQ(request.FilterPattern, "*.csv");
  EXPECT_EQ(request.DefaultExtension, "csv");
  EXPECT_EQ(request.InitialFolder, (folder.Path() / "Record").string()) << "not the working folder";
  EXPECT_TRUE(prompts.Messages.empty());

  const std::vector<std::string> lines = CrLfLines(folder.Read("full.csv"));
  ASSERT_EQ(lines.size(), 4u) << "header, units and the two older samples; the newest is left out";
  // ",気温,湿度," in CP932, then the other nineteen names: the full export, not the short one.
  EXPECT_EQ(lines[0].rfind(",\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,", 0), 0u);
  // The header starts with an empty field above the times, so 21 names bring 21 commas: one in
  // front and 20 in between.
  EXPECT_EQ(Commas(lines[0]), 21u);
  std::string zeros;
  // Two values before, 17 zeros and two values after make the 21 items. The export writes the
  // shortest form, 30 and not 30.00 as in the grid.
  for (int i = 0; i < 17; ++i) zeros += "0,";
  EXPECT_EQ(lines[2], "2026/12/15 14:00:31,24.5,30," + zeros + "100,0,");
  EXPECT_EQ(lines[3], "2026/12/15 14:00:32,24.5,30," + zeros + "100,0,");

  // The next save offers the name chosen last.
  QTest::mouseClick(form->BBSaveFile, Qt::LeftButton);
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  // This second request has no answer left and is cancelled, but the name it offers has already
  // been recorded.
  EXPECT_EQ(prompts.Dialogs[1].InitialName, path);
}

TEST_F(MonListTest, ACancelledSaveWritesNothingAndAFailedOneSaysWhy) {
  auto form = Make();
  QTest::mouseClick(form->BBSaveFile, Qt::LeftButton);  // no answer queued: cancelled
  EXPECT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_TRUE(prompts.Messages.empty());
  // Neither creating the window nor the cancelled save may leave anything on disk, not even the
  // Record folder that the dialog proposes.
  EXPECT_EQ(folder.EntryCount(), 0u);

  // The parent folder is missing, so the file cannot be opened. The save has to report this and
  // must not create the folder to make it work.
  prompts.DialogAnswers.push_back((folder.Path() / "no-such-folder" / "log.csv").string());
  QTest::mouseClick(form->BBSaveFile, Qt::LeftButton);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Kind, "error");
  EXPECT_FALSE(prompts.Messages[0].Text.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no-such-folder"));
}

}  // namespace
}  // namespace orb
