// "設定" off screen: fields filled from the file, edited by keyboard and accessible actions, OK
// that writes, refusals shown beside their fields with nothing written, the connection test's
// result in the accessibility tree.
#include "windows/user_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "common/inifile.h"
#include "support/accessible_action.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Handed to every dialog as the computer's name. The first test looks for it in the placeholder of
// the PublishStation field.
constexpr const char* kHost = "station-pc";
// Most tests start from this text. It has no CA file, password file or TLS entry, so those fields
// must come up empty or unchecked. The leading remark and the CRLF line ends let a test see
// whether saving disturbs what the dialog does not edit.
constexpr const char* kFile =
    "; kept\r\n[Report]\r\nStation=Roof-East\r\n[HeatStress]\r\nIndex=indoor\r\nSound=0\r\n[Record]\r\nSecRec=1\r\n"
    "[Signboard]\r\nTitle=Hall 2\r\n[Publish]\r\nHost=127.0.0.1\r\nPort=1884\r\nUser=station-07\r\nStation=hall-2\r\n";

// Asks the accessibility tree rather than the widget, so a check sees what a screen reader is
// given. A widget with no interface yields a marker text, which shows up in the failure message
// instead of crashing on a null pointer.
std::string Accessible(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node == nullptr ? std::string("<no accessible interface>") : node->text(kind).toStdString();
}

// The text of the label that the accessibility tree says labels the widget.
std::string LabelOf(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  if (node == nullptr) return "<no accessible interface>";
  // Each entry pairs a related interface with its relation. The first one that is not null wins,
  // and the marker below is returned when there is none.
  for (const auto& [other, relation] : node->relations(QAccessible::Label)) {
    if (other != nullptr) return other->text(QAccessible::Name).toStdString();
  }
  return "<no label>";
}

// Each test runs in a fresh fixture and so in its own folder. The folder is a fixture member and
// the dialog a local of the test body, so the dialog is destroyed before its folder.
class UserSettingsDialogTest : public ::testing::Test {
 protected:
  std::filesystem::path Ini() const { return folder.Path() / "BaseSetpoint.ini"; }
  // Hooks often capture locals of the test by reference, so those locals must be declared before
  // the dialog and outlive it. Without an argument the hooks are empty.
  std::unique_ptr<TUserSettingsDialog> Make(UserSettingsDialogHooks hooks = {}) {
    auto dialog = std::make_unique<TUserSettingsDialog>(Ini(), kHost, std::move(hooks));
    dialog->show();
    // Focus and visibility checks need a window that is really on screen. This is EXPECT because
    // ASSERT returns without a value and would not compile in a function that returns the dialog.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  test::TempFolder folder;
};

TEST_F(UserSettingsDialogTest, FieldsAreFilledFromTheFileAndEachCarriesItsLabelAndValueForAScreenReader) {
  folder.Write("BaseSetpoint.ini", kFile);
  auto dialog = Make();
  struct Field {
    QWidget* Widget;
    const char* Name;
    const char* Value;
  };
  // The expected values are what the user reads, not the file's words: Index=indoor, for instance,
  // appears as the combo box's indoor entry.
  const Field fields[] = {
      {dialog->Station, "観測点名", "Roof-East"},
      {dialog->HeatIndex, "暑さ指数の基準", "WBGT(内)"},
      {dialog->SignboardTitle, "大型表示の表題", "Hall 2"},
      {dialog->PublishHost, "ブローカーのホスト", "127.0.0.1"},
      {dialog->PublishPort, "ブローカーのポート", "1884"},
      {dialog->PublishCaFile, "CA ファイル", ""},
      {dialog->PublishUser, "ユーザー", "station-07"},
      {dialog->PublishPasswordFile, "パスワードファイル", ""},
      {dialog->PublishStation, "局名 (トピック)", "hall-2"},
  };
  for (const Field& f : fields) {
    if (f.Widget == dialog->HeatIndex) {
      // On Linux a combo box's accessible name is its text; its label comes by the label relation.
      EXPECT_EQ(f.Widget->accessibleName().toStdString(), f.Name);
      EXPECT_NE(LabelOf(f.Widget).find(f.Name), std::string::npos) << LabelOf(f.Widget);
    } else {
      EXPECT_EQ(Accessible(f.Widget, QAccessible::Name), f.Name);
    }
    EXPECT_EQ(Accessible(f.Widget, QAccessible::Value), f.Value) << f.Name;
    // A focus policy is a set of bits, so only the Tab bit is compared. StrongFocus is 11, and 11
    // & 1 gives 1, so it passes; ClickFocus is 2 and would fail.
    EXPECT_EQ(f.Widget->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << f.Name;
  }
  EXPECT_FALSE(dialog->Sound->isChecked());
  EXPECT_TRUE(dialog->SecRec->isChecked());
  EXPECT_FALSE(dialog->PublishTls->isChecked());
  // The list's type is spelled out because check boxes and push buttons are different pointer
  // types, from which no common type would be deduced.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{dialog->Sound, dialog->SecRec, dialog->PublishTls,
                                                                     dialog->ToneTest, dialog->BrokerTest,
                                                                     dialog->PortSetup}) {
    EXPECT_FALSE(Accessible(b, QAccessible::Name).empty()) << b->objectName().toStdString();
  }
  // The placeholders say what an empty field means.
  EXPECT_NE(dialog->PublishStation->placeholderText().toStdString().find(kHost), std::string::npos);
  EXPECT_EQ(dialog->NewPassword->echoMode(), QLineEdit::Password);
}

