// The signboard and the alarm's banners, off screen, over the program core polling a fake port
// that answers like the sensor. What the board says is read through the accessibility tree and
// its labels; its size and colours from the fonts and palettes the window uses.
#include "mainwindow/signboard.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "link/frame_codec.h"
#include "mainwindow/alarm_tone.h"
#include "windows/comctrl.h"
#include "windows/user_settings_dialog.h"
#include "mainwindow/mainform.h"
#include "monitor/colour_contrast.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "support/accessible_action.h"
#include "support/fake_prompts.h"
#include "windows/note_dialog.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

std::string WireFrame(const std::string& payload) {
  const std::string marked = "<" + payload + ">";
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(FrameChecksum(marked)));
  return marked + digits + "\r\n";
}

std::string Accessible(QWidget* widget, QAccessible::Text kind = QAccessible::Name) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(kind).toStdString();
}

class CountingSound final : public AlarmSound {
 public:
  void PlayTone() override { ++Tones; }
  int Tones = 0;
};

Rgb RgbOf(const QColor& c) {
  return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()), static_cast<std::uint8_t>(c.blue())};
}

// The colour a label's text is drawn on: the nearest widget up the tree that fills its own
// background.
QColor BackgroundBehind(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow()) return w->palette().color(QPalette::Window);
  return Qt::white;
}

class SignboardTest : public ::testing::Test {
 protected:
  SignboardTest() : clock(EncodeDateTime({2025, 8, 5, 14, 7, 0, 0})) {
    IniFile(folder.Path() / "BaseSetpoint.ini").WriteString("Report", "Station", "Gym-North");
    form = std::make_unique<TMainForm>(core, prompts);
    form->MainTimer.stop();  // ticks are driven by hand
    form->SetAlarmSound(&sound);
  }
  ~SignboardTest() override { form->SetAlarmSound(nullptr); }

  // One 200 ms tick of the main window, the sensor answering what it was asked.
  void Tick() {
    clock.AdvanceSeconds(0.2);
    const std::size_t before = port.Written.size();
    form->MainTimerTimer();
    if (answering && port.Written.size() > before) {
      const std::string& frame = port.Written.back();
      const std::string request = frame.substr(1, frame.size() - 6);  // "RD,M01,M02,...,"
      std::string reply = "AD,";
      std::size_t start = 3;
      for (std::size_t comma = request.find(',', start); comma != std::string::npos; comma = request.find(',', start)) {
        const std::string code = request.substr(start, comma - start);
        const auto value = values.find(code);
        reply += code + "=" + (value != values.end() ? value->second : std::string("20")) + ",";
        start = comma + 1;
      }
      port.Receive(WireFrame(reply));
    }
  }
  void Seconds(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 5 + 0.5); ++i) {
      Tick();
      if (i % 5 == 4) core.SecondTick();
    }
  }
  void Collect(double wbgt) {
    values["M21"] = FormatFixed(wbgt, 1);
    if (!port.Connected()) form->BBStartClick();
    Seconds(3);
  }

  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  ProgramCore core{port, clock, prompts, folder.Path()};
  CountingSound sound;
  std::unique_ptr<TMainForm> form;
  bool answering = true;
  std::map<std::string, std::string> values = {{"M01", "33.1"}, {"M02", "61.96"}, {"M22", "19.5"}};
};

struct Screen {
  const char* Name;
  int Width, Height;
};

class SignboardScreenTest : public SignboardTest, public ::testing::WithParamInterface<Screen> {
 protected:
  std::unique_ptr<TSignboardForm> Board() {
    auto board = std::make_unique<TSignboardForm>(core, form->Alarm(), "Gym-North");
    board->resize(GetParam().Width, GetParam().Height);
    board->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    EXPECT_EQ(board->size(), QSize(GetParam().Width, GetParam().Height));
    board->Refresh();
    return board;
  }

