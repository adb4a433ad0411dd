// A session of a station as people live it, against the simulated sensor: the level rises into
// danger, the alarm is acknowledged on the signboard, the sensor falls silent and answers again,
// the program ends and starts again. The day journal is then read line by line. The main window
// and the signboard are real (off screen); their timer is driven by hand on a clock the test
// moves, and the simulator is paused for the silence, so the session does not depend on speed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/inifile.h"
#include "core/program_core.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainform.h"
#include "mainwindow/signboard.h"
#include "review/review_window.h"
#include "windows/note_dialog.h"
#include "monitor/day_journal.h"
#include "support/accessible_action.h"
#include "support/command_output.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

class SilentSound final : public AlarmSound {
 public:
  void PlayTone() override { ++Tones; }
  int Tones = 0;
};

// The program as main() makes it: the core, the main window on it, the journal's start line.
struct Program {
  Program(const std::filesystem::path& folder, TestClock& clock) : clock_(clock), core(port, clock, prompts, folder) {
    form = std::make_unique<TMainForm>(core, prompts);
    form->MainTimer.stop();  // ticked by hand
    form->SetAlarmSound(&sound);
    form->show();
    core.JournalProgramStart("test", "体育館");
  }
  ~Program() {
    form->CloseSignboard();
    form.reset();
    core.JournalProgramEnd();
  }

  // One 200 ms tick of the window's timer (and the second tick every fifth), waiting a little for
  // the reply it asked for.
  void Tick() {
    form->MainTimerTimer();
    const bool asked = core.Link.Connected() && core.Cycle.PollEnabled == 1;
    QElapsedTimer waited;
    waited.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    } while (asked && core.Transactions.ReplyReceived != 1 && waited.elapsed() < 300);
    clock_.AdvanceSeconds(0.2);
    if (++ticks_ % 5 == 0) core.SecondTick();
  }
  bool TickUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 5) && !done(); ++i) Tick();
    return done();
  }
  void TickFor(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 5 + 0.5); ++i) Tick();
  }

  TestClock& clock_;
  QtSerialPort port;
  test::FakePrompts prompts;
  ProgramCore core;
  SilentSound sound;
  std::unique_ptr<TMainForm> form;
  int ticks_ = 0;
};

std::vector<std::string> PinnedDanger() {
  return {"--fixed", "M01=33.10", "--fixed", "M02=61.90", "--fixed", "M05=38.25", "--fixed", "M21=31.50",
          "--fixed", "M22=30.00", "--fixed", "M31=7.25",  "--fixed", "M32=9.50"};
}

bool Has(const std::vector<JournalEvent>& events, std::string_view kind) {
  for (const JournalEvent& event : events)
    if (event.Kind == kind) return true;
  return false;
}

