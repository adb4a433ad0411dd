/*
 * Checks the six sensor setpoints in three forms: the texts shown for editing, the numbers held in
 * a TSetpointSet, and the lines of an INI file split over two sections. Tests start mostly from
 * Odd(), whose values are no field's default, so a field that was loaded, reset or left alone
 * shows a different number in each case. File tests write exact bytes into a temporary folder,
 * load them and compare all six fields, or save and compare the whole file. The last tests cover
 * taking entered texts in order and reading the four-digit write key, which lives in the same file
 * but is no part of the set.
 */
#include "settings/setpoints.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/inifile.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// A set with no default anywhere, so that a field left alone and one reset can be told apart.
TSetpointSet Odd() { return {-1.5f, 2.25f, -3.125f, 4.5f, 7.75f, 1234}; }

// This order is the index order used throughout: 0 to 3 are the corrections, 4 is ORB_Coef and 5
// is ChipStdV. A swapped pair here would make the comparisons below blame the wrong field.
std::array<float, kSetpointCount> Values(const TSetpointSet& set) {
  return {set.AT_Revice0, set.AT_Revice1, set.ORB_Revice0, set.ORB_Revice1, set.ORB_Coef, set.ChipStdV};
}

std::array<std::string, kSetpointCount> Texts(const TSetpointSet& set) {
  std::array<std::string, kSetpointCount> texts;
  for (std::size_t i = 0; i < kSetpointCount; ++i) texts[i] = SetpointText(set, i);
  return texts;
}

// Index 4 and 5 have defaults other than zero, so a reset that merely cleared the set would fail
// against this array.
const std::array<float, kSetpointCount> kDefaults = {0, 0, 0, 0, 3, 2500};

// The six key names in the order of the file.
const std::array<const char*, kSetpointCount> kKeys = {"AT_Revice0", "AT_Revice1", "ORB_Revice0",
                                                          "ORB_Revice1", "ORB_Coef",   "ChipStdV"};

// GoogleTest builds a new fixture object for each test, so each one begins with its own folder and
// no BaseSetpoint.ini until it writes or saves one.
class SetpointFileTest : public testing::Test {
 protected:
  fs::path Path() const { return folder.Path() / "BaseSetpoint.ini"; }
  void WriteFile(const std::string& text) const { folder.Write("BaseSetpoint.ini", text); }
  std::string ReadFile() const { return folder.Read("BaseSetpoint.ini"); }

  // A complete file with the given value texts, in the writing order.
  void WriteAll(const std::array<std::string, kSetpointCount>& values) const {
    std::string text = "[Early-ORB]\r\n";
    // The loop stops at 5 because the sixth key belongs under [System] and is added after that
    // header.
    for (std::size_t i = 0; i < 5; ++i) text += std::string(kKeys[i]) + "=" + values[i] + "\r\n";
    text += "[System]\r\nChipStdV=" + values[5] + "\r\n";
    WriteFile(text);
  }

  test::TempFolder folder;
};

TEST(Setpoints, FirstStartWithoutAFileShowsTheDefaults) {
  test::TempFolder folder;
  TSetpointSet set = Odd();
  ResetSetpoints(set);
  EXPECT_EQ(Values(set), kDefaults);
  set = Odd();
  LoadSetpointFile(set, folder.Path() / "BaseSetpoint.ini");
  // The texts come out in display form, so 3 reads "3.000" while the reference voltage has no
  // decimals.
  EXPECT_EQ(Texts(set), (std::array<std::string, kSetpointCount>{"0.000", "0.000", "0.000", "0.000", "3.000", "2500"}));
  EXPECT_TRUE(folder.Empty()) << "loading must not create the file";
}

TEST(Setpoints, TextFormsFollowTheFieldOrder) {
  EXPECT_EQ(Texts(Odd()),
            (std::array<std::string, kSetpointCount>{"-1.500", "2.250", "-3.125", "4.500", "7.750", "1234"}));
}

TEST(Setpoints, ReferenceVoltageTakesAtLeastFourCharacters) {
  struct Case {
    float value;
    const char* text;
  };
  // Short numbers are padded on the left to four characters and longer ones are not cut. Rounding
  // comes before padding: 999.5 becomes "1000" and needs no space, while 0.4 becomes "0" with
  // three spaces before it.
  const std::vector<Case> cases = {
      {500, " 500"}, {12345, "12345"}, {2500, "2500"}, {7, "   7"}, {999.5f, "1000"}, {-5, "  -5"}, {0.4f, "   0"},
  };
  for (const Case& c : cases) {
    TSetpointSet set;
    set.ChipStdV = c.value;
    EXPECT_EQ(SetpointText(set, 5), c.text) << c.value;
  }
}