TEST_F(UserSettingsDialogTest, EditedByKeyboardAndAccessibleActionsOkWritesTheFile) {
  folder.Write("BaseSetpoint.ini", kFile);
  auto dialog = Make();
  // The label's mnemonic reaches its field; typing replaces the selected text.
  QTest::keyClick(dialog.get(), Qt::Key_N, Qt::AltModifier);
  // ASSERT rather than EXPECT: the steps that follow make sense only if the mnemonic moved the
  // focus here.
  ASSERT_EQ(QApplication::focusWidget(), dialog->Station);
  dialog->Station->selectAll();
  QTest::keyClicks(dialog->Station, "Roof-West");
  QTest::keyClick(dialog.get(), Qt::Key_I, Qt::AltModifier);
  ASSERT_EQ(QApplication::focusWidget(), dialog->HeatIndex);
  // One step up goes from the file's "indoor" to the entry saved as "outdoor", so the check below
  // also depends on the order of the entries.
  QTest::keyClick(dialog->HeatIndex, Qt::Key_Up);
  // The returned action name proves the box was toggled through the accessibility interface,
  // taking Sound from 0 to 1.
  ASSERT_EQ(test::DoAccessibleAction(dialog->Sound), QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(dialog->Sound->isChecked());
  // Enter is OK.
  QTest::keyClick(dialog->Station, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->result() == QDialog::Accepted; }, 5000));
  // A new IniFile reads the values back from disk, so the checks do not rely on anything the
  // dialog holds in memory.
  const IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Report", "Station", ""), "Roof-West");
  EXPECT_EQ(ini.ReadString("HeatStress", "Index", ""), "outdoor");
  EXPECT_EQ(ini.ReadString("HeatStress", "Sound", ""), "1");
  // rfind with position 0 can match only at the very start, so this is a "starts with" test: the
  // remark and its CRLF must survive the save.
  EXPECT_EQ(folder.Read("BaseSetpoint.ini").rfind("; kept\r\n", 0), 0u);
}

TEST_F(UserSettingsDialogTest, ARefusedValueShowsItsReasonBesideTheFieldAndNothingIsWritten) {
  folder.Write("BaseSetpoint.ini", kFile);
  auto dialog = Make();
  // 70000 is above 65535, the highest port number.
  dialog->PublishPort->setText("70000");
  dialog->Station->setText("Roof-West");  // a good change that must not be written either
  QPushButton* ok = dialog->Buttons->button(QDialogButtonBox::Ok);
  ASSERT_FALSE(test::DoAccessibleAction(ok).isEmpty());
  QLabel* reason = dialog->ReasonLabel(UserSettingsField::PublishPort);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reason->isVisible(); }, 5000));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(Accessible(reason, QAccessible::Name).find("1 から 65535"), std::string::npos)
      << Accessible(reason, QAccessible::Name);
  // The reason is also the field's own accessible description, so a screen reader can give it when
  // the focus lands on the field.
  EXPECT_NE(Accessible(dialog->PublishPort, QAccessible::Description).find("65535"), std::string::npos);
  EXPECT_NE(Accessible(dialog->Problem, QAccessible::Name).find("保存していません"), std::string::npos);
  EXPECT_EQ(QApplication::focusWidget(), dialog->PublishPort) << "the keyboard is where the reason is";
  EXPECT_FALSE(dialog->ReasonLabel(UserSettingsField::Station)->isVisible());
  // Comparing the whole text shows that the good Station value was held back too: one refused
  // field stops the entire save.
  EXPECT_EQ(folder.Read("BaseSetpoint.ini"), kFile);
  // Put right, the same OK saves and the reasons go.
  dialog->PublishPort->setText("1885");
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(reason->isVisible());
  EXPECT_EQ(IniFile(Ini()).ReadString("Publish", "Port", ""), "1885");
}

