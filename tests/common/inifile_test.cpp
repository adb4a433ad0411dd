/*
 * Fixes how settings are read from and written to an INI file. Tests lay down raw bytes through
 * the fixture, read or change them through IniFile, and compare the whole file afterwards, so
 * comments, spacing and line order count as much as values. Reads fall back to the caller's
 * default when the file, section or key is missing or a number cannot be read. Writes refuse names
 * and values that would break the layout with std::invalid_argument, and report file trouble with
 * std::runtime_error.
 */
#include "common/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
 protected:
  void WriteRaw(const std::string& bytes) const { folder_.Write("Port0.ini", bytes); }
  std::string ReadRaw() const { return folder_.Read("Port0.ini"); }
  std::size_t EntriesInFolder() const { return folder_.EntryCount(); }

  test::TempFolder folder_;
  // Names the same file that WriteRaw and ReadRaw use, so the two names must be changed together.
  // Declared after folder_, from which it is initialised.
  fs::path path_ = folder_.Path() / "Port0.ini";
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  IniFile ini(path_);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("ComPortM", "Port", "COM7"), "COM7");
  EXPECT_EQ(ini.ReadInteger("ComPortM", "BaudRate", 38400), 38400);
  EXPECT_TRUE(ini.ReadBool("Record", "SecRec", true));
  EXPECT_FALSE(ini.ReadBool("Record", "SecRec", false));
  EXPECT_FALSE(ini.Exists()) << "reading must not create the file";
}

TEST_F(IniFileTest, MatchesNamesWithoutCaseAndIgnoresBlanks) {
  // Blanks and tabs stand around keys, values and the name inside the section brackets; none of
  // them may become part of a name or value.
  WriteRaw("[ComPortM]\r\n  BaudRate =  38400  \r\n\tPort\t=\tCOM3\t\r\n[ Record ]\r\nSecRec=1\r\n");
  IniFile ini(path_);
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadString("comportm", "BAUDRATE", ""), "38400");
  EXPECT_EQ(ini.ReadString("COMPORTM", "port", ""), "COM3");
  EXPECT_EQ(ini.ReadInteger("ComPortM", "baudrate", 0), 38400);
  EXPECT_TRUE(ini.ReadBool("record", "secrec", false));
}