TEST(Setpoints, CorrectionsShowThreeDecimalsWithoutPadding) {
  struct Case {
    float value;
    const char* text;
  };
  // 0.0625 is exactly halfway between 0.062 and 0.063 and has an exact binary form, so the last
  // case fixes the rounding of ties: away from zero, where rounding to the even digit would give
  // "0.062".
  const std::vector<Case> cases = {
      {3, "3.000"}, {-0.25f, "-0.250"}, {0.1f, "0.100"}, {12345.5f, "12345.500"}, {0.0625f, "0.063"},
  };
  for (const Case& c : cases) {
    TSetpointSet set;
    set.ORB_Coef = c.value;
    EXPECT_EQ(SetpointText(set, 4), c.text) << c.value;
  }
}

TEST_F(SetpointFileTest, OnlyTheReferenceVoltageResetsTheFiveCorrections) {
  WriteFile("[System]\r\nChipStdV=1000\r\n");
  TSetpointSet set = Odd();
  LoadSetpointFile(set, Path());
  // ORB_Coef goes from 7.75 to 3 although the file has no [Early-ORB] section: a key that is
  // absent resets its field and does not keep the current value.
  EXPECT_EQ(Values(set), (std::array<float, kSetpointCount>{0, 0, 0, 0, 3, 1000}));
}

TEST_F(SetpointFileTest, AMissingFileResetsAllSix) {
  TSetpointSet set = Odd();
  LoadSetpointFile(set, folder.Path() / "typed name.orb");
  EXPECT_EQ(Values(set), kDefaults);
}

TEST_F(SetpointFileTest, LoadsEveryKeyIntoItsField) {
  // Accepted number forms: blanks around the number, an exponent with either letter case, a
  // leading plus, and a point with no digit before or after it. " 3.25e1 " must arrive as 32.5 and
  // "-1E3" as -1000.
  WriteAll({"1.5", "-2", " 3.25e1 ", "+.5", "5.", "-1E3"});
  TSetpointSet set;
  LoadSetpointFile(set, Path());
  EXPECT_EQ(Values(set), (std::array<float, kSetpointCount>{1.5f, -2, 32.5f, 0.5f, 5, -1000}));
}

TEST_F(SetpointFileTest, AnUnusableValueGivesTheDefaultNotTheCurrentValue) {
  // The comma, the hexadecimal prefix and the trailing unit each spoil the whole text, so "1,5"
  // does not load as 1. "1e39" is a well-formed number but lies above the largest float, about
  // 3.4e38.
  const std::vector<std::optional<std::string>> bad = {
      "", "abc", "1,5", "0x10", "1.5V", "1e39", "inf", "nan", std::nullopt /* no key line */};
  const std::array<std::string, kSetpointCount> good = {"1", "2", "3", "4", "5", "6"};
  for (std::size_t field = 0; field < kSetpointCount; ++field) {
    for (const std::optional<std::string>& text : bad) {
      std::string file = "[Early-ORB]\r\n";
      for (std::size_t i = 0; i < kSetpointCount; ++i) {
        // The header is added even when field 5 is the one left out, so that case has an empty
        // [System] section and not a missing one.
        if (i == 5) file += "[System]\r\n";
        if (i != field) {
          file += std::string(kKeys[i]) + "=" + good[i] + "\r\n";
        } else if (text) {
          file += std::string(kKeys[i]) + "=" + *text + "\r\n";
        }
      }
      WriteFile(file);
      TSetpointSet set = Odd();
      LoadSetpointFile(set, Path());
      std::array<float, kSetpointCount> expected = {1, 2, 3, 4, 5, 6};
      // Just the damaged field falls back. With field 2 bad the result is {1, 2, 0, 4, 5, 6}:
      // neither -3.125 from Odd() nor a reset of the neighbours.
      expected[field] = kDefaults[field];
      EXPECT_EQ(Values(set), expected) << "field " << field << ", value '" << text.value_or("<missing>") << "'";
    }
  }
}

