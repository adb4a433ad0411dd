// The write-sequence window, off screen: its timer ticks are driven by hand and the sensor's
// replies are fed through a fake serial port. The log is read as assistive technology reads it.
#include "windows/setwrite.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/program_core.h"
#include "common/clock.h"
#include "link/frame_codec.h"
#include "settings/setpoints.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using Lines = std::vector<std::string>;

// These digits must match the ones in kKeyFile. The log is searched for them, so a different value
// here would let a shown key go unnoticed.
constexpr const char* kKey = "1234";
constexpr const char* kKeyFile = "[Sensor]\r\nWriteKey=1234\r\n";

// The start line, two lines for each of the four steps, and the closing line: 1 + 4 * 2 + 1 = 10.
const Lines kCleanLog = {
    "【書込み開始】",           "Group-1 ： 書込み", "Group-1 ： 書込み成功！", "Group-2 ： 書込み",
    "Group-2 ： 書込み成功！", "Group-3 ： 書込み", "Group-3 ： 書込み成功！", "Finish ： 書込み",
    "Finish ： 書込み成功！",  "●●書込み完了しました！●●",
};

// A reply frame as the sensor sends it.
std::string Frame(const std::string& payload) {
  std::string marked = "<" + payload + ">";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The sum covers the angle brackets too. It follows as two upper-case hex digits, high half
  // first: 0x3A gives "3" and then "A".
  const std::uint8_t sum = FrameChecksum(marked);
  return marked + kHex[sum >> 4] + kHex[sum & 15] + "\r\n";
}

// The payload of a written frame: between "<" and ">".
std::string Payload(const std::string& frame) {
  const std::size_t open = frame.find('<');
  const std::size_t close = frame.find('>');
  // Text without a proper pair of brackets comes back whole, so a malformed frame shows up in the
  // comparison instead of being cut.
  if (open == std::string::npos || close == std::string::npos || close < open) return frame;
  // For "<AB>" the brackets are at 0 and 3, so two characters are taken from position 1.
  return frame.substr(open + 1, close - open - 1);
}

// The sensor's usual answer to a write: the request's pairs under the reply verb.
std::optional<std::string> Echo(const std::string& request) { return "AW" + request.substr(2); }

// Holds the program core on a fake port with the write window on top of it. Tick() plays one
// timeout and the sensor's answer, Run() repeats that until the window stops its timer, and Log()
// and WrittenPayloads() show the two results: what the user reads and what the sensor got.
class WriteFormTest : public ::testing::Test {
 protected:
  using Sensor = std::function<std::optional<std::string>(const std::string& request)>;

  // Tells Qt that an accessibility client is present, since the tests read the log through that
  // interface.
  static void SetUpTestSuite() { QAccessible::setActive(true); }

  WriteFormTest() : clock(EncodeDateTime({2026, 12, 15, 14, 0, 0, 0})) {}