  // Every text on the board: inside the board, wide enough for its text, readable on what is
  // behind it. Returns the lowest contrast met.
  double CheckLabels(TSignboardForm& board) {
    double lowest = 21;
    for (QLabel* label : board.findChildren<QLabel*>()) {
      if (!label->isVisibleTo(&board) || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
      const QRect area(label->mapTo(&board, QPoint(0, 0)), label->size());
      EXPECT_TRUE(board.rect().contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x"
                                               << area.height();
      if (!label->wordWrap()) {
        const QFontMetricsF metrics(label->font());
        for (const QString& line : label->text().split('\n'))
          EXPECT_LE(metrics.horizontalAdvance(line), label->width() + 1.0);
      }
      const double ratio = ContrastRatio(RgbOf(label->palette().color(QPalette::WindowText)), RgbOf(BackgroundBehind(label)));
      EXPECT_GE(ratio, kMinimumTextContrast);
      lowest = std::min(lowest, ratio);
    }
    return lowest;
  }
};

TEST_P(SignboardScreenTest, EveryLevelWrittenOnItsColourWithDigitsAQuarterOfTheScreenHigh) {
  struct Step {
    double Wbgt;
    HeatLevel Level;
  };
  const Step steps[] = {{19.4, HeatLevel::AlmostSafe},
                        {22.6, HeatLevel::Caution},
                        {26.1, HeatLevel::Warning},
                        {29.3, HeatLevel::SevereWarning},
                        {32.4, HeatLevel::Danger}};
  auto board = Board();
  const double height = board->height();
  for (const Step& step : steps) {
    SCOPED_TRACE(HeatLevelName(step.Level));
    Collect(step.Wbgt);
    board->Refresh();
    EXPECT_TRUE(board->LevelLabel->isVisible());
    EXPECT_EQ(board->LevelLabel->text().toStdString(), HeatLevelName(step.Level));
    EXPECT_EQ(Accessible(board->LevelLabel), "レベル " + HeatLevelName(step.Level));
    const std::string digits = FormatFixed(step.Wbgt, 1);
    EXPECT_EQ(board->WbgtLabel->text().toStdString(), digits);
    EXPECT_EQ(Accessible(board->WbgtLabel).rfind("暑さ指数 WBGT(外) " + digits + " ℃ ", 0), 0u)
        << Accessible(board->WbgtLabel);
    // The digits as drawn: their ink at least a quarter of the board's height, and the label
    // tall enough to hold them.
    const QRectF ink = QFontMetricsF(board->WbgtLabel->font()).tightBoundingRect(board->WbgtLabel->text());
    EXPECT_GE(ink.height(), 0.25 * height);
    EXPECT_GE(board->WbgtLabel->height(), ink.height());
    EXPECT_EQ(board->AirLabel->text().toStdString(), "気温 33.1 ℃");
    EXPECT_EQ(board->HumidityLabel->text().toStdString(), "湿度 62.0 %");
    EXPECT_EQ(board->StationLabel->text().toStdString(), "Gym-North");
    EXPECT_EQ(board->ClockLabel->text().toStdString().rfind("2025/08/05 (火)  14:", 0), 0u)
        << board->ClockLabel->text().toStdString();
    EXPECT_FALSE(board->NoticeLabel->isVisible());
    // The board is painted in the level's colour, and every text on it reads.
    const Rgb level = HeatLevelBackground(step.Level);
    EXPECT_EQ(RgbOf(board->palette().color(QPalette::Window)), level);
    const QImage shot = board->grab().toImage();
    EXPECT_EQ(RgbOf(shot.pixelColor(2, shot.height() / 2)), level);
    const double lowest = CheckLabels(*board);
    std::printf("%dx%d %s: lowest text contrast %.2f:1, digits %.0f px of %.0f\n", GetParam().Width,
                GetParam().Height, HeatLevelName(step.Level).c_str(), lowest, ink.height(), height);
  }
}

// Not a current measurement, or not recorded: words across the board instead of the numbers.
TEST_P(SignboardScreenTest, StaleAndRecordFailureWordsReplaceTheValues) {
  auto board = Board();
  Collect(29.3);
  board->Refresh();
  ASSERT_EQ(board->WbgtLabel->text().toStdString(), "29.3");
  auto noValueShown = [&] {
    for (QLabel* label : board->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(board.get())) continue;
      const std::string text = label->text().toStdString();
      EXPECT_EQ(text.find("29.3"), std::string::npos) << label->objectName().toStdString() << ": " << text;
      EXPECT_EQ(text.find("33.1"), std::string::npos) << label->objectName().toStdString() << ": " << text;
    }
  };

  // The sensor falls silent: after three seconds nothing it said is current.
  answering = false;
  Seconds(4);
  board->Refresh();
  EXPECT_TRUE(board->NoticeLabel->isVisible());
  EXPECT_EQ(board->NoticeLabel->text().toStdString(), "センサーから測定値が届いていません");
  EXPECT_EQ(Accessible(board->NoticeLabel), "センサーから測定値が届いていません");
  EXPECT_FALSE(board->WbgtLabel->isVisible());
  EXPECT_FALSE(board->LevelLabel->isVisible());
  EXPECT_EQ(RgbOf(board->palette().color(QPalette::Window)), SignboardNeutralBackground());
  noValueShown();
  CheckLabels(*board);

  // The adapter is pulled out: the port is being opened again.
  port.Lose();
  Seconds(1);
  board->Refresh();
  EXPECT_EQ(board->NoticeLabel->text().toStdString(), "センサーとの接続が切れています（再接続を待っています）");
  noValueShown();

  // Back, then the rows cannot be written: a folder stands where today's second file goes.
  answering = true;
  core.StopCollection();
  board->Refresh();
  EXPECT_EQ(board->NoticeLabel->text().toStdString(), "データ収集は停止しています");
  noValueShown();
  Collect(29.3);
  board->Refresh();
  ASSERT_EQ(board->WbgtLabel->text().toStdString(), "29.3");
  core.Records.SecRec = true;
  const std::filesystem::path blocked = core.Records.SecondFilePath(clock.Now());
  std::filesystem::create_directories(blocked);
  Seconds(2);
  ASSERT_TRUE(core.Records.Problem().has_value());
  board->Refresh();
  const std::string notice = board->NoticeLabel->text().toStdString();
  EXPECT_EQ(notice.rfind("記録できません: ", 0), 0u) << notice;
  EXPECT_NE(notice.find("RT_20250805.csv"), std::string::npos) << notice;
  EXPECT_TRUE(board->NoticeLabel->isVisible());
  // The level is measured now: its name stays on its colour; the numbers give way to the words.
  EXPECT_EQ(board->LevelLabel->text().toStdString(), "厳重警戒");
  EXPECT_FALSE(board->WbgtLabel->isVisible());
  noValueShown();
  CheckLabels(*board);
}

INSTANTIATE_TEST_SUITE_P(Screens, SignboardScreenTest,
                         ::testing::Values(Screen{"FullHd", 1920, 1080}, Screen{"Hd", 1280, 720}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.Name); });