TEST_F(IniFileTest, MissingSectionOrKeyGivesDefault) {
  WriteRaw("[ComPortM]\r\nPort=COM3\r\n[Other]\r\nParity=None\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("NoSuchSection", "Port", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("ComPortM", "Parity", "dflt"), "dflt") << "key of another section";
  EXPECT_EQ(ini.ReadInteger("ComPortM", "Missing", -7), -7);
}

TEST_F(IniFileTest, ReadsLfOnlyFilesAndKeysBeforeNoSection) {
  WriteRaw("Loose=1\n[S]\nA=1\nB = two words \n; C=3\nD\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "B", ""), "two words");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "C", "none"), "none") << "a comment line is no key";
  EXPECT_EQ(ini.ReadString("S", "D", "none"), "none") << "a line without = is no key";
  // Loose stands before the first header, so it belongs to no section and must not be found in the
  // one that follows.
  EXPECT_EQ(ini.ReadString("S", "Loose", "none"), "none");
}

TEST_F(IniFileTest, QuotedValuesAndEmptyValuesAreReadAsTheyStand) {
  WriteRaw("[S]\r\nQ=\"a b\"\r\nE=\r\n");
  IniFile ini(path_);
  // The quotes remain part of the value, unlike with the Windows profile functions, which strip
  // them.
  EXPECT_EQ(ini.ReadString("S", "Q", ""), "\"a b\"");
  EXPECT_EQ(ini.ReadString("S", "E", "dflt"), "") << "a present empty value is not missing";
}

// Editors that save UTF-8 may put a byte-order mark in front of the first section's header.
TEST_F(IniFileTest, ALeadingByteOrderMarkIsSkippedAndKeptWhenWriting) {
  WriteRaw("\xEF\xBB\xBF[Publish]\r\nHost=broker.lan\r\nPort=8883\r\n[Other]\r\nK=v\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Publish", "Host", ""), "broker.lan");
  EXPECT_EQ(ini.ReadInteger("Publish", "Port", 0), 8883);
  // If the mark were taken as part of the header, [Publish] would not be found and a second
  // section would be added at the end.
  ini.WriteString("Publish", "Port", "1883");
  EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[Publish]\r\nHost=broker.lan\r\nPort=1883\r\n[Other]\r\nK=v\r\n")
      << "the first section is written in place, not added again";
  // Only at the very start: elsewhere the same bytes are part of the text.
  WriteRaw("[S]\r\n\xEF\xBB\xBFK=v\r\n");
  // The three bytes are now part of the key's name, so a search for plain K finds nothing.
  EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt");
}

#ifndef _WIN32
// Something other than a file where the settings file should be reads as a missing file, without
// blocking (a pipe), exhausting memory (a device that never ends) or throwing (a folder).
TEST_F(IniFileTest, AFolderAPipeOrADeviceInPlaceOfTheFileGivesDefaults) {
  struct Case {
    const char* Name;
    std::function<void(const fs::path&)> Make;
  };
  // The last case starts with a valid K=v followed by 2 << 20, or 2097152, semicolons. Getting the
  // default for K shows that an oversized file is refused as a whole and not read up to some
  // limit.
  const Case cases[] = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"file too large for settings",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "[S]\r\nK=v\r\n" << std::string(2 << 20, ';'); }},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind. For a symbolic link this removes the link, not the
    // device it points to.
    fs::remove_all(path_);
    c.Make(path_);
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt") << c.Name;
    EXPECT_EQ(ini.ReadInteger("S", "N", 7), 7) << c.Name;
    // Reading such a thing as missing must not lead a write to treat it as a new file and replace
    // it: for the oversized file that would lose all its content.
    EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error) << c.Name << ": written over";
  }
}
#endif