  // The assertion leaves only this function, so a calling test goes on after a failed wait, marked
  // as failed.
  void ShowForm() {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  // The log as a screen reader gets it, one entry a line.
  Lines Log() const {
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(form.MSts);
    EXPECT_NE(log, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the null case is reported
    // above and left by hand.
    if (log == nullptr) return {};
    const QString text = log->text(QAccessible::Value);
    Lines lines;
    // Splitting an empty text would give one empty entry, and an empty log must compare as no
    // lines.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }

  // One tick of Timer1; a frame written on it is answered at once.
  void Tick(const Sensor& sensor) {
    // The count shows whether this tick wrote a frame. The reply is only put into the port here;
    // the window judges it on the next tick. A sensor that returns nothing stands for silence.
    const std::size_t before = port.Written.size();
    form.Timer1Timer();
    if (port.Written.size() > before) {
      if (const std::optional<std::string> reply = sensor(Payload(port.Written.back()))) port.Receive(Frame(*reply));
    }
  }

  // Ticks while Timer1 runs, as its timeouts would; the poll switch must stay off throughout.
  int Run(const Sensor& sensor) {
    int ticks = 0;
    // The limit of 60 ends a run that would not stop by itself; the longest run expected here
    // takes 9 ticks. The count is returned so that tests can check the pace as well as the
    // outcome.
    while (form.Timer1.isActive() && ticks < 60) {
      // Checked before each tick, so the last tick is free to switch polling on again.
      EXPECT_EQ(core.Cycle.PollEnabled, 0) << "polling resumed before tick " << ticks + 1;
      Tick(sensor);
      ++ticks;
    }
    EXPECT_FALSE(form.Timer1.isActive()) << "the run did not end";
    return ticks;
  }

  Lines WrittenPayloads() const {
    Lines payloads;
    for (const std::string& frame : port.Written) payloads.push_back(Payload(frame));
    return payloads;
  }

  // Looks through the whole log, so it is called once the run has ended or has been broken off.
  void ExpectKeyShownNowhere() const {
    for (const std::string& line : Log()) EXPECT_EQ(line.find(kKey), std::string::npos) << "key shown in: " << line;
  }

  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  // Built from the four members above and used by form below. Members are initialised in the order
  // of declaration and destroyed in reverse, so this order has to be kept.
  ProgramCore core{port, clock, prompts, folder.Path()};
  TWriteForm form{core};
};

TEST_F(WriteFormTest, AFirstShowingHasAnEmptyLogAndOnlyCancelEnabled) {
  ShowForm();
  EXPECT_EQ(form.windowTitle().toStdString(), "設定送出");
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(form.BBClose->isEnabled());
  EXPECT_TRUE(form.BBCancel->isEnabled());
  EXPECT_TRUE(form.BBDo->isEnabled());
  EXPECT_FALSE(form.Timer1.isActive());
  // The full-width space in front is part of the caption.
  EXPECT_EQ(form.BBDo->text().toStdString(), "　書込み実行");
  EXPECT_EQ(form.BBClose->text().toStdString(), "終了");
  EXPECT_EQ(form.BBCancel->text().toStdString(), "中止");
}

TEST_F(WriteFormTest, ACleanRunThroughTheWindowEndsCompleteAndPollingOn) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  // Each value has its place in the frames below: the first two go out as E16 and E17, the next
  // two as E11 and E12, 4.75 as E01 and 500 as P32. The fractions are exact in binary, so three
  // decimals print them without rounding.
  core.Setpoints = {0.5f, -1.25f, 0.125f, -0.375f, 4.75f, 500.0f};
  core.ConnectPort();
  ShowForm();

  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  EXPECT_TRUE(form.Timer1.isActive());
  EXPECT_EQ(form.Timer1.interval(), 100);
  EXPECT_EQ(core.Cycle.PollEnabled, 0);
  EXPECT_EQ(Log(), Lines{"【書込み開始】"});
  EXPECT_TRUE(port.Written.empty()) << "the first group goes out on the first tick";

  // Each of the four frames takes one tick to send and one to check, which makes eight; the ninth
  // ends the run.
  EXPECT_EQ(Run(Echo), 9);
  EXPECT_EQ(Log(), kCleanLog);
  // The first frame sets E91 and passes the key, and the last sets both to 0. P32 is padded to
  // four places, hence the space before 500.
  EXPECT_EQ(WrittenPayloads(), (Lines{"RW,E91=1,P99=1234,", "RW,E01=4.750,E11=0.125,E12=-0.375,",
                                      "RW,E16=0.500,E17=-1.250,P32= 500,", "RW,E91=0,P99=0,"}));
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_TRUE(form.BBClose->isEnabled());
  EXPECT_FALSE(form.BBCancel->isEnabled());
  ExpectKeyShownNowhere();

  // "終了" closes; the next showing starts afresh.
  QTest::mouseClick(form.BBClose, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  ShowForm();
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(form.BBClose->isEnabled());
  EXPECT_TRUE(form.BBCancel->isEnabled());
}

// Without a usable key in BaseSetpoint.ini the start button only says so.
struct KeyFileCase {
  // Also used as the suffix of the test's name, where googletest accepts letters and digits but no
  // spaces.
  const char* Name;
  const char* File;  // nullptr: no file at all
};

// googletest finds this by the type's namespace. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const KeyFileCase& c, std::ostream* os) { *os << c.Name; }

class MissingKeyTest : public WriteFormTest, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(MissingKeyTest, StartLogsTheMissingKeyAndSendsNothing) {
  // The file is written before the start button is pressed, which is when the key matters.
  if (GetParam().File != nullptr) folder.Write("BaseSetpoint.ini", GetParam().File);
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  EXPECT_EQ(Log(), Lines{"書込みキーが設定されていません"});
  EXPECT_FALSE(form.Timer1.isActive());
  EXPECT_EQ(core.Cycle.PollEnabled, 1) << "polling goes on";
  EXPECT_TRUE(port.Written.empty());
  EXPECT_FALSE(form.BBClose->isEnabled());
  EXPECT_TRUE(form.BBCancel->isEnabled());
}

// Compared with kKeyFile, the rows spoil one thing at a time: the file, the section, the length or
// a digit. 1234 under [Sensor] is accepted, while 123, 12345 and 12a4 are refused, and so is 1234
// under another section.
INSTANTIATE_TEST_SUITE_P(
    KeyFiles, MissingKeyTest,
    ::testing::Values(KeyFileCase{"NoFile", nullptr},
                      KeyFileCase{"NoSection", "[Early-ORB]\r\nORB_Coef=3\r\n[Record]\r\nSecRec=1\r\n"},
                      KeyFileCase{"Empty", "[Sensor]\r\nWriteKey=\r\n"},
                      KeyFileCase{"ThreeDigits", "[Sensor]\r\nWriteKey=123\r\n"},
                      KeyFileCase{"FiveDigits", "[Sensor]\r\nWriteKey=12345\r\n"},
                      KeyFileCase{"Letter", "[Sensor]\r\nWriteKey=12a4\r\n"},
                      KeyFileCase{"OtherSection", "[System]\r\nWriteKey=1234\r\n"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& info) { return std::string(info.param.Name); });

TEST_F(WriteFormTest, AKeyAddedToTheFileIsTakenAtTheNextStart) {
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  ASSERT_FALSE(form.Timer1.isActive());
  // Written after the core was built and a first start was refused, so the second start succeeds
  // only if the key is read anew at each press.
  folder.Write("BaseSetpoint.ini", kKeyFile);
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  EXPECT_TRUE(form.Timer1.isActive());
  // The refusal stays in the log above the new run, as the window was not closed in between.
  EXPECT_EQ(Log(), (Lines{"書込みキーが設定されていません", "【書込み開始】"}));
}

TEST_F(WriteFormTest, AWrongKeyEchoFailsWithTheKeyMaskedAndOnlyCancelCloses) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  // Changes only the echoed key: "AW,E91=1,P99=1234," becomes "AW,E91=1,P99=9999,". The other pair
  // still matches, so the mismatch comes from P99 alone.
  const Sensor otherKey = [](const std::string& request) -> std::optional<std::string> {
    std::string reply = "AW" + request.substr(2);
    const std::size_t at = reply.find("P99=1234");
    // Replies without the key pass unchanged; replace() at npos would throw. 8 is the length of
    // "P99=1234".
    if (at != std::string::npos) reply.replace(at, 8, "P99=9999");
    return reply;
  };
  // One tick sends, one finds the mismatch and one stops the run. A mismatch is not sent again,
  // unlike a missing answer.
  EXPECT_EQ(Run(otherKey), 3);
  // The key that was sent is masked, and the value the sensor gave back is shown as it came.
  EXPECT_EQ(Log(), (Lines{"【書込み開始】", "Group-1 ： 書込み", "Data Missmatch! : P99:**** ? 9999",
                          "Group-1 ： 書込み失敗！ 送信データ不一致", "書込み停止しました！"}));
  ExpectKeyShownNowhere();
  EXPECT_EQ(port.Written.size(), 1u) << "nothing sent after the failed group";
  EXPECT_FALSE(form.BBClose->isEnabled());
  EXPECT_TRUE(form.BBCancel->isEnabled());
  EXPECT_EQ(core.Cycle.PollEnabled, 0) << "off until the window closes";

  QTest::mouseClick(form.BBCancel, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
}

TEST_F(WriteFormTest, ASilentSensorGivesUpAfterThreeResends) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  // Four sends, each followed by a tick that finds no answer, make eight ticks; the ninth stops
  // the run.
  EXPECT_EQ(Run([](const std::string&) { return std::optional<std::string>(); }), 9);
  EXPECT_EQ(Log(), (Lines{"【書込み開始】", "Group-1 ： 書込み", "Group-1 ： 応答なし 再書き込み！", "Group-1 ： 書込み",
                          "Group-1 ： 応答なし 再書き込み！", "Group-1 ： 書込み", "Group-1 ： 応答なし 再書き込み！",
                          "Group-1 ： 書込み", "Group-1 ： 応答なし 書込み失敗！", "書込み停止しました！"}));
  // The first send and three resends.
  EXPECT_EQ(port.Written.size(), 4u);
  EXPECT_FALSE(form.BBClose->isEnabled());
}

// Every way of closing the window in the middle of a run stops it and switches polling on.
enum class CloseBy { Escape, CloseBox, CancelButton };

struct CloseCase {
  const char* Name;
  CloseBy How;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Name; }

// Runs the same check once for each way of closing.
class CloseMidRunTest : public WriteFormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseMidRunTest, StopsTheTimerAndTurnsPollingOn) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  core.ConnectPort();
  // Starting from 0 and expecting 1 at the end shows that closing switches polling on, not back to
  // what it was before.
  core.Cycle.PollEnabled = 0;  // also when polling was off before the write
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  // Tick one sends Group-1, tick two checks it and tick three sends Group-2. The echo of Group-2
  // has arrived but is not yet checked, so the log has no success line for it.
  for (int tick = 0; tick < 3; ++tick) Tick(Echo);  // Group-2 is on its way
  ASSERT_TRUE(form.Timer1.isActive());
  ASSERT_EQ(core.Cycle.PollEnabled, 0);

  switch (GetParam().How) {
    case CloseBy::Escape:
      // Pressed where the focus usually is: in the log.
      QTest::keyClick(form.MSts, Qt::Key_Escape);
      break;
    case CloseBy::CloseBox:
      form.close();
      break;
    case CloseBy::CancelButton:
      QTest::mouseClick(form.BBCancel, Qt::LeftButton);
      break;
  }

  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Timer1.isActive());
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_EQ(Log().back(), "Group-2 ： 書込み") << "the log ends where the run was left";
  ExpectKeyShownNowhere();
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseMidRunTest,
                         ::testing::Values(CloseCase{"Escape", CloseBy::Escape}, CloseCase{"CloseBox", CloseBy::CloseBox},
                                           CloseCase{"CancelButton", CloseBy::CancelButton}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.Name); });

