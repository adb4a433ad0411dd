/*
 * Checks the text frames spoken with the sensor, from building and receiving them to the
 * name=value lists they carry. A frame is a payload between "<" and ">", two hex checksum digits
 * and CR LF. Received bytes go through FrameAssembler, whose RxBuffer and RxCounter carry over
 * from one Feed to the next, so a frame may arrive in pieces and noise stays in front of what
 * follows. Recorder and the ControllerReceive fixture catch what comes out, the first at the
 * assembler and the second behind a LinkController on a fake port. Most rules are tables of cases,
 * and a new case is one more row.
 */
#include "link/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_controller.h"
#include "support/fake_serial_port.h"

namespace orb {
namespace {

// What the assembler reported for one check, with the buffer as the handler saw it.
struct Check {
  bool Good;
  std::string Buffer;
  bool operator==(const Check&) const = default;
};

// GoogleTest finds this function by its name and uses it to print a Check in failure messages.
void PrintTo(const Check& c, std::ostream* os) { *os << (c.Good ? "good " : "bad ") << '"' << c.Buffer << '"'; }

class Recorder {
 public:
  FrameAssembler Assembler;
  std::vector<Check> Checks;

  void Feed(std::string_view chunk) {
    // The buffer is copied inside the handler because the assembler empties it after the call, so
    // a later look would find nothing.
    Assembler.Feed(chunk, [this](bool good) { Checks.push_back({good, Assembler.RxBuffer}); });
  }
};

// --- BuildFrame -------------------------------------------------------------------------------

struct BuildCase {
  std::string Payload;
  std::string Frame;
};

// Named apart from the plain BuildFrame tests below, since GoogleTest does not allow TEST and
// TEST_P in one suite.
class BuildFrameTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildFrameTest, WritesMarksUppercaseChecksumAndCrLf) {
  const auto frame = BuildFrame(GetParam().Payload);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, GetParam().Frame);
}

// The checksum is what brings the byte sum, marks included, up to a multiple of 256. For "<abc>"
// the sum is 60 + 97 + 98 + 99 + 62 = 416, which is 160 modulo 256, and 256 - 160 = 96 = 0x60. For
// "<>" it is 122, giving 134 = 0x86.
INSTANTIATE_TEST_SUITE_P(
    KnownFrames, BuildFrameTest,
    testing::Values(BuildCase{"abc", "<abc>60\r\n"},
                    BuildCase{"RD,M01,M02,M05,M11,M12,", "<RD,M01,M02,M05,M11,M12,>7A\r\n"},
                    BuildCase{"", "<>86\r\n"},
                    // checksum below 16 keeps its leading zero
                    BuildCase{"|", "<|>0A\r\n"},
                    // byte sum already a multiple of 256
                    BuildCase{"AE", "<AE>00\r\n"}));

// The limit counts the two marks but not the checksum and CR LF: 46 + 2 = 48 passes and makes a
// frame of 52 bytes, 47 + 2 = 49 is refused.
TEST(BuildFrame, AcceptsMarkedTextOf48AndRefuses49) {
  const std::string longest(46, 'X');
  const auto frame = BuildFrame(longest);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->size(), 48u + 4u);
  EXPECT_EQ(frame->substr(0, 48), "<" + longest + ">");

  EXPECT_FALSE(BuildFrame(std::string(47, 'X')).has_value());
  EXPECT_FALSE(BuildFrame(std::string(200, 'X')).has_value());
}

// Ties sender and receiver together: both have to sum the same bytes, marks included. The payload
// "~~~~" makes the sum 4 * 126 + 122 = 626, which passes 256 twice, so the wrap is covered too.
TEST(BuildFrame, EveryBuiltFrameChecksGood) {
  for (const std::string payload : {"RD,M01,M02,M05,M11,M12,", "RW,E01=3.000,E11=0.000,", "AD,M01=25.30,", "~~~~"}) {
    Recorder r;
    r.Feed(*BuildFrame(payload));
    ASSERT_EQ(r.Checks.size(), 1u) << payload;
    EXPECT_EQ(r.Checks[0], (Check{true, "<" + std::string(payload) + ">"}));
  }
}

