// The System Setting window, off screen, over a fake port and scripted prompts; and the main
// window's start and settings buttons, which reach it through the program core and a signal.
#include "windows/systemset.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "windows/comctrl.h"
#include "windows/user_settings_dialog.h"
#include "mainwindow/mainform.h"
#include "settings/setpoints.h"
#include "support/accessible_action.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using Values = std::array<float, kSetpointCount>;
using Texts = std::array<std::string, kSetpointCount>;

// Shown builds each line as kind, colon, blank and text, so comparing with these strings checks
// the kind of prompt as well as its words. A change of wording in the program has to be made here
// too.
constexpr const char* kWarning = "warning: 変換できない文字がありました\n設定数値を確認してください！";
constexpr const char* kNotConnected = "information: 接続していないので、実行できません！";
constexpr const char* kBusy = "information: 接続中は変更できません";

// BaseSetpoint.ini as a technician left it: no field at its default, and keys of others beside.
constexpr const char* kBaseFile =
    "[Early-ORB]\r\nAT_Revice0=0.1\r\nAT_Revice1=0.2\r\nORB_Revice0=0.3\r\nORB_Revice1=0.4\r\nORB_Coef=3.5\r\n"
    "[System]\r\nChipStdV=2400\r\n[Record]\r\nSecRec=1\r\n";
// The values stand in the order of kSetpointFields, which is also the order Edits returns: four
// corrections, the coefficient at index 4 and the voltage at index 5. Tests that index these
// arrays by number rely on that order.
constexpr Values kBaseValues = {0.1f, 0.2f, 0.3f, 0.4f, 3.5f, 2400.0f};

// What the technician types, and what each text becomes.
const Texts kTyped = {"0.5", "-1.25", "2.125", "-0.375", "4.75", "2600"};
// Each number here is an exact binary fraction or a whole number, so comparing floats with == is
// sound. Each also differs from the default and from kBaseValues at its own index, so a field that
// was not taken shows up.
constexpr Values kTypedValues = {0.5f, -1.25f, 2.125f, -0.375f, 4.75f, 2600.0f};

// Copies the set into an array through the member pointers in kSetpointFields, so whole sets can
// be compared with one EXPECT_EQ. The result follows the order of that table, not the order in
// which the struct declares its members.
Values ValuesOf(const TSetpointSet& set) {
  Values values{};
  for (std::size_t i = 0; i < kSetpointCount; ++i) values[i] = set.*kSetpointFields[i].Field;
  return values;
}

// Reads the file back with the program's own loader into a fresh set, so a value missing from the
// file cannot be filled in from core.Setpoints. It proves what the file means when loaded, not its
// exact bytes; tests that care about bytes use folder.Read.
Values FileValues(const std::filesystem::path& path) {
  TSetpointSet set;
  LoadSetpointFile(set, path);
  return ValuesOf(set);
}

// Keeps the messages in the order they were given, so a test can also check that one prompt came
// before another.
std::vector<std::string> Shown(const test::FakePrompts& prompts) {
  std::vector<std::string> lines;
  for (const auto& m : prompts.Messages) lines.push_back(m.Kind + ": " + m.Text);
  return lines;
}

// Holds everything a settings window needs: an empty data folder, a fake port, a clock moved by
// hand and scripted prompts, joined by a real ProgramCore. The window itself is made by each test,
// because what is in the folder at that moment decides what the set starts with.
class SysSetFormTest : public ::testing::Test {
 protected:
  // Run once for each suite and inherited by the fixtures below. It puts Qt in the state it has
  // with a screen reader attached, for the tests that read or press widgets through their
  // accessible interface.
  static void SetUpTestSuite() { QAccessible::setActive(true); }

  // The clock starts at a fixed moment and moves only when a test advances it, so results do not
  // depend on the time of the run.
  SysSetFormTest() : clock(EncodeDateTime({2026, 12, 15, 14, 0, 0, 0})) {}

  // Creating the window has an effect on the core: it loads BaseSetpoint.ini into core.Setpoints,
  // or sets the defaults when the file is absent. So a test writes the file before this call and
  // changes core.Setpoints after it, or its values are overwritten.
  std::unique_ptr<TSysSetForm> Make() { return std::make_unique<TSysSetForm>(core, prompts); }

  // Showing a window is not immediate, so this waits until the window system has exposed it before
  // clicks and keys are sent. It returns void because ASSERT_TRUE leaves the function with a plain
  // return.
  static void ShowAndWait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The order must match kSetpointFields, since one index picks the edit, its typed text and its
  // value alike: index 4 is the coefficient and 5 the voltage in Texts and Values as well.
  static std::array<QLineEdit*, kSetpointCount> Edits(const TSysSetForm& form) {
    return {form.EATDif1, form.EATDif2, form.EORBDif1, form.EORBDif2, form.EBGCoef, form.EStdVolt};
  }
  static Texts EditTexts(const TSysSetForm& form) {
    Texts texts;
    const auto edits = Edits(form);
    for (std::size_t i = 0; i < kSetpointCount; ++i) texts[i] = edits[i]->text().toStdString();
    return texts;
  }
  // Only the texts on screen change here. Nothing reaches core.Setpoints until a button of the
  // window takes the edits, which is what the Cancel and Escape tests depend on.
  static void Fill(const TSysSetForm& form, const Texts& texts) {
    const auto edits = Edits(form);
    for (std::size_t i = 0; i < kSetpointCount; ++i) edits[i]->setText(QString::fromStdString(texts[i]));
  }

  std::filesystem::path BasePath() const { return folder.Path() / "BaseSetpoint.ini"; }

  // The order of these members matters: core is built last because it is given the port, clock,
  // prompts and folder path, and it is destroyed first, while they still exist.
  test::TempFolder folder;
  test::FakeSerialPort port;
  TestClock clock;
  test::FakePrompts prompts;
  ProgramCore core{port, clock, prompts, folder.Path()};
};