TEST_F(UserSettingsDialogTest, TheConnectionTestRunsOffTheWindowsThreadWithTheFieldsAsTheyStand) {
  folder.Write("BaseSetpoint.ini", kFile);
  std::atomic<bool> release{false};
  // Starts as true, so the check below fails if the hook never runs as well as if it runs on the
  // window's thread.
  std::atomic<bool> onWindowThread{true};
  // These two need no atomics: the hook fills them before it returns, and the test reads them only
  // after the button is enabled again.
  PublishSettings tried;
  std::optional<std::string> triedPassword;
  const std::thread::id windowThread = std::this_thread::get_id();
  UserSettingsDialogHooks hooks;
  // Stands in for the broker. It notes its thread and arguments, then holds the test open until
  // release is set, which gives the window time to be examined meanwhile.
  hooks.TestBroker = [&](const PublishSettings& s, const std::optional<std::string>& password) {
    onWindowThread = std::this_thread::get_id() == windowThread;
    tried = s;
    triedPassword = password;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return BrokerCheckResult{BrokerCheckResult::Outcome::Refused,
                             "ブローカーが接続を断りました (127.0.0.1:1886): ユーザー名かパスワードが違います"};
  };
  auto dialog = Make(std::move(hooks));
  dialog->PublishPort->setText("1886");
  dialog->NewPassword->setText("typed-secret");
  ASSERT_EQ(test::DoAccessibleAction(dialog->BrokerTest), QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->BrokerTestRunning(); }, 5000));
  // The window answers while the test waits for the broker.
  EXPECT_NE(Accessible(dialog->BrokerResult, QAccessible::Name).find("接続しています"), std::string::npos);
  EXPECT_FALSE(dialog->BrokerTest->isEnabled());
  dialog->Station->setText("typed meanwhile");
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->BrokerTest->isEnabled(); }, 5000));
  EXPECT_FALSE(onWindowThread);
  // 1886 is the typed port, not the file's 1884, so the test used the fields. The user name was
  // left alone and still comes from the file.
  EXPECT_EQ(tried.Port, 1886);
  EXPECT_EQ(tried.User, "station-07");
  // An optional without a value never equals a string, so this also proves that a password was
  // passed at all.
  EXPECT_EQ(triedPassword, "typed-secret");
  EXPECT_NE(Accessible(dialog->BrokerResult, QAccessible::Name).find("ユーザー名かパスワードが違います"),
            std::string::npos);
  EXPECT_EQ(folder.Read("BaseSetpoint.ini"), kFile) << "a test saves nothing";
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "mqtt-password.txt"));
  // A value the program would refuse is said rather than tried.
  dialog->PublishPort->setText("0");
  // Port 0 lies below the lowest allowed value, 1. The message is checked straight after the click
  // without waiting, so the refusal must come before click() returns.
  dialog->BrokerTest->click();
  EXPECT_NE(Accessible(dialog->BrokerResult, QAccessible::Name).find("試せません"), std::string::npos);
}

// The result of a test is several lines of words; the window grows for them instead of cutting
// them off.
TEST_F(UserSettingsDialogTest, ALongResultIsShownWholeNotCutOff) {
  folder.Write("BaseSetpoint.ini", kFile);
  UserSettingsDialogHooks hooks;
  hooks.TestBroker = [](const PublishSettings&, const std::optional<std::string>&) {
    return BrokerCheckResult{BrokerCheckResult::Outcome::Unreachable,
                             "ブローカーに届きません (broker.example.lan:1883): ホスト名が見つかりません "
                             "(Lookup error: the host name is not known to the name service of this computer, "
                             "check the name and the network settings)"};
  };
  auto dialog = Make(std::move(hooks));
  dialog->BrokerTest->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->BrokerTest->isEnabled(); }, 5000));
  // Lets the event loop run a little longer, so that resizing caused by the new text is finished
  // before heights are measured.
  QTest::qWait(50);
  QLabel* result = dialog->BrokerResult;
  ASSERT_TRUE(result->isVisible());
  // heightForWidth is the height the wrapped text needs at the label's present width. If it needs
  // 80 pixels and the label has 64, the last lines are hidden and the check fails.
  EXPECT_GE(result->height(), result->heightForWidth(result->width())) << "the result's last lines are cut off"
      << " dialog " << dialog->height() << " hfw " << dialog->layout()->totalHeightForWidth(dialog->width()) << " hint "
      << dialog->sizeHint().height() << " w " << result->width();
  EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height());
}

