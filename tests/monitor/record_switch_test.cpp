/*
 * Runs LoadRecordSwitch and SaveRecordSwitch against real ini files in a temporary folder and
 * checks the loaded flag or the exact bytes left on disk. Loading reports through a bool passed by
 * reference, so the tests preset that bool to expose a load that leaves it untouched. Saving is
 * compared byte for byte, because the same file also holds other sections and hand-written lines
 * that must survive.
 */
#include "monitor/record_switch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

class RecordSwitchTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialized in declaration
  // order.
  fs::path path_ = folder_.Path() / "BaseSetpoint.ini";
};

TEST_F(RecordSwitchTest, AMissingFileIsOffAndSavingCreatesIt) {
  bool secRec = true;
  LoadRecordSwitch(path_, secRec);
  EXPECT_FALSE(secRec);
  EXPECT_FALSE(fs::exists(path_)) << "reading must not create the file";

  SaveRecordSwitch(path_, secRec);
  EXPECT_EQ(folder_.Read("BaseSetpoint.ini"), "[Record]\r\nSecRec=0\r\n");
}

TEST_F(RecordSwitchTest, AnyNonZeroIntegerIsOnAndAnythingElseOff) {
  struct Case {
    const char* Content;
    bool On;
  };
  // 0x10 is read as hexadecimal 16 and so is on, while 1.0 is not an integer and is off. Section
  // and key match in any letter case, but a SecRec under another section does not count.
  const std::vector<Case> cases = {
      {"[Record]\r\nSecRec=1\r\n", true},
      {"[Record]\r\nSecRec=0\r\n", false},
      {"[Record]\r\nSecRec=2\r\n", true},
      {"[Record]\r\nSecRec=-1\r\n", true},
      {"[Record]\r\nSecRec=0x10\r\n", true},
      {"[Record]\r\nSecRec=0X0\r\n", false},
      {"[Record]\r\nSecRec=yes\r\n", false},
      {"[Record]\r\nSecRec=1.0\r\n", false},
      {"[Record]\r\nSecRec=\r\n", false},
      {"[record]\r\nsecrec = 1 \r\n", true},
      {"[Other]\r\nSecRec=1\r\n[Record]\r\n", false},
      {"[Early-ORB]\r\nStdVolt=1.5\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.Content)));
    folder_.Write("BaseSetpoint.ini", c.Content);
    // With both starting values, a load that merely kept the old flag would fail one of the two
    // passes.
    for (bool before : {false, true}) {
      bool secRec = before;
      LoadRecordSwitch(path_, secRec);
      EXPECT_EQ(secRec, c.On);
    }
  }
}

TEST_F(RecordSwitchTest, SavingChangesOnlyTheSwitchAndKeepsEveryOtherLine) {
  const std::string setpoints =
      "[Early-ORB]\r\nStdVolt=1.5\r\n; hand-written note\r\nOffset=-0.25\r\n\r\n"
      "[System]\r\nModel=3\r\n";
  struct Case {
    const char* Name;
    std::string Before;
    bool On;
    std::string After;
  };
  // A new key goes after its section's last line; a new section is set off by a blank line.
  const std::vector<Case> cases = {
      {"value replaced in place", setpoints + "[Record]\r\nSecRec=1\r\nOther=7\r\n", false,
       setpoints + "[Record]\r\nSecRec=0\r\nOther=7\r\n"},
      {"key added to its section", setpoints + "[Record]\r\nOther=7\r\n", true,
       setpoints + "[Record]\r\nOther=7\r\nSecRec=1\r\n"},
      {"section added at the end", setpoints, true, setpoints + "\r\n[Record]\r\nSecRec=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    folder_.Write("BaseSetpoint.ini", c.Before);
    SaveRecordSwitch(path_, c.On);
    EXPECT_EQ(folder_.Read("BaseSetpoint.ini"), c.After);
    bool secRec = !c.On;
    LoadRecordSwitch(path_, secRec);
    EXPECT_EQ(secRec, c.On) << "read back";
  }
}

TEST_F(RecordSwitchTest, AFileThatCannotBeWrittenIsIgnored) {
  // A regular file used as a parent folder makes the first path impossible to open.
  folder_.Write("plain-file", "x");
  EXPECT_NO_THROW(SaveRecordSwitch(folder_.Path() / "plain-file" / "BaseSetpoint.ini", true));
  EXPECT_NO_THROW(SaveRecordSwitch(folder_.Path() / "no-such-folder" / "BaseSetpoint.ini", true));
  EXPECT_EQ(folder_.Read("plain-file"), "x");
  // Still one entry: the missing folder was not created.
  EXPECT_EQ(folder_.EntryCount(), 1u);
}

}  // namespace
}  // namespace orb
