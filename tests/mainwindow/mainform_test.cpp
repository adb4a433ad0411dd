// The main window, off screen, over a fake port and a fake clock.
#include "mainwindow/mainform.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <algorithm>
#include <array>
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <fstream>

#include "common/clock.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "common/filewrite.h"
#include "windows/comctrl.h"
#include "windows/note_dialog.h"
#include "windows/user_settings_dialog.h"
#include "link/frame_codec.h"
#include "mainwindow/trend_plot.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "monitor/record_files.h"
#include "support/accessible_action.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

std::string Frame(const std::string& payload) {
  // Replies may be longer than a request frame may be, so build them by hand.
  std::string marked = "<" + payload + ">";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::uint8_t sum = FrameChecksum(marked);
  return marked + kHex[sum >> 4] + kHex[sum & 15] + "\r\n";
}

// The five series in chart order: four temperatures, then humidity.
std::vector<std::vector<ChartPoint>> AllSeries(const TMainForm& form) {
  std::vector<std::vector<ChartPoint>> all;
  for (int s = 0; s < form.RTCTemp->SeriesCount(); ++s) all.push_back(form.RTCTemp->SeriesPoints(s));
  for (int s = 0; s < form.RTCHumid->SeriesCount(); ++s) all.push_back(form.RTCHumid->SeriesPoints(s));
  return all;
}

class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() : clock(EncodeDateTime({2026, 12, 15, 14, 0, 0, 0})) {
    // The tests set the live values by hand, as a poll that heard every item leaves them.
    core.Measurements.LiveRecord.Missing = 0;
  }

  std::unique_ptr<TMainForm> Make() {
    auto form = std::make_unique<TMainForm>(core, prompts);
    form->MainTimer.stop();  // ticks are driven by hand
    form->SetAlarmSound(&silence);  // a level in danger sounds the alarm; not through the speaker here
    return form;
  }

  struct Silence final : AlarmSound {
    void PlayTone() override {}
  } silence;

  std::string Text(QLabel* label) { return label->text().toStdString(); }

  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  ProgramCore core{port, clock, prompts, folder.Path()};
};

// Nothing has been measured before the first start: every read-out says so, to the eye and to a
// screen reader, rather than showing a value the sensor never gave.
TEST_F(MainFormTest, ShowsDashesAndCreationCaptionsUntilTheFirstUpdate) {
  auto form = Make();
  for (QLabel* readout : {form->PAirTemp, form->PAirHumid, form->PORB, form->PWBGTo, form->PWBGTi, form->PSHumid,
                          form->PDewTemp}) {
    EXPECT_EQ(Text(readout), "---") << readout->objectName().toStdString();
    const std::string name = readout->accessibleName().toStdString();
    EXPECT_EQ(name.substr(name.size() - 4), " ---") << name;
  }
  EXPECT_EQ(Text(form->StatusPanel1), "");
  EXPECT_EQ(form->windowTitle().toStdString(), "ORB series Demo");
  EXPECT_EQ(form->CommCtrlForm()->windowTitle().toStdString(), "ComPort 通信状態");
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_FALSE(port.Connected()) << "starting opens no port";
}

// Two programs side by side, one sensor each: the status bar says which data folder each one
// keeps, and the title stays the same for both.
TEST_F(MainFormTest, TheStatusBarNamesTheDataFolderSoThatTwoStationsAreToldApart) {
  test::TempFolder otherRoot;
  const std::filesystem::path otherFolder = otherRoot.Path() / "roof-east";
  std::filesystem::create_directories(otherFolder);
  test::FakeSerialPort otherPort;
  ProgramCore other{otherPort, clock, prompts, otherFolder};
  auto form = Make();
  auto otherForm = std::make_unique<TMainForm>(other, prompts);
  otherForm->MainTimer.stop();
  form->show();
  otherForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(otherForm.get()));

  QLabel* mine = form->findChild<QLabel*>("SBStatusPanelFolder");
  QLabel* theirs = otherForm->findChild<QLabel*>("SBStatusPanelFolder");
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(mine->isVisible());
  EXPECT_EQ(mine->parentWidget(), form->statusBar());
  // The whole path for a screen reader and the tool tip; the end of it on the bar.
  EXPECT_EQ(mine->accessibleName().toStdString(), "データフォルダー " + folder.Path().string());
  EXPECT_EQ(theirs->accessibleName().toStdString(), "データフォルダー " + otherFolder.string());
  EXPECT_NE(mine->toolTip().toStdString().find(folder.Path().string()), std::string::npos);
#ifndef _WIN32  // how much of the end fits depends on the faces, stand-ins under Wine
  EXPECT_TRUE(theirs->text().endsWith("roof-east")) << theirs->text().toStdString();
  EXPECT_TRUE(mine->text().endsWith(QString::fromStdString(folder.Path().filename().string())))
      << mine->text().toStdString();
#endif
  EXPECT_NE(mine->text(), theirs->text());
  EXPECT_EQ(form->windowTitle(), otherForm->windowTitle());
  EXPECT_EQ(form->windowTitle().toStdString(), std::string(kTitlePrefix) + kVersionText);
}

TEST_F(MainFormTest, ALongDataFolderGivesWayInTheMiddleAndAFolderAtHomeIsShortened) {
  const std::filesystem::path home = QDir::toNativeSeparators(QDir::homePath()).toStdString();
  const std::filesystem::path deep =
      home / "stations-for-a-test-that-are-kept-here" / "a-very-long-folder-name-in-between" / "gym-north";
  test::FakeSerialPort otherPort;
  ProgramCore other{otherPort, clock, prompts, deep};  // nothing is written until collection starts
  TMainForm form(other, prompts);
  form.MainTimer.stop();
  QLabel* label = form.findChild<QLabel*>("SBStatusPanelFolder");
  ASSERT_NE(label, nullptr);
  const std::string shown = label->text().toStdString();
  EXPECT_EQ(label->text().indexOf(QStringLiteral("~") + QDir::separator()), 0) << shown;
#ifndef _WIN32  // how much of the end fits depends on the faces, stand-ins under Wine
  EXPECT_TRUE(label->text().endsWith("gym-north")) << shown;
#endif
  EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 170);
  EXPECT_EQ(label->accessibleName().toStdString(), "データフォルダー " + deep.string());
}

TEST_F(MainFormTest, ShowingSetsTheTitleAndClearsTheHistoryFlags) {
  MeasurementRecord& old = core.Measurements.SampleHistory[5];
  old.Measuring = 1;
  old.Time = 123;
  old.AirTemp = 9;
  old.Humidity = 50;
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->windowTitle().toStdString(), "ORB-series sensor monitor. Ver.0.80a");
  EXPECT_FALSE(form->StatusPanel0->text().isEmpty());
  EXPECT_EQ(old.Measuring, 0);
  EXPECT_EQ(old.Time, 0);
  EXPECT_EQ(old.AirTemp, 0);
  EXPECT_EQ(old.Humidity, 50) << "other fields keep their values";
}

