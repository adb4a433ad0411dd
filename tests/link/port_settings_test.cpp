/*
 * Checks how port settings travel between a LinkController and the Port0.ini file in its folder,
 * and how a baud choice becomes a bit rate. The fixture joins a temporary folder, a fake port and
 * a controller, so no real line is opened. Tests either store through the controller and inspect
 * the file, or write the file by hand and load it over known settings. Two tables drive this:
 * whole settings that must survive a store and a load, and short file texts with the settings they
 * must give. The tests at the end leave the controller out and check the rate and text conversions
 * directly.
 */
#include "link/port_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "link/link_controller.h"
#include "port_settings_print.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Takes every field, so a case cannot leave one at its default unnoticed. The fields after the
// custom rate have types of their own, so swapping two of them does not compile.
PortSettings Make(std::string port, BaudRate baud, int custom, DataBits data, StopBits stop, Parity parity,
                  FlowControl flow) {
  PortSettings s;
  s.Port = std::move(port);
  s.Baud = baud;
  s.CustomBaudRate = custom;
  s.Data = data;
  s.Stop = stop;
  s.ParityMode = parity;
  s.Flow = flow;
  return s;
}

// Settings that differ from the design settings in every field, to see which ones a read changes.
const PortSettings kCurrent =
    Make("ttyS1", BaudRate::br57600, 9600, DataBits::Seven, StopBits::Two, Parity::Even, FlowControl::Software);

// Settings set on link reach the file only through StorePortSettings, and text in the file reaches
// link only through LoadPortSettings.
class PortSettingsFileTest : public testing::Test {
 protected:
  test::TempFolder folder;
  test::FakeSerialPort port;
  // Must stay below port and folder: members are built in declaration order, and this initializer
  // uses both.
  LinkController link{port, folder.Path()};

  // Adds the section header only, so each line passed in brings its own \r\n. An empty string
  // leaves a section without keys.
  void WriteSection(const std::string& lines) { folder.Write("Port0.ini", "[ComPortM]\r\n" + lines); }
};

class RoundTrip : public PortSettingsFileTest, public testing::WithParamInterface<PortSettings> {};

// Stores with one controller and loads with another, so the values have to pass through the file.
TEST_P(RoundTrip, StoredSettingsReadBackTheSame) {
  link.Settings = GetParam();
  link.StorePortSettings();

  // The second controller starts from the design settings; whatever differs from them after the
  // load was read from the file.
  test::FakeSerialPort otherPort;
  LinkController other(otherPort, folder.Path());
  other.LoadPortSettings();
  EXPECT_EQ(other.Settings, GetParam());
}

// Cases with a listed rate keep 9600 as the custom rate, because that number is stored only for
// Custom: 250000 beside br115200 would not come back. FlowControl::Custom is left out for a
// similar reason, since reading it changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Settings, RoundTrip,
    testing::Values(PortSettings{},
                    Make("ttyUSB0", BaudRate::br9600, 9600, DataBits::Eight, StopBits::One, Parity::None, FlowControl::None),
                    Make("/dev/ttyACM3", BaudRate::br115200, 9600, DataBits::Seven, StopBits::Two, Parity::Odd,
                         FlowControl::Hardware),
                    Make("COM12", BaudRate::Custom, 31250, DataBits::Five, StopBits::OnePointFive, Parity::Mark,
                         FlowControl::Software),
                    Make("ttyS0", BaudRate::Custom, 9600, DataBits::Six, StopBits::One, Parity::Space, FlowControl::None),
                    Make("ttyS0", BaudRate::br110, 9600, DataBits::Eight, StopBits::One, Parity::Even, FlowControl::None),
                    Make("ttyS0", BaudRate::br256000, 9600, DataBits::Eight, StopBits::One, Parity::None, FlowControl::None)));