// --- ParseHexByte -----------------------------------------------------------------------------

struct HexCase {
  char High;
  char Low;
  int Value;
};

class ParseHexByteTest : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHexByteTest, GivesTheByte) {
  EXPECT_EQ(ParseHexByte(GetParam().High, GetParam().Low), GetParam().Value)
      << GetParam().High << GetParam().Low;
}

// The expected bytes follow from subtracting 48 from digits, space and CR, and 55 from letters and
// ">", then taking 16 * high + low modulo 256. So 'G' counts as 16, and "GG" gives 16 * 16 + 16 =
// 272, which wraps to 16. The last row gives 16 * 7 - 35 = 77.
INSTANTIATE_TEST_SUITE_P(
    Digits, ParseHexByteTest,
    testing::Values(HexCase{'0', '0', 0x00}, HexCase{'0', '9', 0x09}, HexCase{'7', 'A', 0x7A},
                    HexCase{'6', '0', 0x60}, HexCase{'F', 'F', 0xFF}, HexCase{'A', '5', 0xA5},
                    // lowercase high digit: 16 * 42 = 672 = 0xA0 modulo 256
                    HexCase{'a', '0', 0xA0}, HexCase{'f', '3', 0xF3},
                    // lowercase low digit: 32 too high
                    HexCase{'0', 'a', 0x0A + 32}, HexCase{'7', 'a', 0x7A + 32},
                    HexCase{'f', 'f', (0xFF + 32) % 256},
                    // no validity check: any pair gives some byte
                    HexCase{'G', '0', 0x00}, HexCase{'G', 'G', 16}, HexCase{' ', '0', 0x00},
                    HexCase{'>', '\r', (16 * 7 + (13 - 48) + 256) % 256}));

// --- Receive assembly -------------------------------------------------------------------------

struct AssemblyCase {
  // Becomes part of the test's name through the lambda at the end of the table, so it has to be
  // unique there and made of letters and digits.
  const char* Name;
  std::string Bytes;
  std::vector<Check> Expected;
};

class AssemblyTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(AssemblyTest, ChecksEachFrameInOrder) {
  Recorder r;
  r.Feed(GetParam().Bytes);
  EXPECT_EQ(r.Checks, GetParam().Expected);
  // After the last check the assembler is back between frames: nothing stored and the counter at
  // -2. The CR LF that follows the checksum leaves no trace.
  EXPECT_EQ(r.Assembler.RxBuffer, "");
  EXPECT_EQ(r.Assembler.RxCounter, -2);
}

TEST_P(AssemblyTest, GivesTheSameChecksWhenSplitAnywhere) {
  const std::string& bytes = GetParam().Bytes;
  // The cut runs from 1 to size - 1, so neither half is empty. Each cut needs a new Recorder,
  // because the state left by one run would leak into the next.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    Recorder r;
    r.Feed(std::string_view(bytes).substr(0, cut));
    r.Feed(std::string_view(bytes).substr(cut));
    EXPECT_EQ(r.Checks, GetParam().Expected) << "split at " << cut;
  }
  Recorder bytewise;
  // The view points at the loop variable, so the assembler has to take the byte before Feed
  // returns.
  for (char c : bytes) bytewise.Feed(std::string_view(&c, 1));
  EXPECT_EQ(bytewise.Checks, GetParam().Expected) << "one byte per chunk";
}

