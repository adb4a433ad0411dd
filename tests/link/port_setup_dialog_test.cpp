/*
 * Drives the port setup dialog through its own boxes and buttons and checks the settings it gives
 * back. Some tests build the dialog directly, read or change its boxes and look at Result(). The
 * others call the modal Run(), which blocks until it is answered, so a timer queued beforehand
 * edits the dialog and clicks a button from inside its event loop.
 */
#include "link/port_setup_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "port_settings_print.h"
#include "qt_app.h"

namespace orb {
namespace {

class PortSetupDialogTest : public testing::Test {
 protected:
  // Widgets need a QApplication, not just a QCoreApplication, and it must exist before the first
  // dialog is built.
  static void SetUpTestSuite() { test::QtApp<QApplication>(); }
};

// Picks by the visible text, so the tests do not depend on item positions. A missing text gives -1
// and stops this helper before the choice is cleared; the calling test records the failure but
// runs on.
void Choose(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
}

TEST_F(PortSetupDialogTest, ShowsTheSettingsItIsGiven) {
  PortSettings s;
  s.Port = "ttyUSB3";
  s.Baud = BaudRate::br115200;
  s.Data = DataBits::Seven;
  s.Stop = StopBits::OnePointFive;
  s.ParityMode = Parity::Space;
  s.Flow = FlowControl::Software;
  PortSetupDialog dialog(s);
  EXPECT_EQ(dialog.PortBox()->currentText(), "ttyUSB3");
  EXPECT_TRUE(dialog.PortBox()->isEditable());
  EXPECT_EQ(dialog.BaudBox()->currentText(), "115200");
  EXPECT_FALSE(dialog.CustomBaudBox()->isEnabled());
  EXPECT_EQ(dialog.DataBitsBox()->currentText(), "7");
  EXPECT_EQ(dialog.StopBitsBox()->currentText(), "1.5");
  EXPECT_EQ(dialog.ParityBox()->currentText(), "Space");
  EXPECT_EQ(dialog.FlowBox()->currentText(), "Software");
  // With nothing edited, the result must equal the input in full, including the custom rate behind
  // the disabled box.
  EXPECT_EQ(dialog.Result(), s);
}

TEST_F(PortSetupDialogTest, OffersEveryBaudTextOfTheSettingsFile) {
  PortSetupDialog dialog(PortSettings{});
  QStringList texts;
  for (int i = 0; i < dialog.BaudBox()->count(); ++i) texts << dialog.BaudBox()->itemText(i);
  // Comparing whole lists checks the order too, and catches an extra or repeated entry.
  EXPECT_EQ(texts, (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                "56000", "57600", "115200", "128000", "256000", "Custom"}));
}

TEST_F(PortSetupDialogTest, CustomRateIsEditableOnlyForCustom) {
  PortSetupDialog dialog(PortSettings{});
  EXPECT_FALSE(dialog.CustomBaudBox()->isEnabled());
  Choose(dialog.BaudBox(), "Custom");
  EXPECT_TRUE(dialog.CustomBaudBox()->isEnabled());
  // Going back to a listed rate shows that the box follows each change and is not just enabled
  // once.
  Choose(dialog.BaudBox(), "9600");
  EXPECT_FALSE(dialog.CustomBaudBox()->isEnabled());
}

TEST_F(PortSetupDialogTest, ReturnsWhatTheFieldsHold) {
  PortSetupDialog dialog(PortSettings{});
  dialog.PortBox()->setEditText("/dev/ttyACM0");
  Choose(dialog.BaudBox(), "Custom");
  // A spin box clamps to its range, so this also needs 31250 to lie within it.
  dialog.CustomBaudBox()->setValue(31250);
  Choose(dialog.DataBitsBox(), "5");
  Choose(dialog.StopBitsBox(), "2");
  Choose(dialog.ParityBox(), "Mark");
  Choose(dialog.FlowBox(), "Hardware");

  PortSettings expected;
  expected.Port = "/dev/ttyACM0";
  expected.Baud = BaudRate::Custom;
  expected.CustomBaudRate = 31250;
  expected.Data = DataBits::Five;
  expected.Stop = StopBits::Two;
  expected.ParityMode = Parity::Mark;
  expected.Flow = FlowControl::Hardware;
  EXPECT_EQ(dialog.Result(), expected);
}

// Settings that already hold Custom must come through the dialog unchanged, while others are not
// offered it; -1 means the text was not found.
TEST_F(PortSetupDialogTest, CustomFlowIsOfferedOnlyToKeepIt) {
  PortSetupDialog plain(PortSettings{});
  EXPECT_EQ(plain.FlowBox()->findText("Custom"), -1);
  PortSettings s;
  s.Flow = FlowControl::Custom;
  PortSetupDialog custom(s);
  EXPECT_EQ(custom.FlowBox()->currentText(), "Custom");
  EXPECT_EQ(custom.Result().Flow, FlowControl::Custom);
}

// Answers the modal dialog once its event loop runs.
void ClickWhenShown(QDialogButtonBox::StandardButton which, std::function<void(PortSetupDialog&)> edit = {}) {
  // Fires only when events are processed, so this must be called before Run(). The captures are
  // copies because this function has returned by then.
  QTimer::singleShot(0, [which, edit] {
    auto* dialog = qobject_cast<PortSetupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Edits come before the click, which ends the dialog; an empty function means no edits.
    if (edit) edit(*dialog);
    QTest::mouseClick(dialog->Buttons()->button(which), Qt::LeftButton);
  });
}

TEST_F(PortSetupDialogTest, RunGivesTheSettingsAfterOk) {
  ClickWhenShown(QDialogButtonBox::Ok, [](PortSetupDialog& d) { Choose(d.ParityBox(), "Even"); });
  const auto result = PortSetupDialog::Run(PortSettings{}, nullptr);
  ASSERT_TRUE(result.has_value());
  PortSettings expected;
  expected.ParityMode = Parity::Even;
  EXPECT_EQ(*result, expected);
}

TEST_F(PortSetupDialogTest, RunGivesNothingAfterCancel) {
  // Parity is changed first, so this shows that Cancel drops an edit and not merely that an
  // untouched dialog gives nothing.
  ClickWhenShown(QDialogButtonBox::Cancel, [](PortSetupDialog& d) { Choose(d.ParityBox(), "Even"); });
  EXPECT_FALSE(PortSetupDialog::Run(PortSettings{}, nullptr).has_value());
}

}  // namespace
}  // namespace orb