TEST_F(SetpointFileTest, SectionAndKeyNamesMatchWithoutCase) {
  WriteFile("[EARLY-orb]\r\nat_revice0=1\r\nAT_REVICE1=2\r\norb_Revice0=3\r\nOrb_Revice1=4\r\norb_coef=5\r\n"
            "[system]\r\nCHIPSTDV=6\r\n");
  TSetpointSet set;
  LoadSetpointFile(set, Path());
  EXPECT_EQ(Values(set), (std::array<float, kSetpointCount>{1, 2, 3, 4, 5, 6}));

  // Saving replaces those lines in place instead of adding a second section.
  SaveSetpointFile(Odd(), Path());
  EXPECT_EQ(ReadFile(),
            "[EARLY-orb]\r\nat_revice0=-1.5\r\nAT_REVICE1=2.25\r\norb_Revice0=-3.125\r\nOrb_Revice1=4.5\r\n"
            "orb_coef=7.75\r\n[system]\r\nCHIPSTDV=1234\r\n");
}

TEST_F(SetpointFileTest, SavingANewFileWritesTheKeysInTheirOrder) {
  TSetpointSet set;
  ResetSetpoints(set);
  SaveSetpointFile(set, Path());
  EXPECT_EQ(ReadFile(),
            "[Early-ORB]\r\nAT_Revice0=0\r\nAT_Revice1=0\r\nORB_Revice0=0\r\nORB_Revice1=0\r\nORB_Coef=3\r\n"
            "\r\n[System]\r\nChipStdV=2500\r\n");
}

TEST_F(SetpointFileTest, SavingKeepsEveryOtherLine) {
  const std::string before =
      "; written by hand\r\n"
      "[Record]\r\n"
      "SecRec=1\r\n"
      "\r\n"
      "[Early-ORB]\r\n"
      "ORB_Coef = 9\r\n"
      "Unknown=x\r\n"
      "\r\n"
      "[Sensor]\r\n"
      "WriteKey=4321\r\n";
  WriteFile(before);
  // A new set already holds the defaults, which is why the saved file below shows AT_Revice1=0 and
  // ChipStdV=2500 without a call to ResetSetpoints.
  TSetpointSet set;
  set.ORB_Coef = 2.5f;
  set.AT_Revice0 = -1;
  SaveSetpointFile(set, Path());
  // An existing key keeps its place and the blanks around its equals sign. Absent keys go after
  // the last used line of their section, before the blank line that separates it from the next,
  // and an absent section is added at the end of the file.
  EXPECT_EQ(ReadFile(),
            "; written by hand\r\n"
            "[Record]\r\n"
            "SecRec=1\r\n"
            "\r\n"
            "[Early-ORB]\r\n"
            "ORB_Coef = 2.5\r\n"
            "Unknown=x\r\n"
            "AT_Revice0=-1\r\n"
            "AT_Revice1=0\r\n"
            "ORB_Revice0=0\r\n"
            "ORB_Revice1=0\r\n"
            "\r\n"
            "[Sensor]\r\n"
            "WriteKey=4321\r\n"
            "\r\n"
            "[System]\r\n"
            "ChipStdV=2500\r\n");
  EXPECT_TRUE(IniFile(Path()).ReadBool("Record", "SecRec", false));
}

TEST_F(SetpointFileTest, SaveAndLoadGiveBackTheSameSingleValues) {
  struct Case {
    float value;
    const char* text;
  };
  // The texts carry up to 15 significant digits of the float widened to double, without trailing
  // zeros, and switch to exponent form for very large or small values. Nine digits are enough to
  // restore a float, so loading gives back the identical value, down to the smallest denormal.
  const std::vector<Case> cases = {
      {0.1f, "0.100000001490116"},
      {-12.345f, "-12.3450002670288"},
      {-0.25f, "-0.25"},
      {123456.789f, "123456.7890625"},
      {1e10f, "10000000000"},
      {1e-7f, "1.0000000116861E-7"},
      {std::numeric_limits<float>::max(), "3.40282346638529E38"},
      {-std::numeric_limits<float>::denorm_min(), "-1.40129846432482E-45"},
  };
  for (std::size_t field = 0; field < kSetpointCount; ++field) {
    for (const Case& c : cases) {
      TSetpointSet saved = Odd();
      // The field table gives a pointer to member, so one loop can put the value in each of the
      // six fields while the other five keep their Odd() values.
      saved.*kSetpointFields[field].Field = c.value;
      SaveSetpointFile(saved, Path());
      EXPECT_EQ(IniFile(Path()).ReadString(kSetpointFields[field].Section, kSetpointFields[field].Key, ""), c.text)
          << "field " << field;
      TSetpointSet loaded;
      LoadSetpointFile(loaded, Path());
      EXPECT_EQ(Values(loaded), Values(saved)) << "field " << field << ", " << c.text;
    }
  }
}