// Reads the file through IniFile instead of a second load, so a wrong key name shared by store and
// load would still show.
TEST_F(PortSettingsFileTest, WritesTheKeysAndTextsUnderComPortM) {
  link.Settings = Make("ttyUSB0", BaudRate::br38400, 9600, DataBits::Eight, StopBits::OnePointFive, Parity::Odd,
                       FlowControl::Hardware);
  link.StorePortSettings();
  IniFile file(folder.Path() / "Port0.ini");
  EXPECT_EQ(file.ReadString("ComPortM", "Port", "?"), "ttyUSB0");
  EXPECT_EQ(file.ReadString("ComPortM", "BaudRate", "?"), "38400");
  // The default comes back only when the key is missing, which proves that a listed rate such as
  // 38400 writes no custom rate.
  EXPECT_EQ(file.ReadString("ComPortM", "CustomBaudRate", "absent"), "absent");
  EXPECT_EQ(file.ReadString("ComPortM", "StopBits", "?"), "1.5");
  EXPECT_EQ(file.ReadString("ComPortM", "DataBits", "?"), "8");
  EXPECT_EQ(file.ReadString("ComPortM", "Parity", "?"), "Odd");
  EXPECT_EQ(file.ReadString("ComPortM", "FlowControl", "?"), "Hardware");
}

TEST_F(PortSettingsFileTest, CustomBaudRateIsWrittenOnlyForCustom) {
  link.Settings.Baud = BaudRate::Custom;
  link.Settings.CustomBaudRate = 250000;
  link.StorePortSettings();
  IniFile file(folder.Path() / "Port0.ini");
  EXPECT_EQ(file.ReadString("ComPortM", "BaudRate", "?"), "Custom");
  // The default 0 differs from the stored 250000, so a missing key fails here.
  EXPECT_EQ(file.ReadInteger("ComPortM", "CustomBaudRate", 0), 250000);
}

// One key as written by hand, and the field it gives when read over kCurrent.
struct ReadCase {
  // Becomes part of the test name, so it must be unique in the table and hold only letters, digits
  // or underscores.
  const char* Name;
  std::string Lines;
  // The whole settings, not one field, so a key that also disturbs another field fails its case.
  PortSettings Expected;
};

// Takes a plain function pointer, so the lambdas in the table cannot capture. The change is made
// to a copy, and kCurrent stays as it is for the other cases.
PortSettings With(void (*change)(PortSettings&)) {
  PortSettings s = kCurrent;
  change(s);
  return s;
}

class ReadBack : public PortSettingsFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBack, FollowsTheFileRules) {
  WriteSection(GetParam().Lines);
  // Must come before the load, which changes only what the file's keys call for. With
  // "BaudRate=19200" the rate goes from br57600 to br19200, while the port stays ttyS1 and parity
  // stays Even.
  link.Settings = kCurrent;
  link.LoadPortSettings();
  EXPECT_EQ(link.Settings, GetParam().Expected);
}