TEST_F(SignboardTest, TheButtonAndF11OpenItFullScreenAndEscOrF11LeaveIt) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(Accessible(form->BBSignboard), "大型表示");
  EXPECT_EQ(Accessible(form->BBSignboard, QAccessible::Description), "暑さ指数を画面いっぱいに表示 (F11)");
  // In the strip just before the start button, reached by Tab from the index box.
  QWidget* next = form->HeatIndex->nextInFocusChain();
  while (next != nullptr && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
  EXPECT_EQ(next, form->BBSignboard);

  form->BBSignboard->setFocus();
  QTest::keyClick(form->BBSignboard, Qt::Key_Space);
  TSignboardForm* board = form->Signboard();
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(board->isVisible());
  EXPECT_TRUE(board->isFullScreen());
  EXPECT_EQ(board->windowTitle().toStdString(), "大型表示");
  EXPECT_EQ(board->StationLabel->text().toStdString(), "Gym-North") << "the [Report] Station";
  QTest::keyClick(board, Qt::Key_Escape);
  EXPECT_FALSE(board->isVisible());

  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_F11);
  EXPECT_TRUE(board->isVisible());
  EXPECT_EQ(form->Signboard(), board) << "made once";
  QTest::keyClick(board, Qt::Key_F11);
  EXPECT_FALSE(board->isVisible());
}

// The note button on the full-screen board: the dialog stands on top of the board, and the note is
// today's, from the signboard. Ctrl+N on the board opens it too.
// [Signboard] Title stands where the station stood; set or cleared in "設定", an open board follows
// at once.
TEST_F(SignboardTest, TheTitleFromTheSettingsDialogStandsInTheStationsPlaceAtOnce) {
  IniFile(folder.Path() / "BaseSetpoint.ini").WriteString("Signboard", "Title", "第2体育館");
  form->OpenSignboard();
  TSignboardForm* board = form->Signboard();
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->StationLabel->text().toStdString(), "第2体育館");
  EXPECT_EQ(Accessible(board->StationLabel), "第2体育館");

  form->OpenUserSettings();
  auto* dialog = form->findChild<TUserSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->SignboardTitle->text().toStdString(), "第2体育館");
  dialog->SignboardTitle->clear();
  dialog->Station->setText("Gym-South");
  dialog->accept();
  EXPECT_EQ(board->StationLabel->text().toStdString(), "Gym-South");
  EXPECT_EQ(Accessible(board->StationLabel), "観測点 Gym-South");
  form->CloseSignboard();
}