TEST_F(SysSetFormTest, FirstShowWithoutTheBaseFileShowsTheDefaults) {
  auto form = Make();
  ShowAndWait(*form);
  // The formats differ by field: the first five show three decimals, while the voltage shows none.
  EXPECT_EQ(EditTexts(*form), (Texts{"0.000", "0.000", "0.000", "0.000", "3.000", "2500"}));
  EXPECT_EQ(form->windowTitle().toStdString(), "System Setting");
  EXPECT_FALSE(std::filesystem::exists(BasePath())) << "showing writes nothing";
  EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SysSetFormTest, ShowsTheDataFolderReadOnlyAndReachableByKeyboard) {
  auto form = Make();
  ShowAndWait(*form);
  ASSERT_NE(form->EDataFolder, nullptr);
  EXPECT_EQ(form->EDataFolder->text().toStdString(), folder.Path().string());
  EXPECT_TRUE(form->EDataFolder->isReadOnly());
  EXPECT_TRUE(form->EDataFolder->isVisible());
  // A screen reader announces this name, so it has to carry the path itself and not just the
  // caption.
  EXPECT_EQ(form->EDataFolder->accessibleName().toStdString(), "データフォルダー " + folder.Path().string());
  // The focus policy is a set of bits, so the test masks out TabFocus; a policy that adds focus by
  // click or wheel passes too.
  EXPECT_NE(form->EDataFolder->focusPolicy() & Qt::TabFocus, 0) << "the path can be reached and copied by keyboard";
  // Typing into it changes nothing.
  form->EDataFolder->setFocus();
  QTest::keyClicks(form->EDataFolder, "x");
  EXPECT_EQ(form->EDataFolder->text().toStdString(), folder.Path().string());
  // Its caption's mnemonic target is the field.
  bool captioned = false;
  // Accepts any label of the window whose buddy is the field, so the test does not depend on the
  // name or place of the caption.
  for (QLabel* label : form->findChildren<QLabel*>()) captioned = captioned || label->buddy() == form->EDataFolder;
  EXPECT_TRUE(captioned);
}

TEST_F(SysSetFormTest, CreationReadsTheBaseFileAndEveryShowingRefillsTheEdits) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  // Checked before the first showing, because it is creation and not showing that reads the file.
  EXPECT_EQ(ValuesOf(core.Setpoints), kBaseValues);
  ShowAndWait(*form);
  EXPECT_EQ(EditTexts(*form), (Texts{"0.100", "0.200", "0.300", "0.400", "3.500", "2400"}));

  // Typed and abandoned with Cancel: gone at the next showing, and never taken.
  Fill(*form, kTyped);
  QTest::mouseClick(form->BBCancel, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ValuesOf(core.Setpoints), kBaseValues);
  ShowAndWait(*form);
  EXPECT_EQ(EditTexts(*form), (Texts{"0.100", "0.200", "0.300", "0.400", "3.500", "2400"}));
  // Compares the whole text, so even a rewrite with equal values but another layout would fail:
  // neither creation, showing nor Cancel may touch the file.
  EXPECT_EQ(folder.Read("BaseSetpoint.ini"), kBaseFile);
}

// An edit's text as a screen reader reads it.
std::string AccessibleValue(QWidget* widget) {
  // For an edit, the Value text is its content. A widget without an interface gives a marker text
  // instead, so the comparison fails with a readable reason rather than through a null pointer.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(QAccessible::Value).toStdString();
}

// Minimised and restored: what was typed is still there; only a real showing refills the edits.
TEST_F(SysSetFormTest, ARestoreFromMinimisedKeepsTheTypedValues) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  // Each change of window state is followed by a round of event processing, so that the show and
  // hide events it causes reach the form before the next step. Without that the refill under test
  // might not have had its chance to happen.
  form->setWindowState(Qt::WindowMinimized);
  QCoreApplication::processEvents();
  form->setWindowState(Qt::WindowNoState);
  QCoreApplication::processEvents();
  ASSERT_TRUE(form->isVisible());
  const auto edits = Edits(*form);
  for (std::size_t i = 0; i < kSetpointCount; ++i) EXPECT_EQ(AccessibleValue(edits[i]), kTyped[i]) << "edit " << i;
  EXPECT_EQ(ValuesOf(core.Setpoints), kBaseValues) << "nothing taken by the restore";

  // Hiding and showing again is a real showing, unlike the restore above. It must drop the typed
  // 4.75 and bring back 3.5 from the set, shown as 3.500.
  form->hide();
  ShowAndWait(*form);
  EXPECT_EQ(AccessibleValue(form->EBGCoef), "3.500") << "a real showing refills";
}

TEST_F(SysSetFormTest, BothSetpointDialogsStartInTheRecordFolder) {
  auto form = Make();
  ShowAndWait(*form);
  QTest::mouseClick(form->BBSetpointSave, Qt::LeftButton);
  QTest::mouseClick(form->BBSetpointLoad, Qt::LeftButton);
  // No answer is queued, so both dialogs end as cancelled, yet the fake still records what each
  // was asked for.
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  for (const FileDialogRequest& request : prompts.Dialogs) {
    // The request carries the folder as UTF-8 text. Converting it and comparing paths rather than
    // strings keeps the check free of how the separators are written.
    EXPECT_EQ(PathFromUtf8(request.InitialFolder), folder.Path() / "Record");
  }
}

struct VoltageCase {
  float Value;
  const char* Text;
};

// Googletest finds this overload by argument lookup and uses it in failure messages in place of a
// dump of the struct's bytes.
void PrintTo(const VoltageCase& c, std::ostream* os) { *os << c.Value << " as \"" << c.Text << "\""; }

class VoltageTextTest : public SysSetFormTest, public ::testing::WithParamInterface<VoltageCase> {};