TEST_F(MainFormTest, UpdateDisplayWritesTheReadoutsAndStatus) {
  auto form = Make();
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;  // as the poll cycle leaves it while the sensor answers
  live.AirTemp = -3.4f;
  live.Humidity = 45.2f;
  live.GlobeTemp = 30.06f;
  live.WbgtOutdoor = 27.94f;
  live.WbgtIndoor = 26.5f;
  live.AbsHumidity = 9.87f;
  live.DewPoint = 12.3f;
  live.SensorModel = 3;
  live.SensorVersion = 1.05f;
  form->UpdateDisplay();
  EXPECT_EQ(Text(form->PAirTemp), "-3.4 ℃");
  EXPECT_EQ(Text(form->PAirHumid), "45.2 %");
  EXPECT_EQ(Text(form->PORB), "30.1 ℃");
  EXPECT_EQ(Text(form->PWBGTo), "27.9 ℃");
  EXPECT_EQ(Text(form->PWBGTi), "26.5 ℃");
  EXPECT_EQ(Text(form->PSHumid), "9.9 g/kg");
  EXPECT_EQ(Text(form->PDewTemp), "12.3 ℃");
  EXPECT_EQ(Text(form->StatusPanel1), "Sensor Model 3.00 | Ver. 1.05");
}

TEST_F(MainFormTest, ChartsPlotOnlyMeasuredEntriesOneTo599) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // 700 pushes, one a second: entries 1..599 are drawn, entry 0 and older ones are not.
  for (int i = 0; i < 700; ++i) {
    core.Measurements.LiveRecord.InternalTemp = static_cast<float>(i);
    clock.AdvanceSeconds(1);
    PushHistory(core.Measurements, clock);
  }
  form->UpdateCharts();
  for (const auto& points : AllSeries(*form)) EXPECT_EQ(points.size(), 599u);
  EXPECT_DOUBLE_EQ(form->RTCTemp->SeriesPoints(0)[598].Y, 698.0) << "newest drawn point is entry 1";
  EXPECT_DOUBLE_EQ(form->RTCTemp->SeriesPoints(0)[598].X, core.Measurements.SampleHistory[1].Time);

  // A fresh window (history flags cleared on show) with three pushes draws two points.
  ProgramCore fresh(port, clock, prompts, folder.Path());
  fresh.Measurements.LiveRecord.Missing = 0;
  TMainForm other(fresh, prompts);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  for (int i = 0; i < 3; ++i) PushHistory(fresh.Measurements, clock);
  other.UpdateCharts();
  for (const auto& points : AllSeries(other)) EXPECT_EQ(points.size(), 2u);
}

TEST_F(MainFormTest, FiveActiveTicksPushAndRedraw) {
  auto form = Make();
  form->BBStartClick();
  ASSERT_TRUE(port.Connected());
  const std::array<const char*, 5> replies = {
      "AD,M21=27.9,M22=26.5,M31=9.9,M32=12.3,M33=20,",  // group 2
      "AD,C11=25,C12=30,C16=25,C17=25,C21=30,",          // group 3
      "AD,C22=30,C32=5,C50=12,C51=12,C52=800,",          // group 4
      "AD,S00=3,S01=1.05,S11=0,S12=0,S13=0,",            // group 5
      "AD,M01=25.5,M02=45.2,M05=30.1,M11=25,M12=45,",    // group 1
  };
  // Five ticks, each request answered after its tick.
  const auto second = [&] {
    for (const char* reply : replies) {
      form->MainTimerTimer();
      port.Receive(Frame(reply));
    }
  };
  second();
  // The first push comes before group 1 has been heard: not a measurement, nothing shown as one.
  EXPECT_EQ(core.Measurements.SampleHistory[0].Measuring, 0);
  EXPECT_EQ(Text(form->PAirTemp), "---");
  EXPECT_EQ(Text(form->PWBGTo), "---");
  second();
  EXPECT_EQ(core.Measurements.SampleHistory[0].Measuring, 1);
  EXPECT_EQ(Text(form->StatusPanel1), "Sensor Model 3.00 | Ver. 1.05");
  EXPECT_EQ(Text(form->PAirTemp), "25.5 ℃");
  EXPECT_EQ(Text(form->PWBGTo), "27.9 ℃");
  EXPECT_EQ(port.Written.size(), 10u);
}

TEST_F(MainFormTest, AValueTheSensorDidNotMeasureReadsDashesAndTheRestTheirValues) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  live.AirTemp = 25.5f;
  live.WbgtOutdoor = 29.0f;
  live.SetMissing(&MeasurementRecord::AirTemp, true);
  live.SetMissing(&MeasurementRecord::WbgtOutdoor, true);
  live.Humidity = 45.2f;
  form->UpdateDisplay();
  form->MainTimerTimer();
  EXPECT_EQ(Text(form->PAirTemp), "---");
  EXPECT_EQ(form->PAirTemp->accessibleName().toStdString(), "気温 ---");
  EXPECT_EQ(Text(form->PWBGTo), "---");
  EXPECT_EQ(Text(form->PAirHumid), "45.2 %");
  // No level without the WBGT it is taken from.
  EXPECT_NE(form->HeatPanel->text().toStdString().find("データなし"), std::string::npos)
      << form->HeatPanel->text().toStdString();
}

// Rows that cannot be written: the status bar says so with the file and the reason while it
// lasts, the console logs the failure and the recovery once each, and the panel goes back to
// its notice by itself.
TEST_F(MainFormTest, ARecordingThatFailsIsSaidInTheStatusBarAndTheConsoleUntilItWorksAgain) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QString notice = form->StatusPanel0->text();
  core.Records.SecRec = true;
  MeasurementRecord& live = core.Measurements.LiveRecord;
  const std::filesystem::path blocked = core.Records.SecondFilePath(clock.Now());
  std::filesystem::create_directories(blocked);  // a folder where the day file should be
  for (int second = 0; second < 3; ++second) {
    live.Measuring = 1;  // as an answering sensor leaves it (the port here is closed)
    core.SecondTick();
    form->MainTimerTimer();
    clock.AdvanceSeconds(1);
  }
  const std::string status = Text(form->StatusPanel0);
  EXPECT_EQ(status.rfind("記録できません: " + PathToUtf8(blocked) + ": ", 0), 0u) << status;
  EXPECT_EQ(form->StatusPanel0->accessibleName(), form->StatusPanel0->text());
  std::filesystem::remove(blocked);
  live.Measuring = 1;
  core.SecondTick();
  form->MainTimerTimer();
  EXPECT_EQ(form->StatusPanel0->text(), notice);
  const QStringList console = form->CommCtrlForm()->MRecive->toPlainText().split('\n');
  ASSERT_EQ(console.size(), 2) << console.join('|').toStdString();
  EXPECT_TRUE(console[0].startsWith(QString::fromUtf8("記録できません: "))) << console[0].toStdString();
  EXPECT_EQ(console[1].toStdString(), "記録を再開しました (" + PathToUtf8(blocked) + ")");
}

TEST_F(MainFormTest, StartLoadsTheSavedPortAndStopClosesIt) {
  IniFile ini(folder.Path() / "Port0.ini");
  ini.WriteString("ComPortM", "Port", "ttyUSB3");
  ini.WriteString("ComPortM", "BaudRate", "9600");
  auto form = Make();
  form->BBStart->click();
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenedWith.Port, "ttyUSB3");
  EXPECT_EQ(port.OpenedWith.Baud, BaudRate::br9600);
  EXPECT_EQ(core.Cycle.PollEnabled, 1);

  form->BBStop->click();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(core.Cycle.PollEnabled, 0);
  form->MainTimerTimer();
  EXPECT_EQ(core.Measurements.LiveRecord.Measuring, 0);
}

