/*
 * Checks that serial port settings pass through the set-up dialog without loss: a PortSettings
 * value goes in by the constructor, the boxes are read or changed, and Result() gives a value to
 * compare as a whole. Run() does the same in a modal loop, so its tests queue the answering click
 * before they call it. Outside Windows a second fixture builds a small device tree in a temporary
 * folder and hands its by-id folder to the dialog, which keeps those names independent of the
 * adapters on the machine.
 */
#include "windows/port_setup_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "link/port_settings_print.h"
#include "link/qt_app.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

class PortSetupDialogTest : public testing::Test {
 protected:
  // Widgets need a QApplication before they are built. This runs once before a suite's first test,
  // and StablePortChoiceTest inherits it.
  static void SetUpTestSuite() { test::QtApp<QApplication>(); }
};

// Stops before selecting when the text is not offered, since index -1 would clear the box. The
// assertion leaves only this function; the calling test goes on, marked as failed.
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
  // The comparison covers the whole struct, so the custom rate, whose box is disabled here, has to
  // come back as well.
  EXPECT_EQ(dialog.Result(), s);
}

TEST_F(PortSetupDialogTest, OffersEveryBaudTextOfTheSettingsFile) {
  PortSetupDialog dialog(PortSettings{});
  QStringList texts;
  // Collected in box order, so the comparison below checks the sequence and the place of "Custom"
  // at the end as well as the texts.
  for (int i = 0; i < dialog.BaudBox()->count(); ++i) texts << dialog.BaudBox()->itemText(i);
  EXPECT_EQ(texts, (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                "56000", "57600", "115200", "128000", "256000", "Custom"}));
}

TEST_F(PortSetupDialogTest, CustomRateIsEditableOnlyForCustom) {
  PortSetupDialog dialog(PortSettings{});
  EXPECT_FALSE(dialog.CustomBaudBox()->isEnabled());
  Choose(dialog.BaudBox(), "Custom");
  EXPECT_TRUE(dialog.CustomBaudBox()->isEnabled());
  Choose(dialog.BaudBox(), "9600");
  EXPECT_FALSE(dialog.CustomBaudBox()->isEnabled());
}

TEST_F(PortSetupDialogTest, ReturnsWhatTheFieldsHold) {
  PortSetupDialog dialog(PortSettings{});
  dialog.PortBox()->setEditText("/dev/ttyACM0");
  Choose(dialog.BaudBox(), "Custom");
  // 31250 is not in the list of rates, so it can only come back as Baud Custom together with
  // CustomBaudRate.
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

// The entry depends on the settings given: findText answers -1 for default settings, while
// settings that already hold Custom show it and get it back.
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
  // A zero timer fires only when an event loop runs, which here is the one inside Run(). By then
  // this function has returned, so the lambda holds copies of its arguments.
  QTimer::singleShot(0, [which, edit] {
    auto* dialog = qobject_cast<PortSetupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The edit comes before the click, because the click ends the dialog.
    if (edit) edit(*dialog);
    QTest::mouseClick(dialog->Buttons()->button(which), Qt::LeftButton);
  });
}

TEST_F(PortSetupDialogTest, RunGivesTheSettingsAfterOk) {
  // Queued first, because Run() does not return until the dialog is answered.
  ClickWhenShown(QDialogButtonBox::Ok, [](PortSetupDialog& d) { Choose(d.ParityBox(), "Even"); });
  const auto result = PortSetupDialog::Run(PortSettings{}, nullptr);
  ASSERT_TRUE(result.has_value());
  PortSettings expected;
  expected.ParityMode = Parity::Even;
  EXPECT_EQ(*result, expected);
}

TEST_F(PortSetupDialogTest, RunGivesNothingAfterCancel) {
  // The parity is changed before Cancel, so the empty result shows a real change being dropped.
  ClickWhenShown(QDialogButtonBox::Cancel, [](PortSetupDialog& d) { Choose(d.ParityBox(), "Even"); });
  EXPECT_FALSE(PortSetupDialog::Run(PortSettings{}, nullptr).has_value());
}