// "参照..." beside the two path fields: a file in the data folder is written relative to it, as the
// settings file takes it; one elsewhere keeps its whole path; nothing chosen keeps the field.
TEST_F(UserSettingsDialogTest, TheFileChoosersFillThePathFields) {
  folder.Write("BaseSetpoint.ini", kFile);
  QString answer;
  QString startedIn;
  UserSettingsDialogHooks hooks;
  // Replaces the file window. It reads answer anew at each call, so the test sets answer before
  // each press, and it records the folder it was told to start in.
  hooks.ChooseFile = [&](const QString&, const QString& start) {
    startedIn = start;
    return answer;
  };
  auto dialog = Make(std::move(hooks));
  const QString dataFolder = QDir(folder.Path()).path();
  EXPECT_EQ(Accessible(dialog->ChooseCaFile, QAccessible::Name), "CA ファイルを選ぶ");
  EXPECT_EQ(Accessible(dialog->ChoosePasswordFile, QAccessible::Name), "パスワードファイルを選ぶ");

  // The file is never created; only the path matters. Taken relative to the data folder it becomes
  // certs/site-ca.pem.
  answer = dataFolder + "/certs/site-ca.pem";
  ASSERT_EQ(test::DoAccessibleAction(dialog->ChooseCaFile), QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !startedIn.isEmpty(); }, 5000)) << "the press reached no chooser";
  EXPECT_EQ(startedIn, dataFolder) << "an empty field starts in the data folder";
  // Separators are normalised before comparing, so the check holds whether the field shows slashes
  // or backslashes.
  EXPECT_EQ(QDir::fromNativeSeparators(dialog->PublishCaFile->text()), QString("certs/site-ca.pem"));

  // Beside the data folder, not in it: an absolute path on either system.
  const QString elsewhere = QDir::cleanPath(dataFolder + "/../office");
  answer = elsewhere + "/office-password.txt";
  dialog->ChoosePasswordFile->click();
  EXPECT_EQ(QDir::fromNativeSeparators(dialog->PublishPasswordFile->text()), answer);

  // An empty answer is how the hook reports that the user chose nothing.
  answer.clear();
  dialog->ChoosePasswordFile->click();
  EXPECT_EQ(startedIn, elsewhere) << "a filled field starts in its own folder";
  EXPECT_EQ(QDir::fromNativeSeparators(dialog->PublishPasswordFile->text()), elsewhere + "/office-password.txt")
      << "nothing chosen keeps the field";
}

#ifdef ORB_NO_MQTT_CLIENT
// No TestBroker hook is given here, so the message has to come from the dialog's own connection
// test.
TEST_F(UserSettingsDialogTest, ABuildWithoutMqttSaysPlainlyThatItCannotTest) {
  folder.Write("BaseSetpoint.ini", kFile);
  auto dialog = Make();
  dialog->BrokerTest->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->BrokerTest->isEnabled(); }, 5000));
  const std::string said = Accessible(dialog->BrokerResult, QAccessible::Name);
  EXPECT_NE(said.find("MQTT 送信なしで作られています"), std::string::npos) << said;
}
#endif

// No settings file is written first, so this also shows the dialog opening without one.
TEST_F(UserSettingsDialogTest, TheToneTestAndThePortButtonGoThroughWhoeverOpenedTheDialog) {
  int tones = 0;
  int setups = 0;
  bool busy = true;
  UserSettingsDialogHooks hooks;
  // An empty string means the tone was played; other text is the reason it was not. The first call
  // succeeds and the second fails, so both results are seen in one dialog.
  hooks.PlayTone = [&] {
    ++tones;
    return tones == 1 ? std::string() : std::string("スピーカーを使えません");
  };
  // Setting busy to false in the hook acts as if the port were released during its setup.
  hooks.PortSetup = [&] {
    ++setups;
    busy = false;
  };
  hooks.PortBusy = [&] { return busy; };
  auto dialog = Make(std::move(hooks));
  EXPECT_TRUE(dialog->PortNote->isVisible());
  EXPECT_NE(Accessible(dialog->PortNote, QAccessible::Name).find("接続中は変更できません"), std::string::npos);
  dialog->ToneTest->click();
  EXPECT_EQ(Accessible(dialog->ToneResult, QAccessible::Name), "警報音を1回鳴らしました");
  dialog->ToneTest->click();
  EXPECT_NE(Accessible(dialog->ToneResult, QAccessible::Name).find("スピーカーを使えません"), std::string::npos);
  EXPECT_EQ(tones, 2);
  dialog->PortSetup->click();
  EXPECT_EQ(setups, 1);
  // PortBusy has to be asked again once PortSetup returns. The note was visible at the start, and
  // it is gone here without any waiting.
  EXPECT_FALSE(dialog->PortNote->isVisible()) << "the note follows the port";
}

}  // namespace
}  // namespace orb