TEST_F(SignboardTest, TheNoteButtonOpensTheDialogOnTopOfTheBoardAndTheNoteIsTheSignboards) {
  form->show();
  form->OpenSignboard();
  TSignboardForm* board = form->Signboard();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(board));
  EXPECT_EQ(Accessible(board->NoteButton), "対策を記録...");
  EXPECT_TRUE(board->NoteButton->isVisible());
  EXPECT_TRUE(board->rect().contains(QRect(board->NoteButton->mapTo(board, QPoint(0, 0)), board->NoteButton->size())));
  ASSERT_FALSE(test::DoAccessibleAction(board->NoteButton).isEmpty());
  TNoteDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = board->findChild<TNoteDialog*>()) != nullptr && dialog->isVisible(); }, 5000));
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(dialog->parentWidget(), board);
  dialog->Measure->setCurrentIndex(1);
  QPointer<TNoteDialog> alive(dialog);
  ASSERT_FALSE(test::DoAccessibleAction(dialog->findChild<QPushButton*>("NoteOk")).isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  const DayCount day = DayOf(clock.Now());
  const JournalContents journal = ReadJournal(JournalFilePath(core.Records.RecordFolder(), day), day);
  ASSERT_FALSE(journal.Events.empty());
  EXPECT_EQ(journal.Events.back().Kind, journal_kind::kNote);
  EXPECT_EQ(journal.Events.back().Text, "休憩を指示");
  EXPECT_EQ(journal.Events.back().Source, journal_source::kSignboard);

  QTest::keyClick(board, Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = board->findChild<TNoteDialog*>()) != nullptr; }, 5000));
  dialog->reject();
}

// The alarm through the main window: one alarm per crossing, on both windows, the tone asked of
// the test's sound every four seconds until "確認" or Enter; a later crossing sounds again.
TEST_F(SignboardTest, TheAlarmStandsOnBothWindowsUntilConfirmedAndSoundsAgainAtTheNextCrossing) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->OpenSignboard();
  TSignboardForm* board = form->Signboard();
  Collect(29.3);
  EXPECT_FALSE(form->AlarmBanner->isVisible());
  EXPECT_FALSE(board->AlarmBand->isVisible());
  EXPECT_EQ(sound.Tones, 0);

  values["M21"] = "31.6";
  Seconds(2);
  EXPECT_EQ(sound.Tones, 1);
  EXPECT_TRUE(form->AlarmBanner->isVisible());
  EXPECT_EQ(Accessible(form->AlarmText), "暑さ指数が「危険」になりました");
  EXPECT_TRUE(board->AlarmBand->isVisible());
  EXPECT_EQ(Accessible(board->AlarmText), "暑さ指数が「危険」になりました");
  EXPECT_EQ(Accessible(board->AlarmAck), "確認");
  Seconds(8);
  EXPECT_EQ(sound.Tones, 3);

  // Enter on the signboard: both banners go, the tone stops, the same crossing stays quiet.
  QApplication::setActiveWindow(board);
  ASSERT_TRUE(QTest::qWaitForWindowActive(board));
  QTest::keyClick(board, Qt::Key_Return);
  EXPECT_FALSE(board->AlarmBand->isVisible());
  EXPECT_FALSE(form->AlarmBanner->isVisible());
  Seconds(20);
  EXPECT_EQ(sound.Tones, 3);

  // Out of danger and back: the next crossing; "確認" clicked on the main window this time.
  values["M21"] = "30.2";
  Seconds(2);
  values["M21"] = "31.4";
  Seconds(1);
  EXPECT_EQ(sound.Tones, 4);
  EXPECT_TRUE(form->AlarmBanner->isVisible());
  QTest::mouseClick(form->AlarmAck, Qt::LeftButton);
  EXPECT_FALSE(form->AlarmBanner->isVisible());
  EXPECT_FALSE(board->AlarmBand->isVisible());

  // And once more, acknowledged by Enter on the main window.
  board->close();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  values["M21"] = "30.2";
  Seconds(2);
  values["M21"] = "31.4";
  Seconds(1);
  EXPECT_EQ(sound.Tones, 5);
  QTest::keyClick(form.get(), Qt::Key_Return);
  EXPECT_FALSE(form->AlarmBanner->isVisible());
  Seconds(10);
  EXPECT_EQ(sound.Tones, 5);

  // The journal: each crossing with its WBGT, each acknowledgement once, at the window it came from.
  std::vector<std::string> alarms;
  for (const JournalEvent& event : ReadJournal(JournalFilePath(core.Records.RecordFolder(), clock.Now())).Events) {
    if (IsAlarmKind(event.Kind) || event.Kind == journal_kind::kAlarmAcknowledged) {
      alarms.push_back(event.Kind + " " + event.Value + " " + event.Source + " " + event.Text);
    }
  }
  const std::vector<std::string> expected = {
      "ALARM_DANGER 31.6 メイン画面 暑さ指数が「危険」になりました",
      "ALARM_ACK  大型表示 確認: 暑さ指数が「危険」になりました",
      "ALARM_DANGER 31.4 メイン画面 暑さ指数が「危険」になりました",
      "ALARM_ACK  メイン画面 確認: 暑さ指数が「危険」になりました",
      "ALARM_DANGER 31.4 メイン画面 暑さ指数が「危険」になりました",
      "ALARM_ACK  メイン画面 確認: 暑さ指数が「危険」になりました",
  };
  EXPECT_EQ(alarms, expected) << ::testing::PrintToString(alarms);
}