TEST_F(IniFileTest, FirstOfDuplicateKeysIsReadAndWritten) {
  WriteRaw("[S]\r\nK=first\r\nK=second\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
  // Writing changes the same copy that reading finds. Were the second one changed instead, the new
  // value would not be seen by the next read.
  ini.WriteString("S", "K", "new");
  EXPECT_EQ(ReadRaw(), "[S]\r\nK=new\r\nK=second\r\n");
}

struct IntegerCase {
  const char* Text;
  // 12345 appears in no accepted text, so getting it back can only mean that the text was refused.
  long long Expected;  // the default, 12345, where the text is refused
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class IniIntegerTest : public IniFileTest, public testing::WithParamInterface<IntegerCase> {};

// A sign comes before the hexadecimal prefix: "-$10" is -16, but "0x-1" is refused. Leading zeros
// do not mean octal, so "007" is 7. The range is that of a signed 64-bit integer, and one past its
// top gives the default, not the nearest limit. Trailing characters, as in "12abc", spoil the
// whole number.
TEST_P(IniIntegerTest, ReadsIntegerOrDefault) {
  WriteRaw(std::string("[S]\r\nK=") + GetParam().Text + "\r\n");
  EXPECT_EQ(IniFile(path_).ReadInteger("S", "K", 12345), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniIntegerTest,
    testing::Values(IntegerCase{"42", 42}, IntegerCase{"-42", -42}, IntegerCase{"+7", 7},
                    IntegerCase{" 0 ", 0}, IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31},
                    IntegerCase{"$FF", 255}, IntegerCase{"-$10", -16}, IntegerCase{"007", 7},
                    IntegerCase{"9223372036854775807", 9223372036854775807LL},
                    IntegerCase{"-9223372036854775808", -9223372036854775807LL - 1},
                    IntegerCase{"9223372036854775808", 12345}, IntegerCase{"yes", 12345},
                    IntegerCase{"1.5", 12345}, IntegerCase{"12abc", 12345},
                    IntegerCase{"", 12345}, IntegerCase{"0x", 12345}, IntegerCase{"$", 12345},
                    IntegerCase{"0xG1", 12345}, IntegerCase{"--1", 12345},
                    IntegerCase{"+-1", 12345}, IntegerCase{"1 2", 12345},
                    IntegerCase{"1e3", 12345}, IntegerCase{"0x-1", 12345}));

TEST_F(IniFileTest, BooleansAreIntegersNonZeroIsTrue) {
  WriteRaw("[R]\r\nOne=1\r\nZero=0\r\nTwo=2\r\nWord=yes\r\n");
  IniFile ini(path_);
  EXPECT_TRUE(ini.ReadBool("R", "One", false));
  EXPECT_FALSE(ini.ReadBool("R", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("R", "Two", false));
  // "yes" is not an integer, so the default comes back; asking with both defaults tells this apart
  // from a fixed answer.
  EXPECT_TRUE(ini.ReadBool("R", "Word", true));
  EXPECT_FALSE(ini.ReadBool("R", "Word", false));
}

TEST_F(IniFileTest, WritingANewFileCreatesSectionAndKeyWithCrLf) {
  IniFile ini(path_);
  ini.WriteString("ComPortM", "Port", "COM7");
  EXPECT_EQ(ReadRaw(), "[ComPortM]\r\nPort=COM7\r\n");
  ini.WriteBool("Record", "SecRec", true);
  // [Record] is the last section by now, but the key must still go into [ComPortM], ahead of the
  // blank line that separates the two.
  ini.WriteInteger("ComPortM", "BaudRate", -38400);
  EXPECT_EQ(ReadRaw(),
            "[ComPortM]\r\nPort=COM7\r\nBaudRate=-38400\r\n\r\n[Record]\r\nSecRec=1\r\n");
  ini.WriteBool("Record", "SecRec", false);
  EXPECT_FALSE(ini.ReadBool("Record", "SecRec", true));
  EXPECT_EQ(ini.ReadInteger("ComPortM", "BaudRate", 0), -38400);
}

TEST_F(IniFileTest, ReplacingAValueKeepsEveryOtherLine) {
  WriteRaw(
      "; settings written by hand\r\n"
      "Version=3\r\n"
      "\r\n"
      "[ComPortM]\r\n"
      "Port = COM3\r\n"
      "BaudRate=9600\r\n"
      "\r\n"
      "[Early-ORB]\r\n"
      "  E01 = 3.000  ; trailing text\r\n");
  IniFile ini(path_);
  // The key is matched without regard to case, and the file's own spelling, BaudRate, stays in the
  // line.
  ini.WriteString("comportm", "BAUDRATE", "38400");
  // A semicolon after a value does not start a comment: it is part of the value, so "3.000  ;
  // trailing text" is replaced as a whole. The indent and the blanks around the equals sign stay.
  ini.WriteString("Early-ORB", "e01", "2.5");
  EXPECT_EQ(ReadRaw(),
            "; settings written by hand\r\n"
            "Version=3\r\n"
            "\r\n"
            "[ComPortM]\r\n"
            "Port = COM3\r\n"
            "BaudRate=38400\r\n"
            "\r\n"
            "[Early-ORB]\r\n"
            "  E01 = 2.5\r\n");
}

TEST_F(IniFileTest, NewKeyGoesAtTheEndOfItsSection) {
  WriteRaw("[A]\nX=1\n\n[B]\nY=2\n");
  IniFile ini(path_);
  // Blank lines at the end of a section stay below the new key, so the gap before [B] is kept. The
  // file is written anew as a whole, which is why the untouched lines change their line ends too.
  ini.WriteString("a", "Z", "3");
  EXPECT_EQ(ReadRaw(), "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n") << "LF lines become CR LF";
  ini.WriteString("B", "W", "4");
  EXPECT_EQ(ReadRaw(), "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\nW=4\r\n");
}

TEST_F(IniFileTest, NewKeyInAnEmptySectionFollowsItsHeader) {
  // The last line has no line end here. Writing adds one, although the change is in another
  // section.
  WriteRaw("[A]\r\n\r\n[B]\r\nY=2");
  IniFile ini(path_);
  ini.WriteString("A", "X", "1");
  EXPECT_EQ(ReadRaw(), "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n");
}

TEST_F(IniFileTest, NewSectionGoesAtTheEndAfterLinesBeforeAnySection) {
  WriteRaw("Loose line\r\n");
  IniFile ini(path_);
  // Lines before any header are kept, and a blank line is put between them and the new section.
  ini.WriteString("S", "K", "v");
  EXPECT_EQ(ReadRaw(), "Loose line\r\n\r\n[S]\r\nK=v\r\n");
}

TEST_F(IniFileTest, WritingLeavesNoTemporaryFileBehind) {
  IniFile ini(path_);
  // Five writes in a row, since a temporary file with a fixed or a changing name could be left by
  // any of them.
  for (int i = 0; i < 5; ++i) ini.WriteInteger("S", "K" + std::to_string(i), i);
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(IniFileTest, ValuesWithLineBreaksAreRefusedAndTheFileIsUnchanged) {
  WriteRaw("[S]\r\nK=old\r\n");
  IniFile ini(path_);
  // A line break inside a value would turn the rest of it into a line of its own, which could then
  // be read as another key or a section header.
  EXPECT_THROW(ini.WriteString("S", "K", "a\r\nb"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "K", "a\nb"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "K", "a\rb"), std::invalid_argument);
  // The length is given because a plain literal would end at the zero byte and arrive as the
  // harmless value "a".
  EXPECT_THROW(ini.WriteString("S", "K", std::string("a\0b", 3)), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S\n[T]", "K", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "K\r\nX", "v"), std::invalid_argument);
  // Written out, this would be the line "K=1=v", which reads back as key K with the value "1=v".
  // In the same way "S]" would close the header too early.
  EXPECT_THROW(ini.WriteString("S", "K=1", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S]", "K", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("", "K", "v"), std::invalid_argument);
  EXPECT_EQ(ReadRaw(), "[S]\r\nK=old\r\n");
}

TEST_F(IniFileTest, WritingIntoAMissingFolderThrows) {
  IniFile ini(folder_.Path() / "no such folder" / "Port0.ini");
  EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error);
  // The missing folder makes a write fail, but a read still treats the file as merely missing.
  EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt");
}

TEST_F(IniFileTest, WritingWhereAFileStandsForTheFolderThrows) {
  WriteRaw("not a folder");
  // Uses the file just written as if it were a folder, so the path cannot be created.
  IniFile ini(path_ / "Port0.ini");
  EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error);
  EXPECT_EQ(ReadRaw(), "not a folder");
}

TEST_F(IniFileTest, WritingOverAFolderThrowsAndLeavesNoTemporaryFile) {
  fs::create_directory(path_);
  IniFile ini(path_);
  EXPECT_THROW(ini.WriteString("S", "K", "v"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(path_));
  // The one entry is the folder standing at path_; a temporary file left after the failed
  // replacement would make it two.
  EXPECT_EQ(EntriesInFolder(), 1u);
}

#ifndef _WIN32
TEST_F(IniFileTest, WritingIntoAReadOnlyFolderThrowsAndKeepsTheFile) {
  // The superuser may write despite the permissions set below, so the expected failure would not
  // occur.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  WriteRaw("[S]\r\nK=old\r\n");
  // The folder can be listed and entered, but no file can be created or renamed in it. The
  // settings file itself stays writable, so the exception shows that a write goes through the
  // folder and not straight into the old file.
  fs::permissions(folder_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  IniFile ini(path_);
  EXPECT_THROW(ini.WriteString("S", "K", "new"), std::runtime_error);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
  // Write permission is given back so that the temporary folder can be deleted at the end.
  fs::permissions(folder_.Path(), fs::perms::owner_all);
  EXPECT_EQ(EntriesInFolder(), 1u);
}
#endif

TEST_F(IniFileTest, WriteStringsReplacesAndAddsKeysInOneGo) {
  WriteRaw("; hand-made\r\n[Record]\r\nSecRec=1\r\n\r\n[early-orb]\r\nORB_Coef = 9 \r\nOther=x\r\n");
  IniFile ini(path_);
  // Both spellings of the section match [early-orb]. orb_coef is replaced where it stands, with
  // the file's spelling and its blanks around the equals sign, while the new keys follow at the
  // section's end in the order given, even with a System entry between them. System does not exist
  // yet, so it is added once at the end and takes both of its keys.
  ini.WriteStrings({{"Early-ORB", "AT_Revice0", "1.5"},
                    {"EARLY-ORB", "orb_coef", "2.5"},
                    {"System", "ChipStdV", "2500"},
                    {"Early-ORB", "AT_Revice1", "-1"},
                    {"System", "Extra", "7"}});
  EXPECT_EQ(ReadRaw(),
            "; hand-made\r\n[Record]\r\nSecRec=1\r\n\r\n"
            "[early-orb]\r\nORB_Coef = 2.5\r\nOther=x\r\nAT_Revice0=1.5\r\nAT_Revice1=-1\r\n"
            "\r\n[System]\r\nChipStdV=2500\r\nExtra=7\r\n");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(IniFileTest, WriteStringsIntoAMissingFileAndTheLastOfRepeatedKeysWins) {
  IniFile ini(path_);
  // Entries apply in order, also to what earlier ones added: "A/X" is written as 1, and the last
  // entry then finds that line without regard to case and sets it to 4. The key keeps its first
  // spelling, and Z joins the existing [A] although it was given as "a".
  ini.WriteStrings({{"A", "X", "1"}, {"B", "Y", "2"}, {"a", "Z", "3"}, {"A", "x", "4"}});
  EXPECT_EQ(ReadRaw(), "[A]\r\nX=4\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n");
}

TEST_F(IniFileTest, WriteStringsWithOneBadEntryWritesNothing) {
  // The last entry is refused because a line starting with a semicolon is a comment, so the key
  // could not be read back.
  const std::vector<IniEntry> bad = {
      {"S", "K", "a\r\nb"}, {"S", "", "v"}, {"", "K", "v"}, {"S]", "K", "v"}, {"S", "K=1", "v"}, {"S", ";K", "v"},
  };
  WriteRaw("[S]\r\nK=old\r\n");
  IniFile ini(path_);
  for (const IniEntry& entry : bad) {
    // The bad entry comes last, after good ones that must not be written either.
    EXPECT_THROW(ini.WriteStrings({{"S", "K", "new"}, {"T", "U", "v"}, entry}), std::invalid_argument)
        << entry.Section << "/" << entry.Key;
    // The old value shows that all entries are checked before the file is written: K=new came
    // ahead of the bad entry and would otherwise be there.
    EXPECT_EQ(ReadRaw(), "[S]\r\nK=old\r\n") << entry.Section << "/" << entry.Key;
  }
}

TEST_F(IniFileTest, RemoveTakesOutEveryCopyOfTheKeyInItsSectionOnly) {
  WriteRaw("[Publish]\r\n; the station\r\nStation = a\r\nHost=h\r\nstation=b\r\n\r\n[Other]\r\nStation=c\r\n");
  IniFile ini(path_);
  // The fourth member set to true removes the key, and the value is then ignored. Both "Station =
  // a" and "station=b" go, since a remaining copy would become the value that is read. The comment
  // above them and the key of the same name in [Other] stay. Removing a key that is not there is
  // no error, and removals and writes can share one call.
  ini.WriteStrings({{"publish", "STATION", "", true}, {"Publish", "Port", "1883"}, {"Publish", "Missing", "", true}});
  EXPECT_EQ(ReadRaw(), "[Publish]\r\n; the station\r\nHost=h\r\nPort=1883\r\n\r\n[Other]\r\nStation=c\r\n");
  EXPECT_EQ(ini.ReadString("Publish", "Station", "absent"), "absent");
}

TEST_F(IniFileTest, WriteStringsIntoAMissingFolderThrows) {
  IniFile ini(folder_.Path() / "no such folder" / "BaseSetpoint.ini");
  // A call with many entries reports a missing folder in the same way as WriteString, and does not
  // create it.
  EXPECT_THROW(ini.WriteStrings({{"S", "K", "v"}}), std::runtime_error);
}

}  // namespace
}  // namespace orb
