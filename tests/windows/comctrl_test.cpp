/*
 * Drives the serial console window by clicks, keys and accessible actions and checks what this
 * does to the link, the settings file and the widgets. A real LinkController sits between a fake
 * port and a temporary folder, so text sent through the link reaches the port, and bytes fed to
 * the port come back through the link to the window's logs and lamps. The port dialog is replaced
 * by a runner that records the settings offered to it and returns a prepared answer, while
 * messages are collected by the fake prompts. Lamp states are read from accessible descriptions.
 */
#include "windows/comctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "link/link_controller.h"
#include "link/port_settings.h"
#include "link/port_settings_print.h"
#include "link/qt_app.h"
#include "support/accessible_action.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

QStringList Lines(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  // Splitting an empty text would give a list with one empty string, so an empty memo is mapped to
  // an empty list. The list size is then the number of logged lines.
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

// Clicks where the user would: on the box and its caption, not the empty rest of the row.
void Click(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  // initFrom takes state, font and rectangle from the widget but not its caption. Without the text
  // the click area would not cover the caption.
  option.text = box->text();
  const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, area.center());
}

class CommCtrlFormTest : public testing::Test {
 protected:
  // Runs once before the first fixture is built, because no widget can be constructed without a
  // QApplication.
  static void SetUpTestSuite() { test::QtApp<QApplication>(); }

  void SetUp() override {
    form = std::make_unique<TCommCtrlForm>(link, prompts);
    form->show();
    // The runner reads dialogAnswer when the button is pressed, so a test can still choose the
    // answer after SetUp has run.
    form->SetPortSetupRunner([this](const PortSettings& current) {
      dialogShownWith.push_back(current);
      return dialogAnswer;
    });
  }

  // The order matters: the link is built from the port and the folder above it, and the form,
  // declared after link and prompts, is destroyed before them.
  test::TempFolder folder;
  test::FakeSerialPort port;
  LinkController link{port, folder.Path()};
  test::FakePrompts prompts;
  std::unique_ptr<TCommCtrlForm> form;
  std::vector<PortSettings> dialogShownWith;
  // An empty optional stands for a cancelled dialog and is what a test gets when it sets nothing.
  std::optional<PortSettings> dialogAnswer;
};

PortSettings Chosen() {
  PortSettings s;
  s.Port = "ttyUSB0";
  // Custom goes together with the number below, so a test can check that both the name and the
  // rate reach the file.
  s.Baud = BaudRate::Custom;
  s.CustomBaudRate = 31250;
  s.Data = DataBits::Seven;
  s.Stop = StopBits::Two;
  s.ParityMode = Parity::Odd;
  s.Flow = FlowControl::Hardware;
  return s;
}

TEST_F(CommCtrlFormTest, SetupWhileConnectedShowsOnlyTheMessage) {
  ASSERT_TRUE(link.OpenLink());
  // The answer is prepared although the dialog must not run: if it did, the settings would change
  // and the last expectations would fail.
  dialogAnswer = Chosen();
  QTest::mouseClick(form->BBSetup, Qt::LeftButton);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Kind, "information");
  EXPECT_EQ(prompts.Messages[0].Text, "接続中は変更できません");
  EXPECT_TRUE(dialogShownWith.empty());
  EXPECT_EQ(link.Settings, PortSettings{});
  EXPECT_TRUE(folder.Empty());
}

TEST_F(CommCtrlFormTest, SetupWhileClosedAppliesTheDialogAndStoresIt) {
  dialogAnswer = Chosen();
  QTest::mouseClick(form->BBSetup, Qt::LeftButton);
  ASSERT_EQ(dialogShownWith.size(), 1u);
  EXPECT_EQ(dialogShownWith[0], PortSettings{});
  EXPECT_TRUE(prompts.Messages.empty());
  EXPECT_EQ(link.Settings, Chosen());

  // The keys are read one by one with "?" as fallback, so a key that was not written fails its
  // line. Numbers and names are mixed on purpose: Seven is stored as 7, Odd as the word.
  IniFile file(folder.Path() / "Port0.ini");
  EXPECT_EQ(file.ReadString("ComPortM", "Port", "?"), "ttyUSB0");
  EXPECT_EQ(file.ReadString("ComPortM", "BaudRate", "?"), "Custom");
  EXPECT_EQ(file.ReadString("ComPortM", "CustomBaudRate", "?"), "31250");
  EXPECT_EQ(file.ReadString("ComPortM", "DataBits", "?"), "7");
  EXPECT_EQ(file.ReadString("ComPortM", "StopBits", "?"), "2");
  EXPECT_EQ(file.ReadString("ComPortM", "Parity", "?"), "Odd");
  EXPECT_EQ(file.ReadString("ComPortM", "FlowControl", "?"), "Hardware");
}

