/*
 * Feeds argument lists, without a program name in front, to ParseOptions and checks the result: an
 * empty Error with the options filled in, or a message that points at the fault. Accepted input is
 * judged by a predicate per case, refused input by text searched for in Error, so the wording
 * around that text may change. Cases share no state, since each list gets its own ParsedOptions.
 * The last test checks HelpText for an entry and a default per option.
 */
#include "orb-sim/sim_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orb::sim {
namespace {

// The optional fields must come back empty, not zero, so that a limit or start time nobody gave
// stays distinct from one given as a number.
TEST(ParseOptions, NoArgumentsGiveTheDefaults) {
  const ParsedOptions p = ParseOptions({});
  ASSERT_EQ(p.Error, "");
  const SimOptions& o = p.Options;
  EXPECT_EQ(o.LinkPath, "");
  EXPECT_EQ(o.DevicePath, "");
  EXPECT_EQ(o.Baud, 38400);
  EXPECT_FALSE(o.Seconds.has_value());
  EXPECT_FALSE(o.HangupAfter.has_value());
  EXPECT_FALSE(o.StartTimeOfDay.has_value());
  EXPECT_EQ(o.Speed, 1.0);
  EXPECT_EQ(o.Seed, 1u);
  EXPECT_EQ(o.Scene, Scenario::Outdoor);
  EXPECT_TRUE(o.Fixed.empty());
  EXPECT_EQ(o.WriteKey, "1234");
  EXPECT_EQ(o.Faults.Drop, 0);
  EXPECT_EQ(o.Faults.Corrupt, 0);
  EXPECT_EQ(o.Faults.Noise, 0);
  EXPECT_EQ(o.Faults.Shuffle, 0);
  EXPECT_EQ(o.Faults.BadVerb, 0);
  EXPECT_EQ(o.Faults.GarbageValue, 0);
  EXPECT_EQ(o.Faults.DelayMs, 0);
  EXPECT_FALSE(o.Faults.Silent);
  EXPECT_FALSE(o.Faults.Spell.has_value());
  EXPECT_FALSE(o.Verbose);
  EXPECT_FALSE(o.Help);
}

struct GoodCase {
  std::vector<std::string> Args;
  // A predicate lets a single test body check fields of different types, and several fields at
  // once where options act together.
  std::function<bool(const SimOptions&)> Holds;
};

class GoodOptionTest : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptionTest, IsTakenIntoTheOptions) {
  const ParsedOptions p = ParseOptions(GetParam().Args);
  ASSERT_EQ(p.Error, "");
  EXPECT_TRUE(GetParam().Holds(p.Options));
}