// A check cuts the last two characters off the buffer, reads them as a hex byte and calls the
// frame good when that byte plus the sum of the rest is a multiple of 256. "<abc>" with 60 gives
// 416 + 96 = 512, good; with "xx" in front it is 240 more, bad. In "<^_0>" the pair is "0>", worth
// 7, and the rest sums to 60 + 94 + 95 = 249, which makes 256 and passes.
INSTANTIATE_TEST_SUITE_P(
    Frames, AssemblyTest,
    testing::Values(
        AssemblyCase{"Good", "<abc>60\r\n", {{true, "<abc>"}}},
        AssemblyCase{"BadChecksum", "<abc>61\r\n", {{false, "<abc>"}}},
        AssemblyCase{"NoiseBeforeFrameIsSummedWithIt", "xx<abc>60\r\n", {{false, "xx<abc>"}}},
        AssemblyCase{"CrLfBetweenFramesIsNotStored", "\r\n\r\n<abc>60\r\n", {{true, "<abc>"}}},
        AssemblyCase{"TwoFramesInOneChunk",
                     "<abc>60\r\n<RD,M01,M02,M05,M11,M12,>7A\r\n",
                     {{true, "<abc>"}, {true, "<RD,M01,M02,M05,M11,M12,>"}}},
        AssemblyCase{"BadThenGood", "<abc>61\r\n<abc>60\r\n", {{false, "<abc>"}, {true, "<abc>"}}},
        AssemblyCase{"LowercaseHighLetterAccepted", "<ss>a0\r\n", {{true, "<ss>"}}},
        AssemblyCase{"UppercaseSameFrame", "<ss>A0\r\n", {{true, "<ss>"}}},
        AssemblyCase{"LowercaseLowLetterRejected", "<RD,M01,M02,M05,M11,M12,>7a\r\n",
                     {{false, "<RD,M01,M02,M05,M11,M12,>"}}},
        // CR and LF count as checksum characters: the frame's own last two characters are
        // taken as the pair.
        AssemblyCase{"NoChecksumUsesLastTwoCharacters", "<abc>\r\n", {{false, "<ab"}}},
        AssemblyCase{"NoChecksumGoodByChance", "<^_0>\r\n", {{true, "<^_"}}},
        // A second "<" only restarts the wait for ">"; the text before it stays.
        AssemblyCase{"SecondStartMarkKeepsText", "<ab<abc>60\r\n", {{false, "<ab<abc>"}}},
        // The checksum is the two characters after the last ">".
        AssemblyCase{"SecondEndMarkRestartsCount", "<a>b>60\r\n", {{false, "<a>b>"}}}),
    [](const testing::TestParamInfo<AssemblyCase>& info) { return std::string(info.param.Name); });

TEST(Assembly, HandlerReadsTheMarkedTextDuringTheCall) {
  FrameAssembler assembler;
  std::string seen;
  // Ends on the ">", so the counter has only just started and no handler call is due. The two
  // digits in the next chunk complete the frame.
  assembler.Feed("<AD,M01=25.30,>", [](bool) { FAIL() << "no check before the checksum"; });
  assembler.Feed("0A\r\n", [&](bool) { seen = assembler.RxBuffer; });
  EXPECT_EQ(seen, "<AD,M01=25.30,>");
  EXPECT_EQ(assembler.RxBuffer, "");
}

// The counter is the assembler's state: -2 between frames, -1 after "<" while waiting for ">", 0
// at ">", then one up per checksum character. The "q" shows that text outside a frame is stored
// without moving it.
TEST(Assembly, CountsStateAsBytesArrive) {
  FrameAssembler a;
  const auto none = [](bool) {};
  EXPECT_EQ(a.RxCounter, -2);
  a.Feed("q", none);
  EXPECT_EQ(a.RxCounter, -2);
  a.Feed("<ab", none);
  EXPECT_EQ(a.RxCounter, -1);
  a.Feed(">", none);
  EXPECT_EQ(a.RxCounter, 0);
  a.Feed("6", none);
  EXPECT_EQ(a.RxCounter, 1);
  EXPECT_EQ(a.RxBuffer, "q<ab>6");
}