TEST_F(MainFormTest, AStartThatCannotOpenStillEnablesPollingQuietly) {
  port.RefuseOpen = true;
  auto form = Make();
  core.Cycle.PollEnabled = 0;
  form->BBStart->click();
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_TRUE(prompts.Messages.empty());
}

// The settings button opens "設定"; its "通信ポート..." button is what the settings button did
// before: the console's port setup, refused while connected.
TUserSettingsDialog* OpenedSettings(TMainForm& form) {
  form.BBSetpoint->click();
  auto* dialog = form.findChild<TUserSettingsDialog*>();
  return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

TEST_F(MainFormTest, SettingsButtonOpensTheDialogAndItsPortButtonRefusesWhileConnected) {
  auto form = Make();
  form->BBStartClick();
  TUserSettingsDialog* dialog = OpenedSettings(*form);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(prompts.Messages.empty()) << "the dialog opens while collecting";
  EXPECT_TRUE(dialog->PortNote->isVisible());
  EXPECT_NE(dialog->PortNote->text().toStdString().find("接続中は変更できません"), std::string::npos);
  ASSERT_EQ(test::DoAccessibleAction(dialog->PortSetup), QAccessibleActionInterface::pressAction());
  // The press clicks when its animation ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.Messages.empty(); }, 5000));
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Text, "接続中は変更できません");
  dialog->reject();
}

TEST_F(MainFormTest, SettingsDialogsPortButtonRunsPortSetupWhileClosedAndStoresIt) {
  auto form = Make();
  PortSettings chosen;
  chosen.Port = "ttyACM0";
  chosen.Baud = BaudRate::br115200;
  form->CommCtrlForm()->SetPortSetupRunner([&](const PortSettings&) { return std::optional<PortSettings>(chosen); });
  TUserSettingsDialog* dialog = OpenedSettings(*form);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->PortNote->isVisible());
  dialog->PortSetup->click();
  EXPECT_TRUE(prompts.Messages.empty());
  IniFile ini(folder.Path() / "Port0.ini");
  EXPECT_EQ(ini.ReadString("ComPortM", "Port", ""), "ttyACM0");
  EXPECT_EQ(ini.ReadString("ComPortM", "BaudRate", ""), "115200");
  dialog->reject();
}

// OK in the dialog: the index box follows without a second journal line, the alarm's sound and
// the per-second records take effect at once, the publishing settings are said to wait for the
// next start, and the journal has one SETTINGS line.
TEST_F(MainFormTest, SettingsSavedInTheDialogApplyAtOnceAndTheJournalSaysSoOnce) {
  auto form = Make();
  ASSERT_EQ(form->HeatIndex->currentIndex(), 0);
  TUserSettingsDialog* dialog = OpenedSettings(*form);
  ASSERT_NE(dialog, nullptr);
  dialog->HeatIndex->setCurrentIndex(1);
  dialog->Sound->setChecked(false);
  dialog->SecRec->setChecked(true);
  dialog->PublishHost->setText("broker.example.lan");
  dialog->PublishStation->setText("hall-2");
  dialog->accept();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(form->HeatIndex->currentIndex(), 1);
  EXPECT_TRUE(core.HeatSettings.UseIndoor);
  EXPECT_FALSE(core.HeatSettings.Sound);
  EXPECT_TRUE(core.Records.SecRec);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_NE(prompts.Messages[0].Text.find("次回の起動から有効"), std::string::npos) << prompts.Messages[0].Text;
  const JournalContents journal = ReadJournal(JournalFilePath(core.Journal.RecordFolder(), clock.Now()), clock.Now());
  std::vector<std::string> settings;
  for (const JournalEvent& e : journal.Events) {
    if (e.Kind == journal_kind::kSettingsChanged) settings.push_back(e.Text);
  }
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_NE(settings[0].find("暑さ指数の基準: WBGT(内)"), std::string::npos) << settings[0];
  EXPECT_NE(settings[0].find("警報音: 鳴らさない"), std::string::npos) << settings[0];
  IniFile ini(core.BaseSetpointPath());
  EXPECT_EQ(ini.ReadString("HeatStress", "Index", ""), "indoor");
  EXPECT_EQ(ini.ReadString("Publish", "Station", ""), "hall-2");
}

TEST_F(MainFormTest, ButtonsCarryTheirHintsForPeopleAndAssistiveTechnology) {
  auto form = Make();
  EXPECT_EQ(form->BBStart->toolTip().toStdString(), "データ収取開始");
  EXPECT_EQ(form->BBStart->accessibleDescription().toStdString(), "データ収取開始");
  EXPECT_EQ(form->BBStop->toolTip().toStdString(), "データ収集終了");
  EXPECT_EQ(form->BBSaveData->toolTip().toStdString(), "グラフプロットデータをファイルに保存");
  EXPECT_TRUE(form->BBSetpoint->toolTip().isEmpty());
  EXPECT_EQ(form->BBReview->toolTip().toStdString(), "記録した日のグラフと日報");
  for (QToolButton* b : {form->BBStart, form->BBStop, form->BBSaveData, form->BBReview, form->BBSetpoint}) {
    EXPECT_FALSE(b->accessibleName().isEmpty());
    EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
  }
}

// What a screen reader gets: the accessibility tree, not widget properties.
std::string AccessibleText(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(kind).toStdString();
}

// The review button stands in the strip with the others: reached by Tab, pressed by Space, named
// for a screen reader, and it asks for the review window.
TEST_F(MainFormTest, TheReviewButtonAsksForTheReviewWindowFromTheKeyboard) {
  auto form = Make();
  form->show();
  EXPECT_EQ(AccessibleText(form->BBReview, QAccessible::Name), "振り返り");
  EXPECT_EQ(AccessibleText(form->BBReview, QAccessible::Description), "記録した日のグラフと日報");
  QSignalSpy asked(form.get(), &TMainForm::ReviewRequested);
  form->BBSaveData->setFocus();
  QWidget* next = form->BBSaveData->nextInFocusChain();
  while (next != nullptr && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
  EXPECT_EQ(next, form->BBReview);
  form->BBReview->setFocus();
  QTest::keyClick(form->BBReview, Qt::Key_Space);
  EXPECT_EQ(asked.count(), 1);
}

// "対策を記録...": pressed as a screen reader presses it, the note dialog opens over the window; a
// filled note is a line of today's journal, from the main window. Ctrl+N opens it as well.
TEST_F(MainFormTest, TheNoteButtonOpensTheDialogAndTheNoteGoesToTodaysJournal) {
  auto form = Make();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(AccessibleText(form->BBNote, QAccessible::Name), "対策を記録...");
  EXPECT_EQ(form->BBNote->focusPolicy(), Qt::StrongFocus);
  ASSERT_FALSE(test::DoAccessibleAction(form->BBNote).isEmpty());
  TNoteDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = form->findChild<TNoteDialog*>()) != nullptr && dialog->isVisible(); }, 5000));
  EXPECT_TRUE(dialog->isModal());
  clock.AdvanceSeconds(42);
  dialog->Measure->setCurrentIndex(2);
  dialog->Text->setText(QString::fromUtf8("A班に配布"));
  dialog->Person->setText(QString::fromUtf8("山田"));
  QPointer<TNoteDialog> alive(dialog);
  ASSERT_FALSE(test::DoAccessibleAction(dialog->findChild<QPushButton*>("NoteOk")).isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));

  const DayCount day = DayOf(clock.Now());
  const JournalContents journal = ReadJournal(JournalFilePath(core.Records.RecordFolder(), day), day);
  ASSERT_FALSE(journal.Events.empty());
  const JournalEvent& note = journal.Events.back();
  EXPECT_EQ(note.Kind, journal_kind::kNote);
  EXPECT_EQ(note.Text, "水分・塩分の補給　A班に配布");
  EXPECT_EQ(note.Person, "山田");
  EXPECT_EQ(note.Source, journal_source::kMainWindow);
  EXPECT_EQ(FormatDateTime("hh:nn:ss", note.Time), "14:00:42");
  EXPECT_FALSE(note.Written.has_value());

  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = form->findChild<TNoteDialog*>()) != nullptr; }, 5000));
  dialog->reject();
}