// Times become seconds: 14:30 is 14 * 3600 + 30 * 60 = 52200, and 06:05:09 is 21909. The long seed
// lies above 2^53, so reading it through a double would round it to 18446744073709552 and fail the
// case. Fractions may be 0 or 1 themselves, and .5 needs no leading zero.
INSTANTIATE_TEST_SUITE_P(
    Options, GoodOptionTest,
    testing::Values(
        GoodCase{{"--link", "/tmp/x"}, [](const SimOptions& o) { return o.LinkPath == "/tmp/x"; }},
        GoodCase{{"--device", "/dev/ttyUSB0", "--baud", "9600"},
                 [](const SimOptions& o) { return o.DevicePath == "/dev/ttyUSB0" && o.Baud == 9600; }},
        GoodCase{{"--seconds", "2.5"}, [](const SimOptions& o) { return o.Seconds == 2.5; }},
        GoodCase{{"--hangup-after", "1"}, [](const SimOptions& o) { return o.HangupAfter == 1.0; }},
        GoodCase{{"--start", "14:30"}, [](const SimOptions& o) { return o.StartTimeOfDay == 14 * 3600.0 + 30 * 60; }},
        GoodCase{{"--start", "06:05:09"}, [](const SimOptions& o) { return o.StartTimeOfDay == 6 * 3600.0 + 5 * 60 + 9; }},
        GoodCase{{"--speed", "60"}, [](const SimOptions& o) { return o.Speed == 60.0; }},
        GoodCase{{"--seed", "18446744073709551"}, [](const SimOptions& o) { return o.Seed == 18446744073709551ull; }},
        GoodCase{{"--scenario", "hot"}, [](const SimOptions& o) { return o.Scene == Scenario::Hot; }},
        GoodCase{{"--scenario=indoor"}, [](const SimOptions& o) { return o.Scene == Scenario::Indoor; }},
        GoodCase{{"--write-key", "0042"}, [](const SimOptions& o) { return o.WriteKey == "0042"; }},
        GoodCase{{"--drop", "0.25"}, [](const SimOptions& o) { return o.Faults.Drop == 0.25; }},
        GoodCase{{"--drop=1"}, [](const SimOptions& o) { return o.Faults.Drop == 1.0; }},
        GoodCase{{"--corrupt", "0.5"}, [](const SimOptions& o) { return o.Faults.Corrupt == 0.5; }},
        GoodCase{{"--noise", "0"}, [](const SimOptions& o) { return o.Faults.Noise == 0.0; }},
        GoodCase{{"--shuffle", ".5"}, [](const SimOptions& o) { return o.Faults.Shuffle == 0.5; }},
        GoodCase{{"--bad-verb", "1"}, [](const SimOptions& o) { return o.Faults.BadVerb == 1.0; }},
        GoodCase{{"--garbage-value", "0.1"}, [](const SimOptions& o) { return o.Faults.GarbageValue == 0.1; }},
        GoodCase{{"--delay-ms", "300"}, [](const SimOptions& o) { return o.Faults.DelayMs == 300; }},
        GoodCase{{"--silent"}, [](const SimOptions& o) { return o.Faults.Silent; }},
        GoodCase{{"--silent-after", "2.5", "--silent-for", "0.75"},
                 [](const SimOptions& o) {
                   // Spell is tested before it is dereferenced. A timed spell also leaves the
                   // separate Silent flag off.
                   return o.Faults.Spell && o.Faults.Spell->After == 2.5 && o.Faults.Spell->For == 0.75 &&
                          !o.Faults.Silent;
                 }},
        GoodCase{{"--silent-for=20", "--silent-after=.5"},
                 [](const SimOptions& o) {
                   // Here the duration comes before the start, so the two halves must be paired by
                   // name and not by the order they arrive in.
                   return o.Faults.Spell && o.Faults.Spell->After == 0.5 && o.Faults.Spell->For == 20.0;
                 }},
        GoodCase{{"--fixed", "M05=1e39", "--fixed-after", "60", "--fixed-for", "30"},
                 [](const SimOptions& o) {
                   // The spell for pinned values is separate from the silent one, so Spell stays
                   // empty. The pinned 1e39 exceeds a float's range, about 3.4e38, and must still
                   // be accepted.
                   return o.Faults.FixedSpell && o.Faults.FixedSpell->After == 60.0 &&
                          o.Faults.FixedSpell->For == 30.0 && !o.Faults.Spell;
                 }},
        GoodCase{{"--verbose"}, [](const SimOptions& o) { return o.Verbose; }},
        GoodCase{{"--help"}, [](const SimOptions& o) { return o.Help; }},
        GoodCase{{"--fixed", "M01=21.50", "--fixed", "S11=abc", "--fixed", "M01=22", "--fixed", "M02="},
                 [](const SimOptions& o) {
                   using Pin = std::pair<std::string, std::string>;
                   // A code given twice keeps its later value and its later place: M01=21.50 is
                   // dropped, and M01=22 follows S11. An empty value after '=' is legal and kept
                   // as an empty string.
                   return o.Fixed == std::vector<Pin>{{"S11", "abc"}, {"M01", "22"}, {"M02", ""}};
                 }}));

class BadOptionTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptionTest, IsRefusedWithAMessageNamingIt) {
  const ParsedOptions p = ParseOptions(GetParam());
  EXPECT_NE(p.Error, "");
  // The message names the option or argument at fault.
  bool named = false;
  // An argument is cut at its first '=', so --silent=1 is searched for as --silent; without a '='
  // substr keeps the whole argument. One hit is enough.
  for (const std::string& arg : GetParam()) {
    const std::string name = arg.substr(0, arg.find('='));
    named = named || p.Error.find(name) != std::string::npos;
  }
  EXPECT_TRUE(named) << p.Error;
}

// Refusals cover values out of range (--drop 1.5), malformed text (--start 7:00 has a one-digit
// hour), a missing value (--link), a value on a flag (--silent=1), and options that need or
// exclude one another. A seed of -3 must not be wrapped to 18446744073709551613, as the C function
// strtoull would do.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionTest,
    testing::Values(std::vector<std::string>{"--drop", "1.5"}, std::vector<std::string>{"--drop", "-0.1"},
                    std::vector<std::string>{"--corrupt", "x"}, std::vector<std::string>{"--noise", "nan"},
                    std::vector<std::string>{"--baud", "12345"}, std::vector<std::string>{"--baud", "fast"},
                    std::vector<std::string>{"--scenario", "desert"}, std::vector<std::string>{"--write-key", "123"},
                    std::vector<std::string>{"--write-key", "12a4"}, std::vector<std::string>{"--seconds", "0"},
                    std::vector<std::string>{"--seconds", "-1"}, std::vector<std::string>{"--hangup-after", "soon"},
                    std::vector<std::string>{"--start", "25:00"}, std::vector<std::string>{"--start", "7:00"},
                    std::vector<std::string>{"--speed", "0"}, std::vector<std::string>{"--seed", "-3"},
                    std::vector<std::string>{"--delay-ms", "-5"}, std::vector<std::string>{"--fixed", "M01"},
                    std::vector<std::string>{"--fixed", "=5"}, std::vector<std::string>{"--fixed", "M01=1,2"},
                    std::vector<std::string>{"--fixed", "M01=<"}, std::vector<std::string>{"--bogus"},
                    std::vector<std::string>{"stray"}, std::vector<std::string>{"--link"},
                    std::vector<std::string>{"--silent=1"}, std::vector<std::string>{"--silent-after", "2"},
                    std::vector<std::string>{"--silent-for=2"},
                    std::vector<std::string>{"--fixed", "M01=nan", "--fixed-after", "2"},
                    std::vector<std::string>{"--fixed-for", "2", "--fixed-after", "1"},
                    std::vector<std::string>{"--fixed", "M01=nan", "--fixed-for", "0", "--fixed-after", "1"},
                    std::vector<std::string>{"--link", "/tmp/a", "--device", "/dev/ttyS0"}));

// Each case names the option whose value is at fault; the message must blame that one.
struct BadSpellCase {
  std::vector<std::string> Args;
  // Neither --silent-after nor --silent-for contains the other, so finding this text in the
  // message tells the two apart.
  std::string Blamed;
};