TEST_F(SignboardTest, SoundOffShowsTheBannerWithoutATone) {
  IniFile(core.BaseSetpointPath()).WriteString("HeatStress", "Sound", "0");
  LoadHeatStressSettings(core.BaseSetpointPath(), core.HeatSettings);
  ASSERT_FALSE(core.HeatSettings.Sound);
  Collect(32.0);
  Seconds(10);
  EXPECT_TRUE(form->AlarmBanner->isVisibleTo(form.get()));
  EXPECT_EQ(sound.Tones, 0);
}

// The speaker is a module loaded after the window is up: found beside the program (the test
// programs sit beside it in the build), and where it is missing or not a module the console
// says so and the alarm stays a banner. On Windows the system's own sound call plays the tone
// embedded in the program, so the speaker is ready wherever the program is.
TEST_F(SignboardTest, TheSpeakerModuleIsLoadedFromBesideTheProgram) {
  form->PrepareAlarmSpeaker({QCoreApplication::applicationDirPath()});
  EXPECT_TRUE(form->AlarmSpeakerReady());
  EXPECT_EQ(form->CommCtrlForm()->MRecive->toPlainText().toStdString().find("警報音"), std::string::npos);
}

// Windows plays the tone with its own sound call: no module to miss there.
#ifndef _WIN32
TEST_F(SignboardTest, AMissingOrDamagedSpeakerModuleIsSaidInTheConsole) {
  struct Case {
    const char* Name;
    const char* File;  // placed in the folder searched; empty for none
    const char* Said;
  };
  const Case cases[] = {
      {"missing", "", "警報音のモジュール orb_alarm_speaker が見つかりません"},
      {"not a module", "orb_alarm_speaker.so", "警報音のモジュールを読み込めません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempFolder other;
    if (*c.File != '\0') {
      QFile junk(QString::fromStdString((other.Path() / c.File).string()));
      ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
      junk.write("not a shared object");
    }
    form->CommCtrlForm()->MRecive->clear();
    form->PrepareAlarmSpeaker({QString::fromStdString(other.Path().string())});
    EXPECT_FALSE(form->AlarmSpeakerReady());
    const std::string console = form->CommCtrlForm()->MRecive->toPlainText().toStdString();
    EXPECT_NE(console.find(c.Said), std::string::npos) << console;
    EXPECT_NE(console.find(other.Path().string()), std::string::npos) << "where it was looked for";
    EXPECT_NE(console.find("警報は音なしで表示します"), std::string::npos) << console;
  }
  // Without its speaker the alarm still stands, silently.
  form->SetAlarmSound(nullptr);
  Collect(32.0);
  EXPECT_TRUE(form->AlarmBanner->isVisibleTo(form.get()));
}
#endif

// The tone the program plays is the one the build made, inside the program.
TEST(AlarmToneResourceTest, TheProgramCarriesTheTone) {
  QFile file(QStringLiteral(":/orb/alarm_tone.wav"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), AlarmToneWav());
}

}  // namespace
}  // namespace orb