TEST_F(MainFormTest, ReadoutsStatusPanelsAndChartsSayTheirValuesToAssistiveTechnology) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(AccessibleText(form->PAirTemp, QAccessible::Name), "気温 ---") << "before the first poll";
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  live.AirTemp = 25.34f;
  live.Humidity = 61.2f;
  live.DewPoint = -1.5f;
  live.InternalTemp = 25.3f;
  live.SensorModel = 2;
  live.SensorVersion = 1.05f;
  PushHistory(core.Measurements, clock);
  clock.AdvanceSeconds(1);
  PushHistory(core.Measurements, clock);
  form->UpdateDisplay();
  EXPECT_EQ(AccessibleText(form->PAirTemp, QAccessible::Name), "気温 25.3 ℃");
  EXPECT_EQ(AccessibleText(form->PAirHumid, QAccessible::Name), "湿度 61.2 %");
  EXPECT_EQ(AccessibleText(form->PDewTemp, QAccessible::Name), "露点温度 -1.5 ℃");
  EXPECT_EQ(AccessibleText(form->StatusPanel1, QAccessible::Name), "Sensor Model 2.00 | Ver. 1.05");
  EXPECT_EQ(AccessibleText(form->StatusPanel0, QAccessible::Name), form->StatusPanel0->text().toStdString());
  EXPECT_EQ(AccessibleText(form->RTCTemp, QAccessible::Name), "温度グラフ");
  const std::string chart = AccessibleText(form->RTCTemp, QAccessible::Description);
  EXPECT_NE(chart.find("気温（内部） 25.3 ℃"), std::string::npos) << chart;
  EXPECT_NE(AccessibleText(form->RTCHumid, QAccessible::Description).find("湿度 61.2 %"), std::string::npos);
}

// The port is open but the sensor has gone quiet: no value is shown as if it were current.
TEST_F(MainFormTest, ASilentSensorShowsDashesAndSaysSo) {
  auto form = Make();
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  live.AirTemp = 25.3f;
  live.SensorModel = 2;
  form->UpdateDisplay();
  ASSERT_EQ(Text(form->PAirTemp), "25.3 ℃");
  live.Measuring = 0;
  form->UpdateDisplay();
  for (QLabel* readout : {form->PAirTemp, form->PAirHumid, form->PORB, form->PWBGTo, form->PWBGTi, form->PSHumid,
                          form->PDewTemp}) {
    EXPECT_EQ(Text(readout), "---") << readout->objectName().toStdString();
  }
  EXPECT_EQ(AccessibleText(form->PAirTemp, QAccessible::Name), "気温 ---");
  EXPECT_EQ(Text(form->StatusPanel1), "センサー応答なし");
  live.Measuring = 1;
  form->UpdateDisplay();
  EXPECT_EQ(Text(form->PAirTemp), "25.3 ℃");
  EXPECT_EQ(Text(form->StatusPanel1), "Sensor Model 2.00 | Ver. 0.00");
}

// What the WBGT means now, in the level's own colour; nothing while the sensor is silent.
// At the window's first size, the panel's narrowest, every line of it is seen whole, counts of a
// long day included.
TEST_F(MainFormTest, TheHeatPanelsLinesFitThePanelAtTheWindowsFirstSize) {
#ifdef _WIN32
  GTEST_SKIP() << "measured against the Linux faces; under Wine the Windows faces are stand-ins of other widths";
#endif
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  live.WbgtOutdoor = 28.5f;
  const DayCount start = EncodeDateTime({2026, 12, 15, 0, 0, 0, 0});
  for (int m = 0; m < 600; ++m) core.Exposure.AddMinute(start + m / 1440.0, 28.5, 25.0);
  form->UpdateHeatStress();
  const QStringList lines = form->HeatPanel->text().split('\n');
  ASSERT_EQ(lines.size(), 3);
  const QFontMetrics metrics(form->HeatPanel->font());
  const QRect room = form->HeatPanel->contentsRect();
  for (const QString& line : lines) {
    // Without the limit notices, which the window says in other ways as well.
    const QString counts = line.section(QString::fromUtf8(" 連続1時間"), 0, 0);
    EXPECT_LE(metrics.horizontalAdvance(counts), room.width()) << counts.toStdString();
  }
  EXPECT_LE(3 * metrics.lineSpacing(), room.height());
}

TEST_F(MainFormTest, TheHeatPanelShowsTheLevelInItsColour) {
  auto form = Make();
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  const std::vector<std::pair<float, HeatLevel>> cases = {{20.9f, HeatLevel::AlmostSafe},
                                                          {21.0f, HeatLevel::Caution},
                                                          {25.0f, HeatLevel::Warning},
                                                          {28.0f, HeatLevel::SevereWarning},
                                                          {31.0f, HeatLevel::Danger}};
  for (const auto& [wbgt, level] : cases) {
    live.WbgtOutdoor = wbgt;
    live.WbgtIndoor = 10;  // the outdoor index is the default choice
    form->UpdateHeatStress();
    const std::string text = Text(form->HeatPanel);
    EXPECT_EQ(text.rfind(HeatLevelName(level) + " WBGT(外) " + FormatFixed(wbgt, 1) + " ℃\nWBGT28/気温31以上\n連続 ", 0), 0u)
        << text;
    const Rgb bg = HeatLevelBackground(level);
    EXPECT_EQ(form->HeatPanel->palette().color(QPalette::Window), QColor(bg.R, bg.G, bg.B)) << text;
    const Rgb fg = HeatLevelText(level);
    EXPECT_EQ(form->HeatPanel->palette().color(QPalette::WindowText), QColor(fg.R, fg.G, fg.B)) << text;
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    EXPECT_EQ(AccessibleText(form->HeatPanel, QAccessible::Name), oneLine);
  }
  live.Measuring = 0;
  form->UpdateHeatStress();
  EXPECT_EQ(Text(form->HeatPanel).rfind("WBGT(外) データなし", 0), 0u) << Text(form->HeatPanel);
}