// Unknown texts follow two rules. Baud, stop bits, data bits and parity fall back to 9600, One,
// Eight and None, and kCurrent holds other values there, so "StopBits=3" giving One is distinct
// from keeping Two. Flow control instead keeps its current value, Software, for a text it does not
// take.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadBack,
    testing::Values(
        ReadCase{"NoKeysKeepEverything", "", kCurrent},
        ReadCase{"PortTakenAsIs", "Port=/dev/ttyUSB2\r\n", With([](PortSettings& s) { s.Port = "/dev/ttyUSB2"; })},
        ReadCase{"KnownBaud", "BaudRate=19200\r\n", With([](PortSettings& s) { s.Baud = BaudRate::br19200; })},
        ReadCase{"UnlistedBaudGives9600", "BaudRate=12345\r\n", With([](PortSettings& s) { s.Baud = BaudRate::br9600; })},
        ReadCase{"EnumNameIsNotABaudText", "BaudRate=br38400\r\n",
                 With([](PortSettings& s) { s.Baud = BaudRate::br9600; })},
        ReadCase{"EmptyBaudGives9600", "BaudRate=\r\n", With([](PortSettings& s) { s.Baud = BaudRate::br9600; })},
        ReadCase{"CustomAnyCase", "BaudRate=cUSTOM\r\nCustomBaudRate=250000\r\n", With([](PortSettings& s) {
                   // "cUSTOM" matches in spite of its case, and only this choice makes the second
                   // key count.
                   s.Baud = BaudRate::Custom;
                   s.CustomBaudRate = 250000;
                 })},
        ReadCase{"CustomWithoutRateGives9600", "BaudRate=Custom\r\n", With([](PortSettings& s) {
                   s.Baud = BaudRate::Custom;
                   s.CustomBaudRate = 9600;
                 })},
        ReadCase{"CustomRateIgnoredUnlessCustom", "BaudRate=4800\r\nCustomBaudRate=250000\r\n",
                 With([](PortSettings& s) { s.Baud = BaudRate::br4800; })},
        ReadCase{"CustomRateNotANumberGives9600", "BaudRate=Custom\r\nCustomBaudRate=fast\r\n", With([](PortSettings& s) {
                   // A rate that is no number does not undo the choice of Custom; only the number
                   // becomes 9600.
                   s.Baud = BaudRate::Custom;
                   s.CustomBaudRate = 9600;
                 })},
        ReadCase{"StopBitsOneAndHalf", "StopBits=1.5\r\n", With([](PortSettings& s) { s.Stop = StopBits::OnePointFive; })},
        ReadCase{"StopBitsOtherGivesOne", "StopBits=3\r\n", With([](PortSettings& s) { s.Stop = StopBits::One; })},
        ReadCase{"DataBitsFive", "DataBits=5\r\n", With([](PortSettings& s) { s.Data = DataBits::Five; })},
        ReadCase{"DataBitsOtherGivesEight", "DataBits=9\r\n", With([](PortSettings& s) { s.Data = DataBits::Eight; })},
        ReadCase{"ParityLowerCase", "Parity=odd\r\n", With([](PortSettings& s) { s.ParityMode = Parity::Odd; })},
        ReadCase{"ParityUpperCase", "Parity=MARK\r\n", With([](PortSettings& s) { s.ParityMode = Parity::Mark; })},
        ReadCase{"ParitySpace", "Parity=space\r\n", With([](PortSettings& s) { s.ParityMode = Parity::Space; })},
        ReadCase{"ParityOtherGivesNone", "Parity=Sometimes\r\n", With([](PortSettings& s) { s.ParityMode = Parity::None; })},
        ReadCase{"FlowHardwareAnyCase", "FlowControl=hardware\r\n",
                 With([](PortSettings& s) { s.Flow = FlowControl::Hardware; })},
        ReadCase{"FlowNone", "FlowControl=None\r\n", With([](PortSettings& s) { s.Flow = FlowControl::None; })},
        ReadCase{"FlowCustomLeavesFlow", "FlowControl=Custom\r\n", kCurrent},
        ReadCase{"FlowOtherLeavesFlow", "FlowControl=XonXoff\r\n", kCurrent}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

TEST_F(PortSettingsFileTest, SectionAndKeyNamesMatchWithoutCase) {
  folder.Write("Port0.ini", "[comportm]\r\nBAUDRATE=2400\r\nparity=Even\r\n");
  link.LoadPortSettings();
  EXPECT_EQ(link.Settings.Baud, BaudRate::br2400);
  EXPECT_EQ(link.Settings.ParityMode, Parity::Even);
}

TEST_F(PortSettingsFileTest, OtherSectionsAreNotRead) {
  folder.Write("Port0.ini", "[ComPortX]\r\nBaudRate=2400\r\n");
  link.LoadPortSettings();
  EXPECT_EQ(link.Settings, PortSettings{});
}

// A missing file is no error, unlike one that exists but cannot be read, which makes the load
// throw.
TEST_F(PortSettingsFileTest, NoFileKeepsTheDesignSettingsAndCreatesNothing) {
  link.LoadPortSettings();
  EXPECT_EQ(link.Settings, PortSettings{});
  EXPECT_TRUE(folder.Empty());
}

TEST_F(PortSettingsFileTest, CustomFlowIsWrittenAndLeavesFlowAloneOnRead) {
  link.Settings.Flow = FlowControl::Custom;
  link.StorePortSettings();
  EXPECT_EQ(IniFile(folder.Path() / "Port0.ini").ReadString("ComPortM", "FlowControl", "?"), "Custom");
  // Differs from the Custom now in the file, so a load that applied the stored text would be seen.
  link.Settings.Flow = FlowControl::Hardware;
  link.LoadPortSettings();
  EXPECT_EQ(link.Settings.Flow, FlowControl::Hardware);
}

// Storing must update its own section within the existing file, not replace the file.
TEST_F(PortSettingsFileTest, StoreKeepsOtherContentOfTheFile) {
  folder.Write("Port0.ini", "[Other]\r\nKey=1\r\n");
  link.StorePortSettings();
  EXPECT_EQ(IniFile(folder.Path() / "Port0.ini").ReadString("Other", "Key", "?"), "1");
}

TEST_F(PortSettingsFileTest, UnreadableFileFailsToLoad) {
  // A folder in the file's place exists but cannot be read as a file, whatever rights the test
  // runs with.
  std::filesystem::create_directory(folder.Path() / "Port0.ini");
  try {
    link.LoadPortSettings();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to load settings");
  }
  // A failed load must leave the settings as they were.
  EXPECT_EQ(link.Settings, PortSettings{});
}

TEST(PortSettingsStore, UnwritableFileFailsToStore) {
  test::TempFolder folder;
  test::FakeSerialPort port;
  // The folder is not created, so the file cannot be either. The fixture is not used because its
  // controller sits on a folder that exists.
  LinkController link(port, folder.Path() / "missing-folder");
  try {
    link.StorePortSettings();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to store settings");
  }
}

struct BpsCase {
  BaudRate Baud;
  // Counts only when Baud is Custom. Listed rates carry 0 here, so br9600 giving 0 in place of
  // 9600 would reveal a mix-up.
  int Custom;
  int Bps;
};

class BitsPerSecondTest : public testing::TestWithParam<BpsCase> {};

TEST_P(BitsPerSecondTest, IsTheRateTheSettingNames) {
  PortSettings s;
  s.Baud = GetParam().Baud;
  s.CustomBaudRate = GetParam().Custom;
  EXPECT_EQ(BitsPerSecond(s), GetParam().Bps);
}

INSTANTIATE_TEST_SUITE_P(Rates, BitsPerSecondTest,
                         testing::Values(BpsCase{BaudRate::br110, 0, 110}, BpsCase{BaudRate::br9600, 0, 9600},
                                         BpsCase{BaudRate::br14400, 0, 14400}, BpsCase{BaudRate::br38400, 0, 38400},
                                         BpsCase{BaudRate::br56000, 0, 56000}, BpsCase{BaudRate::br128000, 0, 128000},
                                         BpsCase{BaudRate::br256000, 0, 256000},
                                         BpsCase{BaudRate::Custom, 31250, 31250}));

TEST(PortSettingsTexts, EveryBaudTextReadsBackAsItsRate) {
  // Walks the enumerators by number from 0, so they must be consecutive up to br256000; a rate
  // added after it is not covered until this bound moves.
  for (int i = 0; i <= static_cast<int>(BaudRate::br256000); ++i) {
    const auto baud = static_cast<BaudRate>(i);
    EXPECT_EQ(BaudRateFromText(BaudRateText(baud)), baud) << BaudRateText(baud);
  }
}

}  // namespace
}  // namespace orb