// Shows that the padded text survives the way back: the blanks added for alignment must still
// parse when OK takes the edits. For 500 the edit holds \" 500\", and both the set and the file
// must end with exactly 500.
TEST_P(VoltageTextTest, ShownRightAlignedInFourAndTakenBackUnchanged) {
  auto form = Make();  // no base file: creation sets the defaults, so set the values after it
  core.Setpoints.ChipStdV = GetParam().Value;
  core.Setpoints.ORB_Coef = -0.25f;
  ShowAndWait(*form);
  EXPECT_EQ(form->EStdVolt->text().toStdString(), GetParam().Text);
  EXPECT_EQ(form->EBGCoef->text().toStdString(), "-0.250");

  QTest::mouseClick(form->BBOK, Qt::LeftButton);
  EXPECT_TRUE(prompts.Messages.empty()) << "the shown text, blanks included, is a number";
  EXPECT_EQ(core.Setpoints.ChipStdV, GetParam().Value);
  EXPECT_EQ(FileValues(BasePath())[5], GetParam().Value);
}

// The width of four is a minimum and not a limit: 7 gets three blanks, 2500 fills it, and 12345 is
// shown whole. The minus sign counts towards the width, so -50 gets one blank.
INSTANTIATE_TEST_SUITE_P(Voltages, VoltageTextTest,
                         ::testing::Values(VoltageCase{500.0f, " 500"}, VoltageCase{7.0f, "   7"},
                                           VoltageCase{2500.0f, "2500"}, VoltageCase{12345.0f, "12345"},
                                           VoltageCase{-50.0f, " -50"}));

TEST_F(SysSetFormTest, OkTakesEverySixSavesThemKeepingOtherKeysAndCloses) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  QTest::mouseClick(form->BBOK, Qt::LeftButton);
  EXPECT_TRUE(prompts.Messages.empty());
  EXPECT_EQ(ValuesOf(core.Setpoints), kTypedValues);
  EXPECT_EQ(FileValues(BasePath()), kTypedValues);
  // This section is no part of the setpoints. Finding it unchanged shows that OK updates the
  // file's own keys and does not replace the file.
  EXPECT_NE(folder.Read("BaseSetpoint.ini").find("[Record]\r\nSecRec=1\r\n"), std::string::npos);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

// A text that is not a number stops the take there: the edits before it are taken, it and the
// ones after it keep what the set held, the warning is shown, and "OK" still saves and closes.
struct BadTextCase {
  const char* Name;
  // An index in the order of Edits, which is also the order in which the edits are taken; it
  // therefore marks where the take stops.
  std::size_t Edit;
  const char* Text;
};

void PrintTo(const BadTextCase& c, std::ostream* os) { *os << c.Name; }

class BadTextTest : public SysSetFormTest, public ::testing::WithParamInterface<BadTextCase> {};

// Runs the whole path of a rejected text: the warning, the partial take, the save of the resulting
// mix, the close and the refill at the next showing. All edits but one hold good numbers, so any
// value not taken is due to its position alone.
TEST_P(BadTextTest, OkWarnsTakesTheEditsBeforeItSavesTheSetAndCloses) {
  const BadTextCase& c = GetParam();
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  Texts typed = kTyped;
  typed[c.Edit] = c.Text;
  Fill(*form, typed);

  QTest::mouseClick(form->BBOK, Qt::LeftButton);

  EXPECT_EQ(Shown(prompts), std::vector<std::string>{kWarning});
  Values expected = kTypedValues;
  // From the bad edit onwards the base values are expected. With index 4 the first four are the
  // typed 0.5, -1.25, 2.125 and -0.375, followed by 3.5 and 2400 from the file; with index 0 the
  // whole base set remains.
  for (std::size_t i = c.Edit; i < kSetpointCount; ++i) expected[i] = kBaseValues[i];
  EXPECT_EQ(ValuesOf(core.Setpoints), expected);
  EXPECT_EQ(FileValues(BasePath()), expected) << "saved as the set holds them";
  EXPECT_FALSE(form->isVisible());

  // The next showing puts the value still in the set where the rejected text was.
  ShowAndWait(*form);
  // The coefficient is index 4, so a stop at or before it leaves 3.5 in the set. Only a bad
  // voltage, index 5, comes late enough for the typed 4.75 to have been taken.
  EXPECT_EQ(form->EBGCoef->text().toStdString(), c.Edit <= 4 ? "3.500" : "4.750");
}

// A comma is refused both as a grouping mark and as a decimal mark, so \"1,000\" is neither one
// nor a thousand. A voltage of blanks alone is refused too, although blanks before digits are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadTextTest,
    ::testing::Values(BadTextCase{"EmptyCoefficient", 4, ""}, BadTextCase{"GroupedCoefficient", 4, "1,000"},
                      BadTextCase{"GroupedVoltage", 5, "1,000"}, BadTextCase{"BlankVoltage", 5, "   "},
                      BadTextCase{"LetterInFirst", 0, "0.5a"}, BadTextCase{"CommaDecimalInThird", 2, "2,125"},
                      BadTextCase{"TwoPointsInFourth", 3, "1.2.3"}),
    [](const ::testing::TestParamInfo<BadTextCase>& info) { return std::string(info.param.Name); });

// Enter in any of the six edits presses "OK".
class EnterInEditTest : public SysSetFormTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EnterInEditTest, TakesSavesAndCloses) {
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  QLineEdit* edit = Edits(*form)[GetParam()];
  edit->setFocus();
  // Selecting the text makes the keystrokes replace it. Without this they would be added to what
  // Fill had put there, and \"0.5\" would become \"0.50.5\", which is no number.
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString(kTyped[GetParam()]));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(ValuesOf(core.Setpoints), kTypedValues);
  EXPECT_EQ(FileValues(BasePath()), kTypedValues);
}