TEST_F(SetpointFileTest, FileErrorsAreSilent) {
  const fs::path inMissingFolder = folder.Path() / "no such folder" / "a.orb";
  EXPECT_NO_THROW(SaveSetpointFile(Odd(), inMissingFolder));
  EXPECT_FALSE(fs::exists(inMissingFolder));

  // A folder standing at the file's own path makes both opening for writing and opening for
  // reading fail, whatever the rights of the user running the test.
  fs::create_directory(Path());
  EXPECT_NO_THROW(SaveSetpointFile(Odd(), Path()));
  EXPECT_TRUE(fs::is_directory(Path()));
  TSetpointSet set = Odd();
  EXPECT_NO_THROW(LoadSetpointFile(set, Path())) << "reading errors are silent too";
}

TEST(TakeSetpointTexts, TakesAllSixInOrder) {
  TSetpointSet set;
  EXPECT_EQ(TakeSetpointTexts(set, {"-1.5", "2.25", " -3.125 ", "4.5", "7.75", "1234"}), std::nullopt);
  EXPECT_EQ(set, Odd());
  // Entering 0.1 keeps the nearest single value.
  EXPECT_EQ(TakeSetpointTexts(set, {"0.1", "0", "0", "0", "3", " 500"}), std::nullopt);
  EXPECT_EQ(set.AT_Revice0, 0.1f);
  EXPECT_EQ(set.ChipStdV, 500);
}

TEST(TakeSetpointTexts, StopsAtTheFirstBadTextAndLeavesTheRest) {
  const std::array<float, kSetpointCount> taken = {11, 12, 13, 14, 15, 16};
  for (const char* bad : {"", "1,000", "abc", "1.2.3"}) {
    for (std::size_t at = 0; at < kSetpointCount; ++at) {
      std::array<std::string, kSetpointCount> texts = {"11", "12", "13", "14", "15", "16"};
      texts[at] = bad;
      // With the bad text at index 2, the result must be 2 and not 3, and the set must read {11,
      // 12, -3.125, 4.5, 7.75, 1234}. Fields before the bad one stay changed; nothing is rolled
      // back.
      if (at + 1 < kSetpointCount) texts[at + 1] = "oops";  // a later bad text is never reached
      TSetpointSet set = Odd();
      EXPECT_EQ(TakeSetpointTexts(set, texts), std::optional<std::size_t>(at)) << "'" << bad << "' at " << at;
      std::array<float, kSetpointCount> expected = Values(Odd());
      for (std::size_t i = 0; i < at; ++i) expected[i] = taken[i];
      EXPECT_EQ(Values(set), expected) << "'" << bad << "' at " << at;
    }
  }
}

TEST_F(SetpointFileTest, WriteKeyIsExactlyFourDecimalDigits) {
  struct Case {
    const char* file;
    std::optional<std::string> key;
  };
  // The key is kept as text, since "0000" has to keep its zeros. Blanks around it are dropped, but
  // a sign or an inner blank counts against the four digits even when the length is four, as in
  // "-123" and "12 4".
  const std::vector<Case> cases = {
      {"[Sensor]\r\nWriteKey=1234\r\n", "1234"},
      {"[Sensor]\r\nWriteKey=0000\r\n", "0000"},
      {"[sensor]\r\nwritekey = 9876 \r\n", "9876"},
      {"[Sensor]\r\nWriteKey=123\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=12345\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=12a4\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=-123\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=+123\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=12 4\r\n", std::nullopt},
      {"[Sensor]\r\nWriteKey=\r\n", std::nullopt},
      {"[Sensor]\r\nOtherKey=1234\r\n", std::nullopt},
      {"[System]\r\nWriteKey=1234\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    WriteFile(c.file);
    EXPECT_EQ(ReadWriteKey(Path()), c.key) << c.file;
  }
  fs::remove(Path());
  EXPECT_EQ(ReadWriteKey(Path()), std::nullopt) << "no file";
  EXPECT_FALSE(fs::exists(Path())) << "the key is never written";
}

}  // namespace
}  // namespace orb