TEST_F(MainFormTest, TheIndexChoiceIsStoredAndReadBack) {
  {
    auto form = Make();
    EXPECT_EQ(form->HeatIndex->currentIndex(), 0);
    form->HeatIndex->setCurrentIndex(1);
    EXPECT_TRUE(core.HeatSettings.UseIndoor);
    core.Measurements.LiveRecord.Measuring = 1;
    core.Measurements.LiveRecord.WbgtIndoor = 29;
    core.Measurements.LiveRecord.WbgtOutdoor = 20;
    form->UpdateHeatStress();
    EXPECT_EQ(Text(form->HeatPanel).rfind("厳重警戒 WBGT(内) 29.0 ℃", 0), 0u) << Text(form->HeatPanel);
  }
  EXPECT_EQ(IniFile(core.BaseSetpointPath()).ReadString("HeatStress", "Index", ""), "indoor");
  ProgramCore next(port, clock, prompts, folder.Path());
  EXPECT_TRUE(next.HeatSettings.UseIndoor);
  TMainForm form(next, prompts);
  EXPECT_EQ(form.HeatIndex->currentIndex(), 1);
}

TEST_F(MainFormTest, TheTemperatureChartKeepsItsHeightWhenTheWindowGrows) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const int temperature = form->RTCTemp->height();
  const int humidity = form->RTCHumid->height();
  EXPECT_NEAR(temperature, 188, 2);
  form->resize(form->width(), form->height() + 200);
  QApplication::processEvents();
  EXPECT_EQ(form->RTCTemp->height(), temperature);
  EXPECT_EQ(form->RTCHumid->height(), humidity + 200);
}

TEST_F(MainFormTest, ZoomStaysBetweenAMinuteAndTheHistorySpanWithFewLabels) {
  constexpr double kTick = 1e-9;  // day counts near 46,000 carry about 1e-11 of rounding
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->UpdateCharts();
  for (int step = 0; step < 200; ++step) {
    QTest::keyClick(form->RTCTemp, Qt::Key_Minus);
    ASSERT_LE(form->RTCTemp->Window().Span(), kMaxTimeSpanDays + kTick) << "step " << step;
    ASSERT_LE(form->RTCTemp->TimeLabels().size(), 13u) << "step " << step;
  }
  EXPECT_NEAR(form->RTCTemp->Window().Span(), kMaxTimeSpanDays, kTick);
  for (int step = 0; step < 200; ++step) QTest::keyClick(form->RTCTemp, Qt::Key_Plus);
  EXPECT_NEAR(form->RTCTemp->Window().Span(), kMinTimeSpanDays, kTick);
  EXPECT_GE(form->RTCTemp->TimeLabels().size(), 1u);
}

TEST_F(MainFormTest, SmallWheelDeltasAddUpToWholeZoomSteps) {
  constexpr double kTick = 1e-9;  // day counts near 46,000 carry about 1e-11 of rounding
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->UpdateCharts();
  const double live = form->RTCHumid->Window().Span();
  const QPoint centre = form->RTCHumid->rect().center();
  auto wheel = [&](int delta) {
    QWheelEvent event(centre, form->RTCHumid->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->RTCHumid, &event);
  };
  for (int i = 0; i < 7; ++i) wheel(15);
  EXPECT_DOUBLE_EQ(form->RTCHumid->Window().Span(), live) << "105 of 120 units: no step yet";
  wheel(15);
  EXPECT_NEAR(form->RTCHumid->Window().Span(), live * 0.8, kTick);
  wheel(-240);
  EXPECT_NEAR(form->RTCHumid->Window().Span(), live * 0.8 / 0.64, kTick);
}

TEST_F(MainFormTest, ClosingStopsTheTimerAndDestructionClosesThePort) {
  auto form = std::make_unique<TMainForm>(core, prompts);
  EXPECT_TRUE(form->MainTimer.isActive());
  form->BBStartClick();
  form->show();
  QSignalSpy closing(form.get(), &TMainForm::Closing);
  form->close();
  EXPECT_FALSE(form->MainTimer.isActive());
  EXPECT_EQ(closing.count(), 1) << "the program ends with the main window, other windows open or not";
  form.reset();
  EXPECT_FALSE(port.Connected());
}