TEST_F(CommCtrlFormTest, CancelKeepsTheSettingsButStillStoresThem) {
  // Set in memory only, so finding ttyS3 in Port0.ini proves that the cancelled dialog was still
  // followed by a store.
  link.Settings.Port = "ttyS3";
  dialogAnswer = std::nullopt;
  QTest::mouseClick(form->BBSetup, Qt::LeftButton);
  ASSERT_EQ(dialogShownWith.size(), 1u);
  EXPECT_EQ(link.Settings.Port, "ttyS3");
  EXPECT_EQ(LoadPortSettingsFile(folder.Path() / "Port0.ini", PortSettings{}), link.Settings);
}

TEST_F(CommCtrlFormTest, StoreFailureIsShownWithItsOwnText) {
  test::FakeSerialPort otherPort;
  // The folder does not exist, which makes the store fail. A second link and window are needed
  // since the fixture's link points to a usable folder; the prompts are shared, so the message
  // arrives in the same list.
  LinkController nowhere(otherPort, folder.Path() / "missing-folder");
  TCommCtrlForm other(nowhere, prompts);
  other.SetPortSetupRunner([](const PortSettings&) { return Chosen(); });
  QTest::mouseClick(other.BBSetup, Qt::LeftButton);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Kind, "error");
  EXPECT_EQ(prompts.Messages[0].Text, "Failed to store settings");
}

TEST_F(CommCtrlFormTest, LogsStartOffAndFollowTheirCheckBoxes) {
  ASSERT_TRUE(link.OpenLink());
  EXPECT_FALSE(form->CBSendLog->isChecked());
  EXPECT_FALSE(form->CBReciveLog->isChecked());
  link.SendFrame("abc");
  port.Receive("<abc>60\r\n");
  EXPECT_TRUE(Lines(form->MSend).isEmpty());
  EXPECT_TRUE(Lines(form->MRecive).isEmpty());

  Click(form->CBSendLog);
  Click(form->CBReciveLog);
  EXPECT_TRUE(link.SendLogEnabled);
  EXPECT_TRUE(link.ReceiveLogEnabled);
  link.SendFrame("RD,M01,M02,M05,M11,M12,");
  // The two hex digits bring the byte sum of the frame, brackets included, to a multiple of 0x100.
  // The bytes of <abc> add up to 0x1A0, and A0 + 60 = 0x100, so 60 is right and 61 is reported as
  // an error. For the sent frame the sum is 0x586, which gives 7A.
  port.Receive("<abc>60\r\n<abc>61\r\n");
  EXPECT_EQ(Lines(form->MSend), QStringList{"<RD,M01,M02,M05,M11,M12,>7A"});
  EXPECT_EQ(Lines(form->MRecive), (QStringList{"<abc>", "SumCheck Error! : <abc>"}));

  Click(form->CBSendLog);
  Click(form->CBReciveLog);
  EXPECT_FALSE(link.SendLogEnabled);
  EXPECT_FALSE(link.ReceiveLogEnabled);
  link.SendFrame("abc");
  port.Receive("<abc>60\r\n");
  // Switching a log off keeps what it already shows, so the counts stay at the one and two lines
  // from before.
  EXPECT_EQ(Lines(form->MSend).size(), 1);
  EXPECT_EQ(Lines(form->MRecive).size(), 2);
}