// The option not blamed holds a valid 1 in each case. 1s must fail for its trailing letter, and
// 1e999 overflows a double, whose largest value is about 1.8e308.
TEST(ParseOptions, ABadSilentSpellValueIsRefusedNamingTheOptionAtFault) {
  const std::vector<BadSpellCase> cases = {
      {{"--silent-after", "0", "--silent-for", "1"}, "--silent-after"},
      {{"--silent-after", "-2", "--silent-for", "1"}, "--silent-after"},
      {{"--silent-after", "soon", "--silent-for", "1"}, "--silent-after"},
      {{"--silent-after", "", "--silent-for", "1"}, "--silent-after"},
      {{"--silent-after", "1", "--silent-for", "0"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for", "-0.5"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for", "1s"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for", "nan"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for", "inf"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for", "1e999"}, "--silent-for"},
      {{"--silent-after", "1", "--silent-for"}, "--silent-for"},
  };
  for (const BadSpellCase& c : cases) {
    const ParsedOptions p = ParseOptions(c.Args);
    EXPECT_NE(p.Error.find(c.Blamed), std::string::npos) << testing::PrintToString(c.Args) << ": " << p.Error;
    // A half that parsed well must not leave a spell behind: Spell stays empty unless both values
    // are good.
    EXPECT_FALSE(p.Options.Faults.Spell.has_value()) << testing::PrintToString(c.Args);
  }
}

TEST(ParseOptions, EitherHalfOfTheSilentSpellAloneAsksForTheOther) {
  const ParsedOptions afterOnly = ParseOptions({"--silent-after", "3"});
  EXPECT_NE(afterOnly.Error.find("needs --silent-for"), std::string::npos) << afterOnly.Error;
  const ParsedOptions forOnly = ParseOptions({"--seed", "2", "--silent-for", "3"});
  EXPECT_NE(forOnly.Error.find("needs --silent-after"), std::string::npos) << forOnly.Error;
  // Plain --silent is another fault and does not make up the missing half.
  const ParsedOptions withSilent = ParseOptions({"--silent", "--silent-for", "3"});
  EXPECT_NE(withSilent.Error.find("needs --silent-after"), std::string::npos) << withSilent.Error;
}

TEST(ParseOptions, WriteDayTakesAFolderADayAndTheLayout) {
  const ParsedOptions p = ParseOptions({"--write-day", "build/bin", "--day=2025-08-05", "--long-rows", "--scenario", "hot"});
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(p.Options.WriteDayFolder, "build/bin");
  // Dereferencing an empty optional is undefined, so the test must stop here if no day was stored.
  ASSERT_TRUE(p.Options.DayDate.has_value());
  // The date is held as year, month, day. The outer parentheses keep the preprocessor from
  // splitting the macro argument at the commas inside the braces.
  EXPECT_EQ(*p.Options.DayDate, (std::array<int, 3>{2025, 8, 5}));
  EXPECT_TRUE(p.Options.LongRows);
  EXPECT_FALSE(ParseOptions({"--write-day", "x"}).Options.DayDate.has_value());
  struct Bad {
    std::vector<std::string> Args;
    const char* Error;
  };
  // The month and day need two digits and dashes, --day and --long-rows each depend on
  // --write-day, and an empty folder after '=' counts as no folder.
  const Bad bad[] = {
      {{"--write-day", "x", "--day", "2025-8-5"}, "YYYY-MM-DD"},
      {{"--write-day", "x", "--day", "2025/08/05"}, "YYYY-MM-DD"},
      {{"--day", "2025-08-05"}, "go with --write-day"},
      {{"--long-rows"}, "go with --write-day"},
      {{"--write-day="}, "a folder"},
  };
  for (const Bad& b : bad) {
    const ParsedOptions r = ParseOptions(b.Args);
    EXPECT_NE(r.Error.find(b.Error), std::string::npos) << r.Error;
  }
}

TEST(HelpText, ListsEveryOptionWithItsDefault) {
  const std::string help = HelpText();
  for (const char* option :
       {"--link", "--device", "--baud", "--seconds", "--hangup-after", "--scenario", "--seed", "--start", "--speed",
        "--fixed", "--write-key", "--drop", "--corrupt", "--noise", "--shuffle", "--bad-verb", "--garbage-value",
        "--delay-ms", "--silent", "--silent-after", "--silent-for", "--verbose", "--help", "--write-day", "--day",
        "--long-rows"}) {
    // The spaces on both sides make this an exact match on the name: without them --silent would
    // also be found in --silent-after, and --day in --write-day.
    const auto at = help.find(std::string("  ") + option + " ");
    // Stopping here matters, because substr throws out_of_range when its start is npos.
    ASSERT_NE(at, std::string::npos) << option;
    // Each option's description (up to the next option) names its default.
    const auto next = help.find("\n  --", at + 1);
    const std::string entry = help.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (std::string(option) != "--help") {
      EXPECT_NE(entry.find("default"), std::string::npos) << entry;
    }
  }
}

}  // namespace
}  // namespace orb::sim