TEST_F(MainFormTest, AnUnreadablePortFileFailsTheStart) {
  // A folder where the settings file should be cannot be read as one.
  std::filesystem::create_directories(folder.Path() / "Port0.ini");
  EXPECT_THROW(Make(), std::runtime_error);
  // The core lives on; nothing in it may reach the window that was never made.
  EXPECT_FALSE(core.Cycle.UpdateDisplay);
  ASSERT_TRUE(core.Link.OpenLink());
  for (int tick = 0; tick < 10; ++tick) core.Cycle.MainTimerTimer();
  EXPECT_NE(core.Measurements.SampleHistory[0].Time, 0) << "the poll went on and pushed";
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

double TimeAxisMax(TrendPlot* view) { return view->Window().Max; }

TEST_F(MainFormTest, ZoomingAChartPausesItsWindowUntilADoubleClick) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->UpdateCharts();
  EXPECT_DOUBLE_EQ(TimeAxisMax(form->RTCTemp), clock.Now());

  // The wheel zooms the temperature chart only; its window no longer slides.
  const QPoint centre = form->RTCTemp->rect().center();
  QWheelEvent wheel(centre, form->RTCTemp->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->RTCTemp, &wheel);
  EXPECT_TRUE(form->RTCTemp->Paused());
  const double zoomedMax = TimeAxisMax(form->RTCTemp);
  EXPECT_LT(zoomedMax, clock.Now());

  clock.AdvanceSeconds(30);
  form->UpdateCharts();
  EXPECT_DOUBLE_EQ(TimeAxisMax(form->RTCTemp), zoomedMax);
  EXPECT_DOUBLE_EQ(TimeAxisMax(form->RTCHumid), clock.Now());

  // A double click returns to the live ten minutes at once; Home does the same from the keyboard.
  QTest::mouseDClick(form->RTCTemp, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_FALSE(form->RTCTemp->Paused());
  EXPECT_DOUBLE_EQ(TimeAxisMax(form->RTCTemp), clock.Now());

  QTest::keyClick(form->RTCHumid, Qt::Key_Minus);
  EXPECT_TRUE(form->RTCHumid->Paused());
  QTest::keyClick(form->RTCHumid, Qt::Key_Home);
  EXPECT_FALSE(form->RTCHumid->Paused());
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// The hidden gesture of the status bar: a double click with Shift held, on the bar or on either
// of the panels that cover most of it.
struct GestureCase {
  const char* Name;
  int Target;  // 0 the bar, 1 and 2 its panels
  Qt::KeyboardModifiers Modifiers;
  bool Requested;
};

// Keys and clicks with modifiers leave them in the application's keyboard state until a later
// input event says otherwise; the settings button reads that state, so clear it after each test.
class StatusBarGestureTest : public MainFormTest {
 protected:
  void TearDown() override {
    QWidget any;
    QTest::keyRelease(&any, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);
  }
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.Name; }

class StatusGestureTest : public StatusBarGestureTest, public ::testing::WithParamInterface<GestureCase> {};

QWidget* GestureTarget(TMainForm& form, int target) {
  if (target == 1) return form.StatusPanel0;
  if (target == 2) return form.StatusPanel1;
  return form.statusBar();
}

TEST_P(StatusGestureTest, ShiftDoubleClickAsksForTheMonitorListAndTurnsMaintenanceOn) {
  const GestureCase& c = GetParam();
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QSignalSpy requested(form.get(), &TMainForm::MonitorListRequested);
  QWidget* target = GestureTarget(*form, c.Target);
  ASSERT_EQ(target->window(), form.get());
  QTest::mouseDClick(target, Qt::LeftButton, c.Modifiers, target->rect().center());
  EXPECT_EQ(requested.count(), c.Requested ? 1 : 0);
  EXPECT_EQ(core.MaintenanceMode, c.Requested);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, StatusGestureTest,
    ::testing::Values(GestureCase{"BarShift", 0, Qt::ShiftModifier, true},
                      GestureCase{"Panel0Shift", 1, Qt::ShiftModifier, true},
                      GestureCase{"Panel1Shift", 2, Qt::ShiftModifier, true},
                      GestureCase{"Panel0CtrlShift", 1, Qt::ShiftModifier | Qt::ControlModifier, true},
                      GestureCase{"BarPlain", 0, Qt::NoModifier, false},
                      GestureCase{"Panel0Plain", 1, Qt::NoModifier, false},
                      GestureCase{"Panel1Ctrl", 2, Qt::ControlModifier, false},
                      GestureCase{"BarAlt", 0, Qt::AltModifier, false}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.Name); });

TEST_F(StatusBarGestureTest, OnlyADoubleClickCountsAndMaintenanceStaysOnOnceSet) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QSignalSpy requested(form.get(), &TMainForm::MonitorListRequested);
  QTest::mouseClick(form->StatusPanel0, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(requested.count(), 0) << "a single Shift click is no gesture";
  EXPECT_FALSE(core.MaintenanceMode);

  QTest::mouseDClick(form->StatusPanel0, Qt::LeftButton, Qt::ShiftModifier);
  QTest::mouseDClick(form->StatusPanel0, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(core.MaintenanceMode) << "nothing switches it off again";
  // A later Shift gesture asks for the list again, as after the list was closed.
  QTest::mouseDClick(form->statusBar(), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(requested.count(), 2);
  EXPECT_TRUE(core.MaintenanceMode);
}

struct KeyCase {
  const char* Name;
  Qt::KeyboardModifiers Modifiers;
  bool Requested;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class StatusShortcutTest : public StatusBarGestureTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(StatusShortcutTest, CtrlShiftMIsTheGestureFromTheKeyboard) {
  auto form = Make();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QSignalSpy requested(form.get(), &TMainForm::MonitorListRequested);
  QTest::keyClick(form.get(), Qt::Key_M, GetParam().Modifiers);
  EXPECT_EQ(requested.count(), GetParam().Requested ? 1 : 0);
  EXPECT_EQ(core.MaintenanceMode, GetParam().Requested);
}

INSTANTIATE_TEST_SUITE_P(Keys, StatusShortcutTest,
                         ::testing::Values(KeyCase{"CtrlShiftM", Qt::ControlModifier | Qt::ShiftModifier, true},
                                           KeyCase{"CtrlM", Qt::ControlModifier, false},
                                           KeyCase{"ShiftM", Qt::ShiftModifier, false},
                                           KeyCase{"PlainM", Qt::NoModifier, false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, SaveDataButtonAsksForACsvFileAndWritesTheShortExport) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_TRUE(form->BBSaveData->isEnabled());

  // Three samples after the window is up (showing it empties the history); the newest is not written.
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.AirTemp = 24.5f;
  live.Humidity = 30.0f;
  live.GlobeTemp = 31.25f;
  live.WbgtOutdoor = 27.5f;
  live.WbgtIndoor = 26.75f;
  live.AbsHumidity = 9.5f;
  live.DewPoint = -1.5f;
  live.ShtTemp = 99.0f;  // not one of the seven
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceSeconds(1);
    PushHistory(core.Measurements, clock);
  }

  QTest::mouseClick(form->BBSaveData, Qt::LeftButton);  // cancelled: nothing written
  EXPECT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "plot.csv"));

  const std::string path = (folder.Path() / "plot.csv").string();
  prompts.DialogAnswers.push_back(path);
  QTest::mouseClick(form->BBSaveData, Qt::LeftButton);
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  const FileDialogRequest& request = prompts.Dialogs[1];
  EXPECT_EQ(request.FilterDescription, "CSV File");
  EXPECT_EQ(request.FilterPattern, "*.csv");
  EXPECT_EQ(request.DefaultExtension, "csv");
  for (const FileDialogRequest& each : prompts.Dialogs) {
    EXPECT_EQ(PathFromUtf8(each.InitialFolder), folder.Path() / "Record") << "the dialog starts in the data folder's Record/";
  }
  EXPECT_TRUE(prompts.Messages.empty());

  // ",気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度," and ",℃,%RH,℃,℃,℃,g/kg,℃," in CP932.
  const std::string header =
      ",\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,WBGT(\x8A\x4F),WBGT(\x93\xE0),"
      "\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7\x93\x78,";
  const std::string units = ",\x81\x8E,%RH,\x81\x8E,\x81\x8E,\x81\x8E,g/kg,\x81\x8E,";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, header + "\r\n" + units + "\r\n" +
                       "2026/12/15 14:00:01,24.5,30,31.25,27.5,26.75,9.5,-1.5,\r\n"
                       "2026/12/15 14:00:02,24.5,30,31.25,27.5,26.75,9.5,-1.5,\r\n");
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// The broker connection in the status bar, in words a screen reader gets too; no panel at all
// while publishing is off.
TEST_F(MainFormTest, TheStatusBarSaysHowTheBrokerConnectionStands) {
#ifdef ORB_NO_MQTT_CLIENT
  GTEST_SKIP() << "this build has no MQTT client: its status bar says so (TheStatusBarSaysWhyPublishingStaysOff)";
#endif
  auto off = Make();
  off->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(off.get()));
  QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(off->StatusPanelBroker);
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(hidden->state().invisible);

  // A broker address where nobody listens: port 1 on the loopback.
  test::TempFolder site;
  site.Write("BaseSetpoint.ini", "[Publish]\r\nHost=127.0.0.1\r\nPort=1\r\nStation=st9\r\n");
  test::FakeSerialPort sitePort;
  ProgramCore publishing(sitePort, clock, prompts, site.Path());
  TMainForm form(publishing, prompts);
  form.MainTimer.stop();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        form.MainTimerTimer();
        return AccessibleText(form.StatusPanelBroker, QAccessible::Name).find("再接続待ち") != std::string::npos;
      },
      10000))
      << AccessibleText(form.StatusPanelBroker, QAccessible::Name);
  EXPECT_NE(AccessibleText(form.StatusPanelBroker, QAccessible::Name).find("MQTT"), std::string::npos);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(form.StatusPanelBroker)->state().invisible);
}