TEST_F(WriteFormTest, StartDuringARunBeginsAgainAndKeepsTheLog) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  for (int tick = 0; tick < 3; ++tick) Tick(Echo);
  // The second start comes while Group-2 is still unchecked.
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  EXPECT_TRUE(form.Timer1.isActive());
  // A full nine ticks show that the run began again at Group-1, and that the answer left from the
  // broken-off run did not disturb it.
  EXPECT_EQ(Run(Echo), 9);
  // The four lines of the broken-off run stay, followed by the ten lines of a clean one.
  Lines expected = {"【書込み開始】", "Group-1 ： 書込み", "Group-1 ： 書込み成功！", "Group-2 ： 書込み"};
  expected.insert(expected.end(), kCleanLog.begin(), kCleanLog.end());
  EXPECT_EQ(Log(), expected);
  EXPECT_TRUE(form.BBClose->isEnabled());
}

// Minimised and restored in the middle of a run: the restore is no new visit, so the log and the
// run go on, and the sensor is not left with the write flag and the key set.
TEST_F(WriteFormTest, ARestoreFromMinimisedKeepsTheLogAndTheRun) {
  folder.Write("BaseSetpoint.ini", kKeyFile);
  core.ConnectPort();
  ShowForm();
  QTest::mouseClick(form.BBDo, Qt::LeftButton);
  Tick(Echo);  // Group-1 sent
  Tick(Echo);  // Group-1 checked
  // Kept to compare after the restore; the assertion makes sure that there is something to lose.
  const Lines before = Log();
  ASSERT_EQ(before, (Lines{"【書込み開始】", "Group-1 ： 書込み", "Group-1 ： 書込み成功！"}));

  form.setWindowState(Qt::WindowMinimized);
  // The change of state reaches the window as events. They are handled after each step, so
  // minimising and restoring do not merge into one.
  QCoreApplication::processEvents();
  form.setWindowState(Qt::WindowNoState);
  QCoreApplication::processEvents();
  ASSERT_TRUE(form.isVisible());

  EXPECT_EQ(Log(), before) << "the log was cleared by the restore";
  EXPECT_TRUE(form.Timer1.isActive());
  // The number of ticks is not checked here; the full log and the last frame show that the
  // remaining groups were sent.
  Run(Echo);
  EXPECT_EQ(Log(), kCleanLog) << "the run went on to its end";
  EXPECT_EQ(WrittenPayloads().back(), "RW,E91=0,P99=0,") << "the key was reset on the sensor";

  // A real show after closing starts afresh.
  QTest::mouseClick(form.BBClose, Qt::LeftButton);
  ShowForm();
  EXPECT_TRUE(Log().empty());
}

// The write window opens over the main window, wherever the window that asked for it stands.
TEST_F(WriteFormTest, TheWindowIsCentredOnTheMainWindow) {
  QMainWindow main;
  // The two windows are set well apart. This one has its middle near (425, 332) and the asking
  // dialog near (749, 499), so centring on the wrong one would miss by hundreds of pixels.
  main.setGeometry(100, 80, 651, 506);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QDialog asking;
  asking.setGeometry(600, 400, 300, 200);
  asking.show();
  // Makes the asking dialog the active window, so a placement that followed the active window
  // would fail the test.
  asking.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&asking));
  core.ConnectPort();
  ShowForm();
  // Both rectangles come from the accessibility interface, which gives screen coordinates, so the
  // centres can be compared directly.
  const QRect window = QAccessible::queryAccessibleInterface(&form)->rect();
  const QRect over = QAccessible::queryAccessibleInterface(&main)->rect();
  // Two pixels are allowed in all, across and down together, because the centre of a window is
  // rounded to whole pixels.
  EXPECT_LE((window.center() - over.center()).manhattanLength(), 2)
      << "write window at " << window.x() << "," << window.y() << " size " << window.width() << "x" << window.height();
}

}  // namespace
}  // namespace orb