// By-id names exist on Linux only (Windows keeps a COM number per adapter instead).
#ifndef _WIN32
// A small /dev of our own: two adapters with by-id links made the way the system makes them.
class StablePortChoiceTest : public PortSetupDialogTest {
 protected:
  // Creating by-id also creates dev above it, where the two device files go. The links are
  // relative to their own folder: from dev/serial/by-id, ../../ttyUSB0 leads to dev/ttyUSB0.
  void SetUp() override {
    std::filesystem::create_directories(byId);
    folder.Write("dev/ttyUSB0", "");
    folder.Write("dev/ttyACM1", "");
    std::filesystem::create_symlink("../../ttyUSB0", byId / "usb-Zeta_Bridge_77-if00-port0");
    std::filesystem::create_symlink("../../ttyACM1", byId / "usb-Acme_Serial_1234-if00");
  }

  // Only joins the path and does not look at the disk, so it can also name an adapter that is
  // absent.
  QString PathOf(const char* name) const { return QString::fromStdString((byId / name).string()); }
  QString Acme() const { return PathOf("usb-Acme_Serial_1234-if00"); }
  QString Zeta() const { return PathOf("usb-Zeta_Bridge_77-if00-port0"); }

  test::TempFolder folder;
  // Has to stay below folder: members are initialised in the order of declaration, and this one
  // uses folder.Path().
  std::filesystem::path byId = folder.Path() / "dev" / "serial" / "by-id";
};

const QString kArrow = QStringLiteral(" \u2192 ");

// The names a screen reader finds anywhere below the widget.
void CollectAccessibleNames(QAccessibleInterface* iface, QStringList& names, int depth = 0) {
  // The widget itself is depth 0, so at most five levels are read. A null child is passed over.
  if (!iface || depth > 4) return;
  names << iface->text(QAccessible::Name);
  for (int i = 0; i < iface->childCount(); ++i) CollectAccessibleNames(iface->child(i), names, depth + 1);
}

TEST_F(StablePortChoiceTest, OffersEachByIdNameWithTheDeviceItLeadsTo) {
  PortSetupDialog dialog(PortSettings{}, nullptr, byId);
  QComboBox* box = dialog.PortBox();
  const int acme = box->findText(Acme() + kArrow + "ttyACM1");
  const int zeta = box->findText(Zeta() + kArrow + "ttyUSB0");
  ASSERT_GE(acme, 0);
  ASSERT_GE(zeta, 0);
  // Zeta's link was created first, so Acme standing directly before it comes from sorting and not
  // from the order of creation.
  EXPECT_EQ(zeta, acme + 1) << "sorted by path";
  // The item's text carries the arrow and the device; its data is the bare path, the form that
  // Result() gives back.
  EXPECT_EQ(box->itemData(acme).toString(), Acme());
  EXPECT_EQ(box->itemData(zeta).toString(), Zeta());
  // The design port stays offered as before.
  EXPECT_EQ(box->currentText(), "COM7");
}

TEST_F(StablePortChoiceTest, ChosenByIdItemGivesItsFullPath) {
  PortSetupDialog dialog(PortSettings{}, nullptr, byId);
  Choose(dialog.PortBox(), Zeta() + kArrow + "ttyUSB0");
  EXPECT_EQ(dialog.Result().Port, Zeta().toStdString());
}

TEST_F(StablePortChoiceTest, StoredByIdNameIsShownSelectedAndReturnedUnchanged) {
  PortSettings s;
  s.Port = Acme().toStdString();
  s.Baud = BaudRate::br38400;
  PortSetupDialog dialog(s, nullptr, byId);
  EXPECT_EQ(dialog.PortBox()->currentText(), Acme() + kArrow + "ttyACM1");
  // findText matches the whole text by default, so -1 means that the stored path was not added a
  // second time without its device.
  EXPECT_EQ(dialog.PortBox()->findText(Acme()), -1) << "offered once, with its device";
  EXPECT_EQ(dialog.Result(), s);
}