// A broker is named but the station's name cannot be a topic level: publishing stays off, and the
// panel says why (it used to stay hidden, as if no broker were named), as does the console once.
TEST_F(MainFormTest, TheStatusBarSaysWhyPublishingStaysOff) {
  test::TempFolder site;
  site.Write("BaseSetpoint.ini", "[Publish]\r\nHost=127.0.0.1\r\nStation=hall/2\r\n");
  test::FakeSerialPort sitePort;
  ProgramCore refused(sitePort, clock, prompts, site.Path());
  ASSERT_FALSE(refused.Publishing);
  TMainForm form(refused, prompts);
  form.MainTimer.stop();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.MainTimerTimer();
  form.MainTimerTimer();
  QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(form.StatusPanelBroker);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->state().invisible);
  const std::string name = AccessibleText(form.StatusPanelBroker, QAccessible::Name);
  EXPECT_NE(name.find("MQTT 送信停止"), std::string::npos) << name;
  EXPECT_NE(name.find("Station \"hall/2\""), std::string::npos) << name;
  EXPECT_NE(name.find("\"/\""), std::string::npos) << name;
  const std::string console = form.CommCtrlForm()->MRecive->toPlainText().toStdString();
  EXPECT_EQ(console, name) << "said once in the console too";
}

// The seven read-outs and status panel 1 as a screen reader reads them.
std::vector<std::string> ReadoutNames(TMainForm& form) {
  std::vector<std::string> names;
  for (QLabel* readout : {form.PAirTemp, form.PORB, form.PAirHumid, form.PWBGTo, form.PWBGTi, form.PSHumid,
                          form.PDewTemp, form.StatusPanel1}) {
    names.push_back(AccessibleText(readout, QAccessible::Name));
  }
  return names;
}

// While the port is lost nothing is measured, and the last values are not shown as current; after
// a deliberate stop they stand as the last ones measured.
TEST_F(MainFormTest, ReadoutsShowDashesWhileThePortIsLostAndKeepTheirValuesAfterAStop) {
  struct Case {
    const char* Name;
    bool AutoReconnect;
    bool Lost;  // the port goes away; otherwise the stop button
    bool Dashes;
  };
  const std::vector<std::string> dashes = {"気温 ---", "黒球温度 ---", "湿度 ---", "WBGT(外) ---", "WBGT(内) ---",
                                           "絶対湿度 ---", "露点温度 ---", "センサー応答なし"};
  for (const Case& c : {Case{"lost while reconnecting", true, true, true}, Case{"lost, reconnect off", false, true, true},
                        Case{"stop button", true, false, false}}) {
    auto form = Make();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    core.Reconnect.AutoReconnect = c.AutoReconnect;
    port.RefuseOpen = false;
    form->BBStart->click();
    ASSERT_TRUE(port.Connected()) << c.Name;
    MeasurementRecord& live = core.Measurements.LiveRecord;
    live.Measuring = 1;
    live.AirTemp = 25.34f;
    live.SensorModel = 2;
    form->UpdateDisplay();
    const std::vector<std::string> shown = ReadoutNames(*form);
    ASSERT_EQ(shown[0], "気温 25.3 ℃") << c.Name;
    port.RefuseOpen = true;
    if (c.Lost) port.Lose();
    else form->BBStop->click();
    for (int tick = 0; tick < 10; ++tick) {
      clock.AdvanceSeconds(0.2);
      form->MainTimerTimer();
    }
    EXPECT_EQ(ReadoutNames(*form), c.Dashes ? dashes : shown) << c.Name;
    if (c.Lost && c.AutoReconnect) {
      EXPECT_EQ(AccessibleText(form->StatusPanel0, QAccessible::Name), "再接続待ち " + core.Link.Settings.Port);
    }
    form->BBStop->click();
  }
}

// Status panel 1 keeps its 150 pixels (more only where the system's face needs them for the
// longest text); the rest of the bar is not given to it.
TEST_F(MainFormTest, StatusPanelOneKeepsItsWidth) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.Measuring = 1;
  live.SensorModel = 2;
  live.SensorVersion = 1.05f;
  form->UpdateDisplay();
  const QFontMetrics metrics(form->StatusPanel1->font());
  const int longest = metrics.horizontalAdvance(QStringLiteral("Sensor Model 00.00 | Ver. 00.00"));
  // 150 where the longest text fits; otherwise that text and the frame, with a little margin.
  const int widest = std::max(150, longest + 16);
  int first = -1;
  for (int width : {651, 900, 1200}) {
    form->resize(width, 506);
    QCoreApplication::processEvents();
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(form->StatusPanel1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(QAccessible::Name).toStdString(), "Sensor Model 2.00 | Ver. 1.05");
    const int shown = panel->rect().width();
    if (first < 0) first = shown;
    EXPECT_EQ(shown, first) << "window " << width << " wide: the panel does not take the rest of the bar";
    EXPECT_GE(shown, 150);
    EXPECT_LE(shown, widest);
    EXPECT_GE(shown, longest) << "the longest text fits";
    EXPECT_GE(panel->rect().width(), metrics.horizontalAdvance(panel->text(QAccessible::Name))) << "text cut";
  }
}

// The read-outs stay "---" through the start and the first second, whose push comes before every
// group has been heard; the first measured second brings every value at once.
TEST_F(MainFormTest, ReadoutsShowDashesUntilTheFirstMeasuredSecondOfTheRun) {
  auto form = Make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const std::array<QLabel*, 7> readouts = {form->PAirTemp, form->PORB,    form->PAirHumid, form->PWBGTo,
                                           form->PWBGTi,   form->PSHumid, form->PDewTemp};
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (QLabel* readout : readouts) texts.push_back(AccessibleText(readout, QAccessible::Name));
    return texts;
  };
  const std::vector<std::string> dashes = {"気温 ---", "黒球温度 ---", "湿度 ---", "WBGT(外) ---",
                                           "WBGT(内) ---", "絶対湿度 ---", "露点温度 ---"};
  EXPECT_EQ(shown(), dashes) << "before the start";
  form->BBStartClick();
  ASSERT_TRUE(port.Connected());
  form->MainTimerTimer();
  EXPECT_EQ(shown(), dashes) << "started, nothing heard";
  const std::array<const char*, 5> replies = {
      "AD,M21=27.9,M22=26.5,M31=9.9,M32=12.3,M33=20,",
      "AD,C11=25,C12=30,C16=25,C17=25,C21=30,",
      "AD,C22=30,C32=5,C50=12,C51=12,C52=800,",
      "AD,S00=3,S01=1.05,S11=0,S12=0,S13=0,",
      "AD,M01=25.5,M02=45.2,M05=30.1,M11=25,M12=45,",
  };
  bool first = true;
  for (int second = 0; second < 2; ++second) {
    for (const char* reply : replies) {
      if (!first) form->MainTimerTimer();
      first = false;
      port.Receive(Frame(reply));
    }
    if (second == 0) {
      EXPECT_EQ(shown(), dashes) << "the first second is not yet a measurement";
    }
  }
  form->MainTimerTimer();
  EXPECT_EQ(shown(), (std::vector<std::string>{"気温 25.5 ℃", "黒球温度 30.1 ℃", "湿度 45.2 %", "WBGT(外) 27.9 ℃",
                                               "WBGT(内) 26.5 ℃", "絶対湿度 9.9 g/kg", "露点温度 12.3 ℃"}));
  for (QLabel* readout : readouts) {
    EXPECT_EQ(readout->accessibleName().endsWith(readout->text()), true) << readout->objectName().toStdString();
  }
}