TEST(JournalSessionTest, ACrossingAnAcknowledgementASilenceAndARestartAreJournaledLineByLine) {
  test::TempFolder folder;
  test::SimProcess sim(ORB_SIM_PATH, PinnedDanger());
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 59, 50, 0}));
  const std::filesystem::path journalFile = JournalFilePath(folder.Path() / "Record", clock.Now());
  auto events = [&] { return ReadJournal(journalFile).Events; };

  {
    Program program(folder.Path(), clock);
    program.form->BBStartClick();
    ASSERT_TRUE(program.TickUntil([&] { return program.form->Alarm().Active(); }, 10)) << "no alarm";

    // "確認" on the signboard, pressed as a screen reader presses it.
    program.form->OpenSignboard();
    TSignboardForm* board = program.form->Signboard();
    ASSERT_NE(board, nullptr);
    board->Refresh();
    ASSERT_EQ(test::DoAccessibleAction(board->AlarmAck), QAccessibleActionInterface::pressAction());
    // The press is an animated click: it lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !program.form->Alarm().Active(); }, 2000));
    board->close();

    // A note from the main window: the button by its accessible action, the dialog filled in, its
    // "記録" pressed the same way.
    ASSERT_EQ(test::DoAccessibleAction(program.form->BBNote), QAccessibleActionInterface::pressAction());
    TNoteDialog* note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (note = program.form->findChild<TNoteDialog*>()) != nullptr; }, 2000));
    note->Measure->setCurrentIndex(note->Measure->findText(QString::fromUtf8("休憩を指示")));
    note->Text->setText(QString::fromUtf8("日陰で15分"));
    note->Person->setText(QString::fromUtf8("山田"));
    auto* record = note->findChild<QPushButton*>("NoteOk");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(test::DoAccessibleAction(record), QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(events(), journal_kind::kNote); }, 2000));

    // Past the 10:00 row, then five seconds of silence beyond the three a reply stays fresh.
    program.TickUntil([] { return false; }, 20);
    sim.Pause();
    ASSERT_TRUE(program.TickUntil([&] { return Has(events(), journal_kind::kSensorSilent); }, 15));
    program.TickFor(4);
    sim.Resume();
    ASSERT_TRUE(program.TickUntil([&] { return Has(events(), journal_kind::kSensorBack); }, 10));
    program.TickFor(2);
  }
  // Started again: the danger is said again (a new program, a new alarm).
  {
    Program program(folder.Path(), clock);
    program.form->BBStartClick();
    ASSERT_TRUE(program.TickUntil([&] { return program.form->Alarm().Active(); }, 10));
  }

  std::vector<JournalEvent> journal = events();
  // The sensor's identity after the first measured second of each run, with the simulator's model.
  std::vector<JournalEvent> identities;
  std::erase_if(journal, [&](const JournalEvent& event) {
    if (event.Kind != journal_kind::kSensorIdentity) return false;
    identities.push_back(event);
    return true;
  });
  ASSERT_EQ(identities.size(), 2u);
  for (const JournalEvent& identity : identities) EXPECT_EQ(identity.Text.rfind("センサー Model ", 0), 0u) << identity.Text;
  std::vector<std::string> lines;
  for (const JournalEvent& event : journal) {
    lines.push_back(event.Kind + "|" + event.Text + "|" + (IsAlarmKind(event.Kind) ? event.Value : "") + "|" +
                    event.Source);
  }
  const std::string start = "START|プログラム開始 test データ: " + folder.Path().string() + " 局: 体育館||メイン画面";
  const std::vector<std::string> expected = {
      start,
      "COLLECT_ON|収集開始 (操作)||メイン画面",
      "ALARM_DANGER|暑さ指数が「危険」になりました|31.5|メイン画面",
      "ALARM_ACK|確認: 暑さ指数が「危険」になりました||大型表示",
      "NOTE|休憩を指示　日陰で15分||メイン画面",
      "LEVEL|暑さ指数のレベル: 危険||メイン画面",
      "SENSOR_SILENT|センサーから応答がありません||メイン画面",
      "SENSOR_BACK|センサーの応答が戻りました||メイン画面",
      // Nobody knew the level while the sensor was silent: its return in danger is a new crossing.
      "ALARM_DANGER|暑さ指数が「危険」になりました|31.5|メイン画面",
      "COLLECT_OFF|収集停止 (プログラム終了)||メイン画面",
      "END|プログラム終了||メイン画面",
      start,
      "COLLECT_ON|収集開始 (操作)||メイン画面",
      "ALARM_DANGER|暑さ指数が「危険」になりました|31.5|メイン画面",
      "COLLECT_OFF|収集停止 (プログラム終了)||メイン画面",
      "END|プログラム終了||メイン画面",
  };
  EXPECT_EQ(lines, expected) << ::testing::PrintToString(lines);
  ASSERT_EQ(journal.size(), expected.size());
  // The level from the 10:00 minute's average; the silence from when the last reply went stale,
  // its return with its length (the pause, less the three seconds a reply stays fresh, and more).
  EXPECT_EQ(journal[5].Value, "31.5");
  EXPECT_EQ(FormatDateTime("hh:nn", journal[5].Time), "10:00");
  const int silentSeconds = std::stoi(journal[7].Value);
  EXPECT_GE(silentSeconds, 5);
  EXPECT_LE(silentSeconds, 20);
  EXPECT_NEAR((journal[7].Time - journal[6].Time) * 86400.0, silentSeconds, 1.0);
  for (std::size_t i = 1; i < journal.size(); ++i) {
    if (i != 7) {
      EXPECT_GE(journal[i].Time, journal[i - 1].Time - 1e-9) << lines[i];
    }
  }

  // The day report of that day, from the review window, read back as text.
  const HeatStressSettings settings;  // the window keeps a reference, as it does to the core's
  TReviewForm review(folder.Path() / "Record", settings, "体育館", clock);
  review.show();
  auto settled = [&] { return QTest::qWaitFor([&] { return !review.DayLoading() && !review.ShelfLoading(); }, 20000); };
  ASSERT_TRUE(settled());
  ASSERT_TRUE(review.ChooseDay(DayOf(clock.Now())) && settled());
  const std::string pdf = (folder.Path() / "day.pdf").string();
  ASSERT_TRUE(review.SaveReportPdf(QString::fromStdString(pdf)));
  const std::string text = test::CommandOutput("pdftotext -layout '" + pdf + "' -");
  for (const char* part : {"観測点: 体育館", "時点", "警報 暑さ指数が「危険」になりました", "確認 確認: 暑さ指数が「危険」",
                           "大型表示", "対策 休憩を指示", "山田", "作成 2026/07/01", "ORB monitor 0.80a", "センサー: Model",
                           "報告・対策の基準"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

}  // namespace
}  // namespace orb