// Each log box through its accessible action, as a screen reader toggles it: the log follows as
// it does for a click, and only that box's log.
TEST_F(CommCtrlFormTest, LogBoxesWorkThroughTheirAccessibleAction) {
  struct Case {
    const char* Name;
    QCheckBox* TCommCtrlForm::*Box;
    bool LinkController::*Log;
    bool LinkController::*Other;
  };
  const Case cases[] = {
      {"send", &TCommCtrlForm::CBSendLog, &LinkController::SendLogEnabled, &LinkController::ReceiveLogEnabled},
      {"receive", &TCommCtrlForm::CBReciveLog, &LinkController::ReceiveLogEnabled, &LinkController::SendLogEnabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QCheckBox* box = (*form).*c.Box;
    ASSERT_FALSE(box->isChecked());
    ASSERT_EQ(test::DoAccessibleAction(box), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(link.*c.Log);
    EXPECT_FALSE(link.*c.Other);
    // The second toggle also prepares the next round, which expects this log to be off while it
    // switches the other one on.
    ASSERT_EQ(test::DoAccessibleAction(box), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(link.*c.Log);
  }
}

TEST_F(CommCtrlFormTest, MemosAreReadOnlyAndKeepTheirLastLines) {
  EXPECT_TRUE(form->MSend->isReadOnly());
  EXPECT_TRUE(form->MRecive->isReadOnly());
  // Qt removes blocks from the start of the text once this count is exceeded, so checking the
  // limit is enough.
  EXPECT_EQ(form->MSend->maximumBlockCount(), TCommCtrlForm::kMaxLogLines);
  EXPECT_EQ(form->MRecive->maximumBlockCount(), TCommCtrlForm::kMaxLogLines);
}

TEST_F(CommCtrlFormTest, CloseButtonHidesTheWindowAndLeavesTheLink) {
  ASSERT_TRUE(link.OpenLink());
  ASSERT_TRUE(form->isVisible());
  QTest::mouseClick(form->BBClose, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(link.Connected());
}

TEST_F(CommCtrlFormTest, ConnectionLampFollowsThePort) {
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "off");
  ASSERT_TRUE(link.OpenLink());
  form->RefreshLamps();
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "on");
  // The test does not close the link here; the lamp has to go off because of the port alone.
  port.Lose();
  form->RefreshLamps();
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "off");
}

TEST_F(CommCtrlFormTest, ActivityLampsLightOnTraffic) {
  EXPECT_EQ(form->ComLedTxD->accessibleDescription(), "off");
  EXPECT_EQ(form->ComLedRxD->accessibleDescription(), "off");
  link.SendFrame("abc");  // closed: nothing goes out
  EXPECT_EQ(form->ComLedTxD->accessibleDescription(), "off");
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("abc");
  EXPECT_EQ(form->ComLedTxD->accessibleDescription(), "on");
  EXPECT_EQ(form->ComLedRxD->accessibleDescription(), "off");
  // Half a frame is enough: the lamp reacts to arriving bytes, not to a complete message.
  port.Receive("<a");
  EXPECT_EQ(form->ComLedRxD->accessibleDescription(), "on");
}

// A hidden console does no drawing work for the traffic it would show, and catches up when shown.
TEST_F(CommCtrlFormTest, HiddenLampsStayIdleAndCatchUpWhenShown) {
  form->hide();
  // A copy taken before any traffic. An unchanged palette later shows that the lamp was not
  // restyled in between.
  const QPalette before = form->ComLedTxD->palette();
  ASSERT_TRUE(link.OpenLink());
  for (int i = 0; i < 20; ++i) link.SendFrame("RD,M01,");
  port.Receive("<AD,M01=1,>");
  form->RefreshLamps();
  EXPECT_EQ(form->ComLedTxD->accessibleDescription(), "off");
  EXPECT_EQ(form->ComLedTxD->palette(), before);
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "off") << "not restyled while hidden";

  form->show();
  // No refresh is called after show(), so showing the window must update this lamp itself. Past
  // traffic is not made up for, and TxD stays off.
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "on") << "the connection lamp tells the truth on show";
  EXPECT_EQ(form->ComLedTxD->accessibleDescription(), "off");
  port.Lose();
  form->RefreshLamps();
  EXPECT_EQ(form->ComLed2->accessibleDescription(), "off");
}

TEST_F(CommCtrlFormTest, ControlsCarryTheirNamesAndCaptions) {
  const std::vector<std::pair<const char*, QWidget*>> named{
      {"PTop", form->PTop},       {"ComLed2", form->ComLed2},     {"ComLedTxD", form->ComLedTxD},
      {"ComLedRxD", form->ComLedRxD}, {"BBSetup", form->BBSetup}, {"PSend", form->PSend},
      {"CBSendLog", form->CBSendLog}, {"MSend", form->MSend},     {"Splitter1", form->Splitter1},
      {"PRecive", form->PRecive}, {"CBReciveLog", form->CBReciveLog}, {"MRecive", form->MRecive},
      {"PConsole", form->PConsole}, {"BBClose", form->BBClose}};
  for (const auto& [name, widget] : named) {
    // findChild looks up the object name, while the next check is for the separate name a screen
    // reader speaks.
    EXPECT_EQ(form->findChild<QWidget*>(QString::fromLatin1(name)), widget) << name;
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
  }
  EXPECT_EQ(form->ComLed2->text(), "Connection");
  EXPECT_EQ(form->ComLedTxD->text(), "TxD");
  EXPECT_EQ(form->ComLedRxD->text(), "RxD");
  EXPECT_EQ(form->BBSetup->text(), "Com Setup..");
  EXPECT_EQ(form->CBSendLog->text(), "送信ログ");
  EXPECT_EQ(form->CBReciveLog->text(), "受信ログ");
  EXPECT_EQ(form->Splitter1->orientation(), Qt::Vertical);
  // In a vertical splitter index 0 is the upper pane, so the send log lies above the receive log.
  EXPECT_EQ(form->Splitter1->indexOf(form->PSend), 0);
  EXPECT_EQ(form->Splitter1->indexOf(form->PRecive), 1);
}

TEST_F(CommCtrlFormTest, SetupButtonWorksFromTheKeyboard) {
  form->BBSetup->setFocus();
  dialogAnswer = Chosen();
  QTest::keyClick(form->BBSetup, Qt::Key_Space);
  EXPECT_EQ(dialogShownWith.size(), 1u);
  EXPECT_EQ(link.Settings, Chosen());
}

TEST_F(CommCtrlFormTest, LinkOutlivesTheConsole) {
  ASSERT_TRUE(link.OpenLink());
  form->CBSendLog->setChecked(true);
  form->CBReciveLog->setChecked(true);
  // The window must switch its logs off as it goes. The traffic below would otherwise be logged to
  // memos that no longer exist, yet the frame still has to reach the port.
  form.reset();
  EXPECT_FALSE(link.SendLogEnabled);
  EXPECT_FALSE(link.ReceiveLogEnabled);
  link.SendFrame("abc");
  port.Receive("<abc>60\r\n");
  EXPECT_EQ(port.Written.size(), 1u);
}

}  // namespace
}  // namespace orb