TEST(Assembly, CheckOnTooShortBufferEndsTheChunkAndRunsAgainLater) {
  Recorder r;
  // ">" on an empty buffer, then CR LF: the check finds one character and gives up; the good
  // frame later in the same chunk is dropped with the rest of it.
  r.Feed(">\r\n<abc>60\r\n");
  EXPECT_TRUE(r.Checks.empty());
  EXPECT_EQ(r.Assembler.RxBuffer, ">");
  EXPECT_EQ(r.Assembler.RxCounter, 2);

  // Neither "<" nor ">": the check runs again on the buffer as it then stands.
  r.Feed("x");
  // The "x" makes the buffer ">x", now long enough to check. Both characters are taken as the
  // pair, so nothing is left to sum, and the pair is worth 16 * 7 + 65 = 177, not 0: a bad check
  // with an empty buffer.
  ASSERT_EQ(r.Checks.size(), 1u);
  EXPECT_FALSE(r.Checks[0].Good);
  EXPECT_EQ(r.Checks[0].Buffer, "");
  EXPECT_EQ(r.Assembler.RxBuffer, "");
  EXPECT_EQ(r.Assembler.RxCounter, -2);

  r.Feed("<abc>60\r\n");
  ASSERT_EQ(r.Checks.size(), 2u);
  EXPECT_EQ(r.Checks[1], (Check{true, "<abc>"}));
}

// After ">" CR LF a check is pending on a one-character buffer. The "<" puts the counter back to
// waiting for ">", so the old ">" is summed with the frame: 416 + 62 + 96 = 574 is no multiple of
// 256, and a frame that was right by itself fails.
TEST(Assembly, StrayEndMarkIsCarriedIntoTheNextFrame) {
  Recorder r;
  r.Feed(">\r\n");
  r.Feed("<abc>60\r\n");  // "<" does not run the pending check and does not empty the buffer
  ASSERT_EQ(r.Checks.size(), 1u);
  EXPECT_EQ(r.Checks[0], (Check{false, "><abc>"}));
}

// The bound is tested after each chunk and not just at the end, since a discard could hide growth
// in between. Noise without marks leads to no check and leaves the counter at -2.
TEST(Assembly, NoiseNeverGrowsTheBufferPastItsBound) {
  Recorder r;
  const std::string noise(1000, 'x');
  for (int i = 0; i < 20; ++i) {
    r.Feed(noise);
    ASSERT_LE(r.Assembler.RxBuffer.size(), kMaxRxBuffer);
  }
  EXPECT_TRUE(r.Checks.empty());
  EXPECT_EQ(r.Assembler.RxCounter, -2);
}

TEST(Assembly, FrameStartingRightAfterTheDiscardAssembles) {
  Recorder r;
  // Fills the buffer exactly to its bound, which is still allowed. The "<" of the next chunk is
  // the byte too many: the noise goes and the frame starts in an empty buffer, so its sum is
  // right.
  r.Feed(std::string(kMaxRxBuffer, 'x'));
  EXPECT_EQ(r.Assembler.RxBuffer.size(), kMaxRxBuffer);
  r.Feed("<abc>60\r\n");
  ASSERT_EQ(r.Checks.size(), 1u);
  EXPECT_EQ(r.Checks[0], (Check{true, "<abc>"}));
}

TEST(Assembly, UnendedFrameIsDroppedAtTheBoundAndAssemblyReturnsBetweenFrames) {
  Recorder r;
  // "<" and the filler together reach the bound exactly, so the frame is still open here. The next
  // byte discards it, is itself stored as the first of the new buffer, and puts the counter back
  // to -2.
  r.Feed("<" + std::string(kMaxRxBuffer - 1, 'y'));
  EXPECT_EQ(r.Assembler.RxCounter, -1);
  r.Feed("z");
  EXPECT_EQ(r.Assembler.RxBuffer, "z");
  EXPECT_EQ(r.Assembler.RxCounter, -2);
  EXPECT_TRUE(r.Checks.empty());
}

// --- Through the link controller: the receive log and OnFrame ---------------------------------