// The end of Range is not included, so this gives one run for each index from 0 to kSetpointCount
// - 1.
INSTANTIATE_TEST_SUITE_P(Edits, EnterInEditTest, ::testing::Range<std::size_t>(0, kSetpointCount));

TEST_F(SysSetFormTest, EscapeCancelsWithoutTakingOrSaving) {
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  QTest::keyClick(form->EATDif2, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  // No base file was written, so the set still holds the defaults from creation, the same as a
  // newly made TSetpointSet.
  EXPECT_EQ(ValuesOf(core.Setpoints), ValuesOf(TSetpointSet{}));
  EXPECT_FALSE(std::filesystem::exists(BasePath()));
}

// The write button takes the edits first, whatever follows.
struct WriteCase {
  const char* Name;
  bool Connected;
  bool BadCoefficient;
  std::vector<std::string> Messages;
  // How many times WriteWindowRequested must be emitted. The form only asks by that signal;
  // nothing in this test opens a window for it.
  int Requests;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class WriteButtonTest : public SysSetFormTest, public ::testing::WithParamInterface<WriteCase> {};

// Crosses the two conditions that matter, the port's state and a bad text, to show that they act
// independently: a bad text warns but does not stop the request, and a closed port stops the
// request but not the take.
TEST_P(WriteButtonTest, TakesTheEditsAndOpensTheWriteWindowOnlyWhileConnected) {
  const WriteCase& c = GetParam();
  auto form = Make();
  if (c.Connected) core.ConnectPort();
  ASSERT_EQ(port.Connected(), c.Connected);
  ShowAndWait(*form);
  Texts typed = kTyped;
  if (c.BadCoefficient) typed[4] = "";
  Fill(*form, typed);
  QSignalSpy requested(form.get(), &TSysSetForm::WriteWindowRequested);

  QTest::mouseClick(form->BBWrite, Qt::LeftButton);

  EXPECT_EQ(Shown(prompts), c.Messages);
  EXPECT_EQ(requested.count(), c.Requests);
  Values expected = kTypedValues;
  if (c.BadCoefficient) {
    // The empty coefficient stops the take at index 4. With no base file, the set keeps the
    // default 3 there and 2500 after it, although the typed 2600 was a valid number.
    expected[4] = 3.0f;
    expected[5] = 2500.0f;
  }
  EXPECT_EQ(ValuesOf(core.Setpoints), expected);
  EXPECT_FALSE(std::filesystem::exists(BasePath())) << "taken into memory only";
  EXPECT_TRUE(form->isVisible());
}

// In the closed case with a bad text the order of the messages counts: the take and its warning
// come first, then the refusal for the missing connection.
INSTANTIATE_TEST_SUITE_P(
    Ports, WriteButtonTest,
    ::testing::Values(WriteCase{"Closed", false, false, {kNotConnected}, 0},
                      WriteCase{"Connected", true, false, {}, 1},
                      WriteCase{"ClosedBadText", false, true, {kWarning, kNotConnected}, 0},
                      WriteCase{"ConnectedBadText", true, true, {kWarning}, 1}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

TEST_F(SysSetFormTest, BothSetpointDialogsOfferTheOrbFilter) {
  auto form = Make();
  ShowAndWait(*form);
  QTest::mouseClick(form->BBSetpointSave, Qt::LeftButton);
  QTest::mouseClick(form->BBSetpointLoad, Qt::LeftButton);
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  for (const FileDialogRequest& request : prompts.Dialogs) {
    EXPECT_EQ(request.FilterDescription, "tvq setpoint File");
    EXPECT_EQ(request.FilterPattern, "*.orb");
    EXPECT_EQ(request.DefaultExtension, "orb");
  }
}

TEST_F(SysSetFormTest, SaveWritesTheChosenFileWithTheEditsTaken) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  const std::filesystem::path chosen = folder.Path() / "bench.orb";
  // The answer has to be queued before the click, because the dialog is answered while the click
  // is being handled.
  prompts.DialogAnswers.push_back(chosen.string());
  QTest::mouseClick(form->BBSetpointSave, Qt::LeftButton);
  EXPECT_EQ(FileValues(chosen), kTypedValues);
  EXPECT_EQ(ValuesOf(core.Setpoints), kTypedValues);
  EXPECT_EQ(folder.Read("BaseSetpoint.ini"), kBaseFile) << "only OK writes the base file";
  EXPECT_TRUE(prompts.Messages.empty());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(SysSetFormTest, CancelledSaveOrLoadDialogTakesNothing) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);
  QTest::mouseClick(form->BBSetpointSave, Qt::LeftButton);
  QTest::mouseClick(form->BBSetpointLoad, Qt::LeftButton);
  // Guards the checks below: had a button opened no dialog at all, they would pass without testing
  // a cancel.
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  EXPECT_EQ(ValuesOf(core.Setpoints), kBaseValues);
  EXPECT_EQ(EditTexts(*form), kTyped) << "the typed texts stay for another try";
  // The one entry is the base file written at the start of the test.
  EXPECT_EQ(folder.EntryCount(), 1u) << "no file written";
  EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SysSetFormTest, LoadedFileThenCancelKeepsTheLoadedSetAndLeavesTheBaseFile) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  folder.Write("site.orb",
               "[Early-ORB]\r\nAT_Revice0=-1\r\nAT_Revice1=1.5\r\nORB_Revice0=0.25\r\nORB_Revice1=-0.125\r\n"
               "ORB_Coef=2.75\r\n[System]\r\nChipStdV=500\r\n");
  const Values loaded = {-1.0f, 1.5f, 0.25f, -0.125f, 2.75f, 500.0f};
  auto form = Make();
  ShowAndWait(*form);
  Fill(*form, kTyped);  // replaced by the file, never taken
  prompts.DialogAnswers.push_back((folder.Path() / "site.orb").string());
  QTest::mouseClick(form->BBSetpointLoad, Qt::LeftButton);
  EXPECT_EQ(EditTexts(*form), (Texts{"-1.000", "1.500", "0.250", "-0.125", "2.750", " 500"}));
  EXPECT_EQ(ValuesOf(core.Setpoints), loaded);

  QTest::mouseClick(form->BBCancel, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  // Loading writes into core.Setpoints at once, so Cancel has nothing left to undo. It only closes
  // the window, and the next showing fills the edits from the loaded set.
  EXPECT_EQ(ValuesOf(core.Setpoints), loaded);
  EXPECT_EQ(folder.Read("BaseSetpoint.ini"), kBaseFile);
  ShowAndWait(*form);
  EXPECT_EQ(EditTexts(*form), (Texts{"-1.000", "1.500", "0.250", "-0.125", "2.750", " 500"}));
}

TEST_F(SysSetFormTest, LoadingANameThatDoesNotExistGivesTheDefaults) {
  folder.Write("BaseSetpoint.ini", kBaseFile);
  auto form = Make();
  ShowAndWait(*form);
  // The file is deliberately never created, as when a technician types a new name in the open
  // dialog. The set must fall back to the defaults and not keep the base values it held.
  prompts.DialogAnswers.push_back((folder.Path() / "typed-name.orb").string());
  QTest::mouseClick(form->BBSetpointLoad, Qt::LeftButton);
  EXPECT_EQ(EditTexts(*form), (Texts{"0.000", "0.000", "0.000", "0.000", "3.000", "2500"}));
  EXPECT_EQ(ValuesOf(core.Setpoints), ValuesOf(TSetpointSet{}));
  EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SysSetFormTest, ConnectionButtonsAreOneLatchingPairStartingClosed) {
  auto form = Make();
  // Must be an ASSERT, as the group is dereferenced two lines below.
  ASSERT_NE(form->SBConnection->group(), nullptr);
  EXPECT_EQ(form->SBConnection->group(), form->SBDisconnection->group());
  EXPECT_TRUE(form->SBConnection->group()->exclusive());
  EXPECT_EQ(form->SBConnection->text().toStdString(), "通信開始");
  EXPECT_EQ(form->SBDisconnection->text().toStdString(), "通信クローズ");
  EXPECT_TRUE(form->SBDisconnection->isChecked());
  EXPECT_FALSE(form->SBConnection->isChecked());
  EXPECT_FALSE(port.Connected());
}

// The pair opens and closes the port and leaves the poll switch alone, whichever way it is set.
class ConnectionPollTest : public SysSetFormTest, public ::testing::WithParamInterface<int> {};

// Run with the switch both off and on, since a single value would miss code that forces the switch
// to that same value.
TEST_P(ConnectionPollTest, ConnectAndCloseChangeOnlyThePort) {
  const auto poll = static_cast<std::uint8_t>(GetParam());
  auto form = Make();
  ShowAndWait(*form);
  core.Cycle.PollEnabled = poll;

  QTest::mouseClick(form->SBConnection, Qt::LeftButton);
  EXPECT_TRUE(port.Connected());
  EXPECT_TRUE(form->SBConnection->isChecked());
  EXPECT_FALSE(form->SBDisconnection->isChecked());
  EXPECT_EQ(core.Cycle.PollEnabled, poll);

  QTest::mouseClick(form->SBDisconnection, Qt::LeftButton);
  EXPECT_FALSE(port.Connected());
  EXPECT_TRUE(form->SBDisconnection->isChecked());
  EXPECT_FALSE(form->SBConnection->isChecked());
  EXPECT_EQ(core.Cycle.PollEnabled, poll);
  EXPECT_TRUE(prompts.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(PollSwitch, ConnectionPollTest, ::testing::Values(0, 1));

TEST_F(SysSetFormTest, ConnectUsesTheSavedPortSettings) {
  // Both values are checked after the click, so a connection that used built-in settings instead
  // of this file would be noticed.
  folder.Write("Port0.ini", "[ComPortM]\r\nPort=ttyUSB3\r\nBaudRate=9600\r\n");
  auto form = Make();
  QTest::mouseClick(form->SBConnection, Qt::LeftButton);
  ASSERT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenedWith.Port, "ttyUSB3");
  EXPECT_EQ(port.OpenedWith.Baud, BaudRate::br9600);
}

TEST_F(SysSetFormTest, APortThatCannotOpenStillLatchesConnect) {
  port.RefuseOpen = true;
  auto form = Make();
  QTest::mouseClick(form->SBConnection, Qt::LeftButton);
  EXPECT_FALSE(port.Connected());
  // The latch shows the command that was given, not its outcome, so it goes down although the port
  // stayed closed.
  EXPECT_TRUE(form->SBConnection->isChecked());
  EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(SysSetFormTest, ConsoleAndPortButtonsAskTheWindowSet) {
  auto form = Make();
  ShowAndWait(*form);
  QSignalSpy console(form.get(), &TSysSetForm::ConsoleRequested);
  QSignalSpy setup(form.get(), &TSysSetForm::PortSetupRequested);
  QTest::mouseClick(form->BBComShowStd, Qt::LeftButton);
  EXPECT_EQ(console.count(), 1);
  // Each click is checked against both spies, which also catches two buttons whose signals are
  // swapped or shared.
  EXPECT_EQ(setup.count(), 0);
  QTest::mouseClick(form->BBComSetStd, Qt::LeftButton);
  EXPECT_EQ(console.count(), 1);
  EXPECT_EQ(setup.count(), 1);
}

// The main window beside the settings window, created in the program's order.
class MainAndSettingsTest : public SysSetFormTest {
 protected:
  // Runs after the base fixture's members exist, so both windows share one core. The main window
  // comes first.
  void SetUp() override {
    mainForm = std::make_unique<TMainForm>(core, prompts);
    // With the timer running, any wait that processes events could add a tick of its own and spoil
    // the exact counts of polls and port openings below.
    mainForm->MainTimer.stop();  // ticks are driven by hand
    sysSetForm = Make();
  }
  // A click or key with a modifier leaves it in the application's keyboard state; the settings
  // button reads that state, so no test may pass it on to the next.
  void TearDown() override {
    // A bare widget serves as the target of a Shift release with no modifier left, which clears
    // the state Qt keeps for the application. The assertion then confirms that it is clear.
    QWidget any;
    QTest::keyRelease(&any, Qt::Key_Shift, Qt::NoModifier);
    ASSERT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);
  }

  // Destroyed in reverse order, the settings window first, and both before the base fixture's
  // core, prompts and port, to which they were given references.
  std::unique_ptr<TMainForm> mainForm;
  std::unique_ptr<TSysSetForm> sysSetForm;
};

TEST_F(MainAndSettingsTest, StartPutsConnectDownAndAStopElsewhereLeavesItDown) {
  ShowAndWait(*sysSetForm);
  // Switched off first, so that the 1 found after the click can only come from the start button.
  core.Cycle.PollEnabled = 0;
  QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
  EXPECT_FALSE(sysSetForm->SBDisconnection->isChecked());

  // The pair shows the last command given through it or the start button, not the port.
  QTest::mouseClick(mainForm->BBStop, Qt::LeftButton);
  EXPECT_FALSE(port.Connected());
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
  sysSetForm->hide();
  ShowAndWait(*sysSetForm);
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
}

TEST_F(MainAndSettingsTest, ConnectAfterAStopOpensThePortButPollsNothingUntilStart) {
  ShowAndWait(*sysSetForm);
  QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  QTest::mouseClick(mainForm->BBStop, Qt::LeftButton);
  // The stop had already ended the collection, so this close and reopen must bring back the port
  // alone. The ten ticks that follow would write requests if connecting also started the polling.
  QTest::mouseClick(sysSetForm->SBDisconnection, Qt::LeftButton);
  QTest::mouseClick(sysSetForm->SBConnection, Qt::LeftButton);
  ASSERT_TRUE(port.Connected());
  for (int tick = 0; tick < 10; ++tick) mainForm->MainTimerTimer();
  EXPECT_TRUE(port.Written.empty());

  QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  mainForm->MainTimerTimer();
  // One tick after the start writes exactly one request, which also shows that the silence before
  // was not caused by the way the ticks are driven.
  EXPECT_EQ(port.Written.size(), 1u);
}

// A click on a button; its accessible press would release it only on a later timer.
void Press(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// "通信クローズ" after the start button holds as the stop button does: no reopening, no cable fault
// logged, and the port set-up can be used.
TEST_F(MainAndSettingsTest, AnExplicitCloseAfterStartHolds) {
  ShowAndWait(*mainForm);
  ShowAndWait(*sysSetForm);
  // Stands in for the wiring between the two windows: the settings window only emits the signal,
  // and the main window's communication form runs the set-up.
  QObject::connect(sysSetForm.get(), &TSysSetForm::PortSetupRequested, mainForm.get(),
                   [this] { mainForm->CommCtrlForm()->BBSetupClick(); });
  int setupRuns = 0;
  // Replaces the real port dialog with a counter. The empty optional it returns means that nothing
  // was chosen.
  mainForm->CommCtrlForm()->SetPortSetupRunner([&](const PortSettings&) {
    ++setupRuns;
    return std::optional<PortSettings>();
  });
  Press(mainForm->BBStart);
  ASSERT_TRUE(port.Connected());
  Press(sysSetForm->SBDisconnection);
  ASSERT_FALSE(port.Connected());
  // Counted after the close, so any later difference is a reopening.
  const int opens = port.OpenCalls;
  // 5 ticks a second for 15 seconds: 75 ticks of 0.2 s, with the clock moved before each one so
  // that a timed reconnect would fall due.
  for (int tick = 0; tick < 5 * 15; ++tick) {
    clock.AdvanceSeconds(0.2);
    mainForm->MainTimerTimer();
  }
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(port.OpenCalls, opens) << "reopened after an explicit close";
  const std::string received = AccessibleValue(mainForm->CommCtrlForm()->MRecive);
  EXPECT_EQ(received.find("接続が切れました"), std::string::npos) << received;
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(mainForm->StatusPanel0);
  EXPECT_EQ(status->text(QAccessible::Name).toStdString().find("再接続待ち"), std::string::npos);

  Press(sysSetForm->BBComSetStd);
  // The set-up is refused while the port is connected, so a run here, with no message shown,
  // confirms that the close is respected.
  EXPECT_EQ(setupRuns, 1);
  EXPECT_TRUE(prompts.Messages.empty()) << ::testing::PrintToString(Shown(prompts));
}

// The connection pair pressed by the mouse and through its accessible action, the path a screen
// reader's request takes: the same effect either way. After the start button, "通信クローズ"
// closes the port and polling stops with no reconnect; "通信開始" opens it and polling resumes,
// since collection is still wanted.
enum class PressedBy { Mouse, AccessibleAction };

class ConnectionPairPressTest : public MainAndSettingsTest, public ::testing::WithParamInterface<PressedBy> {
 protected:
  void PressPair(QToolButton* button) {
    if (GetParam() == PressedBy::Mouse) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      // DoAccessibleAction returns the name of the action it performed. These are latching
      // buttons, so it must be the toggle action; any other name would mean that the wrong path
      // was tested.
      ASSERT_EQ(test::DoAccessibleAction(button), QAccessibleActionInterface::toggleAction());
    }
  }
  // Requests written to the port over this many seconds of the window's ticks.
  std::size_t PollsOver(double seconds) {
    // Gives the difference in written requests and not the total, so calls can follow one another
    // in a test. Each call moves the shared clock: PollsOver(1) makes 5 ticks of 0.2 s,
    // PollsOver(15) makes 75.
    const std::size_t before = port.Written.size();
    for (int tick = 0; tick < static_cast<int>(seconds * 5); ++tick) {
      clock.AdvanceSeconds(0.2);
      mainForm->MainTimerTimer();
    }
    return port.Written.size() - before;
  }
};

TEST_P(ConnectionPairPressTest, CloseStopsThePollingAndConnectResumesIt) {
  ShowAndWait(*mainForm);
  ShowAndWait(*sysSetForm);
  Press(mainForm->BBStart);
  ASSERT_TRUE(port.Connected());
  // Polling must be seen to work first, or the zero expected after the close would prove nothing.
  ASSERT_GT(PollsOver(1), 0u);

  PressPair(sysSetForm->SBDisconnection);
  EXPECT_FALSE(port.Connected());
  EXPECT_TRUE(sysSetForm->SBDisconnection->isChecked());
  EXPECT_FALSE(sysSetForm->SBConnection->isChecked());
  const int opens = port.OpenCalls;
  EXPECT_EQ(PollsOver(15), 0u) << "polling went on after the close";
  EXPECT_EQ(port.OpenCalls, opens) << "reopened after an explicit close";

  PressPair(sysSetForm->SBConnection);
  EXPECT_TRUE(port.Connected());
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
  EXPECT_FALSE(sysSetForm->SBDisconnection->isChecked());
  // Exactly one more opening: the press must not open the port once for the click and again for
  // the change of the latch.
  EXPECT_EQ(port.OpenCalls, opens + 1) << "opened once";
  EXPECT_GT(PollsOver(1), 0u) << "polling did not resume";
  EXPECT_TRUE(prompts.Messages.empty()) << ::testing::PrintToString(Shown(prompts));
}

INSTANTIATE_TEST_SUITE_P(Ways, ConnectionPairPressTest,
                         ::testing::Values(PressedBy::Mouse, PressedBy::AccessibleAction),
                         [](const ::testing::TestParamInfo<PressedBy>& info) {
                           return std::string(info.param == PressedBy::Mouse ? "Mouse" : "AccessibleAction");
                         });

// The start button and then the stop button leave "通信開始" down with the port closed: a click on
// it opens the port again, though the latch does not move.
TEST_F(MainAndSettingsTest, AClickOnConnectWhileItIsDownOpensThePortAgain) {
  ShowAndWait(*mainForm);
  ShowAndWait(*sysSetForm);
  Press(mainForm->BBStart);
  Press(mainForm->BBStop);
  ASSERT_FALSE(port.Connected());
  ASSERT_TRUE(sysSetForm->SBConnection->isChecked());
  const int opens = port.OpenCalls;
  // The button is already down, so its checked state does not change. The port can only open if
  // the form acts on the click itself and not on a toggle.
  QTest::mouseClick(sysSetForm->SBConnection, Qt::LeftButton);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenCalls, opens + 1);
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
  // From the keyboard as well.
  QTest::mouseClick(sysSetForm->SBDisconnection, Qt::LeftButton);
  Press(mainForm->BBStart);
  Press(mainForm->BBStop);
  ASSERT_FALSE(port.Connected());
  // Key presses need an active window and a focused button; Space then presses the button as a
  // click would.
  sysSetForm->activateWindow();
  sysSetForm->SBConnection->setFocus();
  QTest::keyClick(sysSetForm->SBConnection, Qt::Key_Space);
  EXPECT_TRUE(port.Connected());
}

// The port set-up opened while a reconnect waits: no retry while it is open, and the next one
// uses what was chosen in it.
TEST_F(MainAndSettingsTest, APortSetUpDuringAReconnectPausesItAndTheNextTryTakesTheNewSettings) {
  ShowAndWait(*mainForm);
  ShowAndWait(*sysSetForm);
  QObject::connect(sysSetForm.get(), &TSysSetForm::PortSetupRequested, mainForm.get(),
                   [this] { mainForm->CommCtrlForm()->BBSetupClick(); });
  folder.Write("Port0.ini", "[ComPortM]\r\nPort=ttyUSB0\r\n");
  // The start button finds no port and leaves the core waiting to reconnect, which the status text
  // checked below confirms.
  port.RefuseOpen = true;
  Press(mainForm->BBStart);
  auto tick = [this](int count) {
    for (int i = 0; i < count; ++i) {
      clock.AdvanceSeconds(0.2);
      mainForm->MainTimerTimer();
    }
  };
  tick(10);
  ASSERT_EQ(core.Reconnect.StatusText(), "再接続待ち ttyUSB0");
  // Starts at a value that no count can give, so the test also fails if the runner was never
  // called.
  int opensWhileOpen = -1;
  // The runner is called within the click on the set-up button, so its ticks play the part of the
  // main window's timer while the dialog is open. That is 150 ticks, or 30 seconds, long enough
  // for retries to show if they were not paused.
  mainForm->CommCtrlForm()->SetPortSetupRunner([&](const PortSettings& current) {
    const int before = port.OpenCalls;
    tick(5 * 30);  // the window's timer goes on while the dialog is open
    opensWhileOpen = port.OpenCalls - before;
    port.RefuseOpen = false;  // the right adapter this time
    PortSettings chosen = current;
    chosen.Port = "ttyUSB7";
    return std::optional<PortSettings>(chosen);
  });
  Press(sysSetForm->BBComSetStd);
  EXPECT_EQ(opensWhileOpen, 0) << "retries went on while the dialog was open";
  // The port accepts from now on, and a single tick after the dialog closes must be enough for the
  // next try.
  tick(1);
  EXPECT_TRUE(port.Connected());
  EXPECT_EQ(port.OpenedWith.Port, "ttyUSB7");
  const std::string received = AccessibleValue(mainForm->CommCtrlForm()->MRecive);
  EXPECT_NE(received.find("再接続しました (ttyUSB7)"), std::string::npos) << received;
}

// The settings button: with Shift the System Setting window is asked for, connected or not;
// without it "設定" opens, whose "通信ポート..." runs the port set-up, or refuses while connected.
struct SetpointButtonCase {
  const char* Name;
  Qt::KeyboardModifiers Modifiers;
  bool Connected;
  bool Requested;
  int SetupRuns;
  std::vector<std::string> Messages;
};

void PrintTo(const SetpointButtonCase& c, std::ostream* os) { *os << c.Name; }

class SetpointButtonTest : public MainAndSettingsTest, public ::testing::WithParamInterface<SetpointButtonCase> {};

TEST_P(SetpointButtonTest, ShiftAsksForSystemSettingsOtherwiseTheSettingsDialogWithThePortSetup) {
  const SetpointButtonCase& c = GetParam();
  int setupRuns = 0;
  mainForm->CommCtrlForm()->SetPortSetupRunner([&](const PortSettings&) {
    ++setupRuns;
    return std::optional<PortSettings>();
  });
  ShowAndWait(*mainForm);
  if (c.Connected) QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  ASSERT_EQ(port.Connected(), c.Connected);
  QSignalSpy requested(mainForm.get(), &TMainForm::SystemSettingsRequested);

  QTest::mouseClick(mainForm->BBSetpoint, Qt::LeftButton, c.Modifiers);
  // The click returns while the dialog is still open, so the dialog can be looked up among the
  // main window's children and driven from here. With Shift the lookup must give null.
  auto* dialog = mainForm->findChild<TUserSettingsDialog*>();
  EXPECT_EQ(dialog != nullptr, !c.Requested) << "the user's settings open without Shift only";
  if (dialog != nullptr) {
    EXPECT_TRUE(dialog->isVisible());
    // Reached only without Shift. While connected it brings the busy message and no run of the
    // set-up; while closed it brings one run and no message.
    QTest::mouseClick(dialog->PortSetup, Qt::LeftButton);
    dialog->reject();
  }

  EXPECT_EQ(requested.count(), c.Requested ? 1 : 0);
  EXPECT_EQ(core.MaintenanceMode, c.Requested);
  EXPECT_EQ(setupRuns, c.SetupRuns);
  EXPECT_EQ(Shown(prompts), c.Messages);
  EXPECT_EQ(port.Connected(), c.Connected) << "the port stays as it was";
}

// Shift alone decides: Ctrl with Shift counts as the gesture, while Ctrl by itself behaves as a
// plain click.
INSTANTIATE_TEST_SUITE_P(
    Clicks, SetpointButtonTest,
    ::testing::Values(SetpointButtonCase{"ShiftConnected", Qt::ShiftModifier, true, true, 0, {}},
                      SetpointButtonCase{"ShiftClosed", Qt::ShiftModifier, false, true, 0, {}},
                      SetpointButtonCase{"CtrlShiftConnected", Qt::ShiftModifier | Qt::ControlModifier, true, true, 0,
                                         {}},
                      SetpointButtonCase{"PlainConnected", Qt::NoModifier, true, false, 0, {kBusy}},
                      SetpointButtonCase{"PlainClosed", Qt::NoModifier, false, false, 1, {}},
                      SetpointButtonCase{"CtrlConnected", Qt::ControlModifier, true, false, 0, {kBusy}}),
    [](const ::testing::TestParamInfo<SetpointButtonCase>& info) { return std::string(info.param.Name); });

TEST_F(MainAndSettingsTest, TheShiftGestureShowsTheSettingsWindowAsTheWindowSetDoes) {
  QObject::connect(mainForm.get(), &TMainForm::SystemSettingsRequested, sysSetForm.get(),
                   [this] { sysSetForm->show(); });
  // Set after the window was created, since creation loads the defaults over it. The 4.500
  // expected below shows that the showing reads the set as it is now.
  core.Setpoints.ORB_Coef = 4.5f;
  QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  QTest::mouseClick(mainForm->BBSetpoint, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_TRUE(sysSetForm->isVisible());
  EXPECT_FALSE(sysSetForm->isModal());
  EXPECT_EQ(sysSetForm->EBGCoef->text().toStdString(), "4.500");
  EXPECT_TRUE(sysSetForm->SBConnection->isChecked());
}

struct ShortcutCase {
  const char* Name;
  Qt::KeyboardModifiers Modifiers;
  bool Requested;
};

void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.Name; }

class SettingsShortcutTest : public MainAndSettingsTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(SettingsShortcutTest, CtrlShiftSIsTheShiftClickFromTheKeyboard) {
  mainForm->show();
  mainForm->activateWindow();
  // Shortcuts are matched only in the active window, so the key must not be sent before activation
  // is complete.
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainForm.get()));
  QTest::mouseClick(mainForm->BBStart, Qt::LeftButton);
  QSignalSpy requested(mainForm.get(), &TMainForm::SystemSettingsRequested);
  QTest::keyClick(mainForm.get(), Qt::Key_S, GetParam().Modifiers);
  EXPECT_EQ(requested.count(), GetParam().Requested ? 1 : 0);
  EXPECT_EQ(core.MaintenanceMode, GetParam().Requested);
  // The port is connected, so a key that led to the port set-up would leave the busy message here.
  // The other three combinations must do nothing at all.
  EXPECT_TRUE(prompts.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsShortcutTest,
    ::testing::Values(ShortcutCase{"CtrlShiftS", Qt::ControlModifier | Qt::ShiftModifier, true},
                      ShortcutCase{"CtrlS", Qt::ControlModifier, false}, ShortcutCase{"ShiftS", Qt::ShiftModifier, false},
                      ShortcutCase{"PlainS", Qt::NoModifier, false}),
    [](const ::testing::TestParamInfo<ShortcutCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace orb