TEST_F(StablePortChoiceTest, StoredByIdNameOfAnAbsentAdapterIsKeptAsItIs) {
  PortSettings s;
  s.Port = PathOf("usb-Gone_Adapter_9-if00-port0").toStdString();
  PortSetupDialog dialog(s, nullptr, byId);
  // No link of this name exists, so there is no device to show and the text is the stored path
  // alone.
  EXPECT_EQ(dialog.PortBox()->currentText(), QString::fromStdString(s.Port));
  EXPECT_EQ(dialog.Result(), s);
}

TEST_F(StablePortChoiceTest, TypedTextReplacesAChosenByIdName) {
  PortSetupDialog dialog(PortSettings{}, nullptr, byId);
  Choose(dialog.PortBox(), Zeta() + kArrow + "ttyUSB0");
  // setEditText leaves the current index where it was, on Zeta. The result must therefore follow
  // the text and not the data of the item still selected.
  dialog.PortBox()->setEditText("/dev/ttyS5");
  EXPECT_EQ(dialog.Result().Port, "/dev/ttyS5");

  // Typed and entered: the box keeps it as an item of its own, and it is still what was typed.
  dialog.PortBox()->lineEdit()->clear();
  // The spaces around the name are dropped: " ttyS6 " comes back as "ttyS6".
  QTest::keyClicks(dialog.PortBox()->lineEdit(), " ttyS6 ");
  QTest::keyClick(dialog.PortBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog.Result().Port, "ttyS6");
}

TEST_F(StablePortChoiceTest, ByIdItemsAreReadableToAssistiveTechnology) {
  PortSetupDialog dialog(PortSettings{}, nullptr, byId);
  dialog.show();
  QStringList names;
  CollectAccessibleNames(QAccessible::queryAccessibleInterface(dialog.PortBox()), names);
  // The spoken name says ", device " where the visible text has the arrow.
  EXPECT_TRUE(names.contains(Acme() + ", device ttyACM1")) << names.join(" | ").toStdString();
  EXPECT_TRUE(names.contains(Zeta() + ", device ttyUSB0")) << names.join(" | ").toStdString();
}

TEST_F(StablePortChoiceTest, RunReturnsAByIdNameChosenByKeyboard) {
  const QString zeta = Zeta();
  ClickWhenShown(QDialogButtonBox::Ok, [zeta](PortSetupDialog& d) {
    // From the stored Acme name, the next item down is the Zeta name.
    d.PortBox()->setFocus();
    // Relies on the sorted order and on the stored Acme name being selected when the dialog opens.
    QTest::keyClick(d.PortBox(), Qt::Key_Down);
    EXPECT_EQ(d.PortBox()->currentData().toString(), zeta);
  });
  PortSettings s;
  s.Port = Acme().toStdString();
  const auto result = PortSetupDialog::Run(s, nullptr, byId);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Port, Zeta().toStdString());
}

#endif

TEST_F(PortSetupDialogTest, MissingByIdFolderOffersWhatItDidBefore) {
  test::TempFolder folder;
  PortSettings s;
  s.Port = "ttyUSB3";
  PortSetupDialog without(s, nullptr, folder.Path() / "no-such-folder");
  for (int i = 0; i < without.PortBox()->count(); ++i) {
    // The arrow is given by its code because kArrow exists only in the part left out on Windows,
    // while this test runs there too.
    EXPECT_FALSE(without.PortBox()->itemText(i).contains(QChar(0x2192))) << without.PortBox()->itemText(i).toStdString();
  }
  EXPECT_EQ(without.Result(), s);
}

}  // namespace
}  // namespace orb