class ControllerReceive : public testing::Test {
 protected:
  // Declared before the link, which is constructed with a reference to it and has to be destroyed
  // first.
  test::FakeSerialPort port;
  LinkController link{port, "."};
  std::vector<std::string> log;
  std::vector<std::string> frames;

  void SetUp() override {
    link.ReceiveLogEnabled = true;
    link.OnReceiveLog = [this](const std::string& line) { log.push_back(line); };
    link.OnFrame = [this](LinkController& sender) {
      EXPECT_EQ(&sender, &link);
      frames.push_back(sender.RxBuffer());
    };
  }
};

TEST_F(ControllerReceive, GoodFrameIsLoggedWithoutChecksumAndRaisesOnFrame) {
  port.Receive("<abc>60\r\n");
  EXPECT_EQ(log, std::vector<std::string>{"<abc>"});
  EXPECT_EQ(frames, std::vector<std::string>{"<abc>"});
}

// A failed check gives a log line with a prefix and the marked text, but no OnFrame call. The
// second frame is right by itself and fails through the noise in front of it.
TEST_F(ControllerReceive, BadFrameIsOnlyLogged) {
  port.Receive("<abc>61\r\n");
  port.Receive("xx<abc>60\r\n");
  EXPECT_EQ(log, (std::vector<std::string>{"SumCheck Error! : <abc>", "SumCheck Error! : xx<abc>"}));
  EXPECT_TRUE(frames.empty());
}

// The flag governs the log alone: the good frame of the chunk still reaches the subscriber and the
// bad one is still held back.
TEST_F(ControllerReceive, NothingIsLoggedWhileTheLogIsOff) {
  link.ReceiveLogEnabled = false;
  port.Receive("<abc>60\r\n<abc>61\r\n");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(frames, std::vector<std::string>{"<abc>"});
}

// --- JoinPairs --------------------------------------------------------------------------------

PairTable MakeTable(std::initializer_list<NamedValue> pairs) {
  PairTable table{};
  std::size_t i = 0;
  for (const NamedValue& p : pairs) table[i++] = p;
  return table;
}

struct JoinCase {
  const char* Name;
  // Text already in the list before the call. It is kept and counts towards the length limit.
  std::string Start;
  std::vector<NamedValue> Pairs;
  int Count;
  std::string List;
  int Appended;
};

class JoinPairsTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPairsTest, AppendsWhatFits) {
  PairTable table{};
  for (std::size_t i = 0; i < GetParam().Pairs.size(); ++i) table[i] = GetParam().Pairs[i];
  std::string list = GetParam().Start;
  EXPECT_EQ(JoinPairs(table, GetParam().Count, list), GetParam().Appended);
  EXPECT_EQ(list, GetParam().List);
  EXPECT_LE(list.size(), kMaxPairList);
}

// Defined outside the table because three cases share it with different counts.
const std::vector<NamedValue> kSetpointPairs{{"E01", "3.000"}, {"E11", "0.000"}, {"E12", "0.000"}};

// A pair costs its name, its value and two characters for "=" and ",", and goes in whole or not at
// all. The first pair that does not fit ends the joining, and the result tells the caller how many
// went in, so that it can go on from there.
INSTANTIATE_TEST_SUITE_P(
    Lists, JoinPairsTest,
    testing::Values(
        JoinCase{"ThreePairs", "", kSetpointPairs, 3, "E01=3.000,E11=0.000,E12=0.000,", 3},
        JoinCase{"CountLimits", "", kSetpointPairs, 2, "E01=3.000,E11=0.000,", 2},
        JoinCase{"CountZero", "", kSetpointPairs, 0, "", 0},
        JoinCase{"AppendsToExistingText", "X,", {{"E01", "3.000"}}, 1, "X,E01=3.000,", 1},
        JoinCase{"EmptyNameAndValue", "", {{"", ""}}, 1, "=,", 1},
        // 0 + 1 + 44 + 2 = 47: fits exactly
        JoinCase{"ReachesFortySeven", "", {{"N", std::string(44, '9')}}, 1, "N=" + std::string(44, '9') + ",", 1},
        // 48 does not fit
        JoinCase{"FortyEightRefused", "", {{"N", std::string(45, '9')}}, 1, "", 0},
        // four pairs of ten make 40; the fifth would make 50; the short sixth would fit but
        // comes after a refused pair
        JoinCase{"StopsAtFirstPairThatDoesNotFit",
                 "",
                 {{"E01", "3.000"}, {"E02", "3.000"}, {"E03", "3.000"}, {"E04", "3.000"}, {"E05", "3.000"}, {"A", "1"}},
                 6,
                 "E01=3.000,E02=3.000,E03=3.000,E04=3.000,",
                 4}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.Name); });