// Beside the start and stop buttons, the indicator says whether collection runs: the core's state
// in words, the same words to assistive technology, and a mark whose shape is the state's own.
TEST_F(MainFormTest, TheIndicatorBesideStartAndStopSaysWhetherCollectionRuns) {
  struct Case {
    const char* Name;
    std::function<void(TMainForm&)> Bring;
    std::string LinkState;
    CollectionState State;
    std::string Words;
  };
  const auto answer = [&](TMainForm& form) {
    // A reply is taken in at the tick after it came.
    form.MainTimerTimer();
    port.Receive(Frame("AD,M01=25.5,M02=45.2,M05=30.1,M11=25,M12=45,"));
    form.MainTimerTimer();
  };
  const std::vector<Case> cases = {
      {"before the start", [](TMainForm&) {}, "stopped", CollectionState::Stopped, "停止中"},
      {"answering", [&](TMainForm& form) { form.BBStart->click(); answer(form); }, "collecting",
       CollectionState::Collecting, "収集中"},
      {"quiet past the fresh time",
       [&](TMainForm& form) {
         form.BBStart->click();
         answer(form);
         for (int tick = 0; tick < 20; ++tick) {
           clock.AdvanceSeconds(0.2);
           form.MainTimerTimer();
         }
       },
       "sensor silent", CollectionState::SensorSilent, "センサー応答なし"},
      {"port lost",
       [&](TMainForm& form) {
         core.Reconnect.AutoReconnect = true;
         form.BBStart->click();
         answer(form);
         port.RefuseOpen = true;
         port.Lose();
         for (int tick = 0; tick < 5; ++tick) {
           clock.AdvanceSeconds(0.2);
           form.MainTimerTimer();
         }
       },
       "reconnecting", CollectionState::Reconnecting, "再接続待ち"},
      {"stop button", [&](TMainForm& form) { form.BBStart->click(); answer(form); form.BBStop->click(); }, "stopped",
       CollectionState::Stopped, "停止中"},
  };
  for (const Case& c : cases) {
    port.RefuseOpen = false;
    auto form = Make();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    c.Bring(*form);
    ASSERT_EQ(core.LinkStateText(), c.LinkState) << c.Name;
    EXPECT_EQ(form->ShownCollectionState(), c.State) << c.Name;
    EXPECT_EQ(Text(form->CollectionIndicator), c.Words) << c.Name;
    EXPECT_EQ(AccessibleText(form->CollectionIndicator, QAccessible::Name), c.Words) << c.Name;
    EXPECT_TRUE(form->CollectionIndicator->isVisible()) << c.Name;
    form->BBStop->click();
  }
  // Next to the buttons it reports on, and wide enough for its longest words.
  auto form = Make();
  auto* strip = qobject_cast<QBoxLayout*>(form->PBottom->layout());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->indexOf(form->CollectionIndicator), strip->indexOf(form->BBStop) + 1);
  const QFontMetrics metrics(form->CollectionIndicator->font());
  EXPECT_GE(form->CollectionIndicator->contentsRect().width(), metrics.horizontalAdvance(QString::fromUtf8("センサー応答なし")));
}

// Told apart without colour: the four marks differ in shape (their coverage, colour left out),
// and a mark keeps its shape whatever colour it is drawn in.
TEST(CollectionStateGlyphTest, EachStateHasAShapeOfItsOwn) {
  const std::array<CollectionState, 4> states = {CollectionState::Collecting, CollectionState::Stopped,
                                                 CollectionState::SensorSilent, CollectionState::Reconnecting};
  const auto shape = [](CollectionState state, const QColor& colour) {
    return CollectionStateGlyph(state, colour, 14).toImage().convertToFormat(QImage::Format_Alpha8);
  };
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(shape(states[i], Qt::black), shape(states[i], Qt::white)) << i;
    for (std::size_t j = i + 1; j < states.size(); ++j) {
      EXPECT_NE(shape(states[i], Qt::black), shape(states[j], Qt::black)) << i << " and " << j;
    }
  }
}

// A silent sensor or rows that cannot be written stand in a banner over the charts, as the words
// the status bar uses, for as long as it lasts; the banner goes when the trouble does.
TEST_F(MainFormTest, ABannerOverTheChartsSaysASilentSensorOrARecordingThatFails) {
  const auto answer = [&](TMainForm& form) {
    // A reply is taken in at the tick after it came.
    form.MainTimerTimer();
    port.Receive(Frame("AD,M01=25.5,M02=45.2,M05=30.1,M11=25,M12=45,"));
    form.MainTimerTimer();
  };
  struct Case {
    const char* Name;
    bool Silent;
    bool Blocked;
  };
  for (const Case& c : {Case{"silent sensor", true, false}, Case{"record failure", false, true},
                        Case{"both", true, true}}) {
    auto form = Make();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    core.Records.SecRec = true;
    form->BBStart->click();
    answer(*form);
    ASSERT_TRUE(form->ProblemBanner->isHidden()) << c.Name << ": collecting, recording";
    const std::filesystem::path blocked = core.Records.SecondFilePath(clock.Now());
    if (c.Blocked) {
      std::filesystem::remove(blocked);  // the file an earlier case wrote
      std::filesystem::create_directories(blocked);  // a folder where the day file should be
    }
    for (int tick = 0; tick < 20; ++tick) {
      clock.AdvanceSeconds(0.2);
      if (c.Silent) form->MainTimerTimer();
      else answer(*form);
      core.Measurements.LiveRecord.Measuring = 1;  // a measured second, whether heard or not
      if (tick % 5 == 4) core.SecondTick();
    }
    QStringList expected;
    if (c.Silent) expected << QString::fromUtf8("センサー応答なし");
    if (c.Blocked) {
      ASSERT_TRUE(core.Records.Problem().has_value()) << c.Name;
      expected << QString::fromUtf8(RecordProblemText(*core.Records.Problem()));
      EXPECT_TRUE(expected.back().startsWith(QString::fromUtf8("記録できません: "))) << expected.back().toStdString();
    }
    EXPECT_TRUE(form->ProblemBanner->isVisible()) << c.Name;
    EXPECT_EQ(form->ProblemBanner->text(), expected.join('\n')) << c.Name;
    EXPECT_EQ(QString::fromStdString(AccessibleText(form->ProblemBanner, QAccessible::Name)), expected.join('\n')) << c.Name;
    // Over the charts, below the read-outs, each line seen whole.
    QCoreApplication::processEvents();
    EXPECT_GE(form->ProblemBanner->contentsRect().height(),
              static_cast<int>(expected.size()) * form->ProblemBanner->fontMetrics().lineSpacing()) << c.Name;
    EXPECT_LT(form->ProblemBanner->geometry().bottom(), form->Splitter1->geometry().top()) << c.Name;
    EXPECT_GT(form->ProblemBanner->geometry().top(), form->PTop->geometry().bottom() - 1) << c.Name;

    std::filesystem::remove(blocked);
    answer(*form);
    core.Measurements.LiveRecord.Measuring = 1;
    core.SecondTick();
    form->MainTimerTimer();
    EXPECT_TRUE(form->ProblemBanner->isHidden()) << c.Name << ": the trouble is over";
    EXPECT_EQ(form->ProblemBanner->text(), "") << c.Name;
    form->BBStop->click();
  }
}

}  // namespace
}  // namespace orb