// --- SplitPairs -------------------------------------------------------------------------------

struct SplitCase {
  const char* Name;
  std::string List;
  std::vector<NamedValue> Pairs;
};

class SplitPairsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPairsTest, FillsTheTableFromTheFront) {
  // A marker value in all entries shows that SplitPairs leaves those behind the last stored pair
  // as they were. A caller has to go by the returned count and not look for empty entries.
  const NamedValue untouched{"untouched", "untouched"};
  PairTable table;
  table.fill(untouched);
  const int stored = SplitPairs(GetParam().List, table);
  ASSERT_EQ(stored, static_cast<int>(GetParam().Pairs.size()));
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i < GetParam().Pairs.size()) {
      EXPECT_EQ(table[i], GetParam().Pairs[i]) << "pair " << i;
    } else {
      EXPECT_EQ(table[i], untouched) << "pair " << i;
    }
  }
}

// A pair is stored when its comma arrives, so text after the last comma is dropped. The first "="
// switches from name to value and no "=" is stored, which is how "A=1=2," becomes A with 12.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitPairsTest,
    testing::Values(SplitCase{"Empty", "", {}},
                    SplitCase{"TrailingUnterminatedPairDropped", "M01=25.3,M02=40.1", {{"M01", "25.3"}}},
                    SplitCase{"TwoCommasAlone", ",,", {{"", ""}, {"", ""}}},
                    SplitCase{"SecondEqualsSignDropped", "A=1=2,", {{"A", "12"}}},
                    SplitCase{"DoubleEqualsSign", "A==1,", {{"A", "1"}}},
                    SplitCase{"NameOnly", "NAME,", {{"NAME", ""}}},
                    SplitCase{"ValueOnly", "=5,", {{"", "5"}}},
                    SplitCase{"Reply",
                              "M01=25.30,M02=41.20,M05=30.10,",
                              {{"M01", "25.30"}, {"M02", "41.20"}, {"M05", "30.10"}}},
                    SplitCase{"NoComma", "M01=25.3", {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.Name); });

// The table holds twenty pairs. What comes after is dropped without an error, and the count is
// that of the stored pairs, not of those in the text.
TEST(SplitPairs, KeepsTheFirstTwentyOfTwentyFive) {
  std::string list;
  for (int i = 1; i <= 25; ++i) list += "N" + std::to_string(i) + "=" + std::to_string(i * 10) + ",";
  PairTable table{};
  ASSERT_EQ(SplitPairs(list, table), 20);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(table[static_cast<std::size_t>(i - 1)], (NamedValue{"N" + std::to_string(i), std::to_string(i * 10)}));
  }
}

TEST(SplitPairs, ReadsBackWhatJoinPairsWrote) {
  const PairTable pairs = MakeTable({{"E01", "3.000"}, {"E11", "-0.500"}, {"E12", "12.25"}});
  std::string list;
  ASSERT_EQ(JoinPairs(pairs, 3, list), 3);
  PairTable back{};
  ASSERT_EQ(SplitPairs(list, back), 3);
  // Compares all entries, which works because both tables start empty behind the three pairs.
  EXPECT_EQ(back, pairs);
}

}  // namespace
}  // namespace orb
