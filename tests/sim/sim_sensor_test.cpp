/*
 * Drives a simulated sensor in process, with no terminal or child process: request frames go into
 * Feed, and the exchanges that come back are judged by the monitor's own receive and parse
 * helpers. Each test owns its sensors, because setpoints, the write lock, a half-received frame
 * and the random state carry over from one Feed to the next. Expected readings are not typed in
 * but computed from the same sensor's model at the same time of day. Feed takes that time
 * separately from the seconds of the run, which decide when a spell begins and ends. Fault tests
 * use fixed seeds, so a failure repeats.
 */
#include "orb-sim/sim_sensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/numtext.h"
#include "sim_test_helpers.h"

namespace orb::sim {
namespace {

using test::CheckAsMonitor;
using test::ExpectEchoes;
using test::MonitorFrame;
using test::ParseReply;
using test::ParsedReply;
using test::PollGroups;
using test::ReadPayload;

// 43200 seconds since midnight. Expected values must be measured at the same t that was passed to
// Feed, or they describe another moment than the reply does.
constexpr double kNoon = 12 * 3600.0;

// Sends one request frame and returns the one exchange it made.
Exchange Ask(SimSensor& sensor, std::string_view payload, double t = kNoon) {
  // Feed returns an exchange for each request frame completed by the bytes it is given, even when
  // the sensor does not answer, so a whole frame must yield exactly one.
  const std::vector<Exchange> exchanges = sensor.Feed(MonitorFrame(payload), t);
  EXPECT_EQ(exchanges.size(), 1u) << payload;
  // EXPECT_EQ does not stop the function, and front() on an empty vector is undefined, so a failed
  // count falls back to a default exchange.
  return exchanges.empty() ? Exchange{} : exchanges.front();
}

// The reply to one request as the monitor takes it; an empty verb when nothing good came.
ParsedReply AskAndParse(SimSensor& sensor, std::string_view payload, double t = kNoon) {
  // An exchange without reply bytes yields no frame and ends in the same empty ParsedReply as a
  // bad checksum. Tests that must tell the two apart look at the Exchange itself.
  const auto frames = CheckAsMonitor(Ask(sensor, payload, t).Bytes);
  if (frames.size() != 1 || !frames[0].Good) return {};
  return ParseReply(frames[0].Marked);
}

// A code missing from the reply is reported as a failure here, because an empty string alone is
// also the legitimate value of an unknown code. With duplicate codes the first one wins.
std::string ValueOf(const ParsedReply& reply, std::string_view code) {
  for (const NamedValue& p : reply.Pairs) {
    if (p.Name == code) return p.Value;
  }
  ADD_FAILURE() << "no " << code << " in the reply";
  return {};
}

double NumberOf(const ParsedReply& reply, std::string_view code) {
  const auto v = ParseNumber(ValueOf(reply, code));
  EXPECT_TRUE(v.has_value()) << code;
  // NAN compares unequal to everything and is near nothing, so a value that did not parse also
  // fails the caller's own comparison and cannot pass as a number.
  return v.value_or(NAN);
}

// --- The reply frame ---------------------------------------------------------------------------

TEST(BuildReplyFrame, IsTheMonitorsFrameForPayloadsThatFit) {
  // From the empty payload up to 46 characters, both builders must agree byte for byte.
  for (const std::string& payload :
       {std::string(), std::string("abc"), std::string("AD,M01=25.12,"), std::string(46, 'x')}) {
    EXPECT_EQ(BuildReplyFrame(payload), MonitorFrame(payload)) << payload;
  }
}

TEST(BuildReplyFrame, LongerRepliesStillPassTheMonitorsCheck) {
  // Three characters for the verb and comma plus five items of ten make 53, which BuildFrame
  // refuses. The reply builder must still frame it, since a read of five codes produces a reply of
  // this size.
  const std::string payload = "AD,M21=25.12,M22=24.01,M31=12.34,M32=15.67,M33=20.12,";
  ASSERT_FALSE(BuildFrame(payload).has_value());  // past what the monitor itself may send
  const auto frames = CheckAsMonitor(BuildReplyFrame(payload));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].Good);
  // Marked keeps the angle brackets around the payload, which is also the form ParseReply is
  // given.
  EXPECT_EQ(frames[0].Marked, "<" + payload + ">");
}

// --- Reads -------------------------------------------------------------------------------------

class PollGroupTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PollGroupTest, ReplyListsExactlyTheRequestedCodesInOrderWithTheModelsValues) {
  const std::vector<std::string>& codes = GetParam();
  SimSensor sensor(Scenario::Outdoor, 7);
  // 7200, 43200 and 63000 seconds, so the codes are compared at three different points of the day
  // on one sensor.
  for (double t : {2 * 3600.0, kNoon, 17.5 * 3600.0}) {
    const ParsedReply reply = AskAndParse(sensor, ReadPayload(codes), t);
    EXPECT_EQ(reply.Verb, "AD");
    EXPECT_EQ(reply.Names(), codes);
    // Nothing has been written to this sensor, so a default second argument gives the same
    // readings as the reply. Measuring again at the same t must not change the result.
    const Readings r = sensor.Model().Measure(t, {});
    for (const std::string& code : codes) EXPECT_EQ(ValueOf(reply, code), ItemText(*FindItem(code), r)) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(FiveGroups, PollGroupTest, testing::ValuesIn(PollGroups()));

TEST(SimSensorRead, UnknownCodesAreAnsweredWithAnEmptyValueInTheirPlace) {
  SimSensor sensor(Scenario::Outdoor, 1);
  // Known codes stand at both ends so that a skipped or shifted unknown one would show. The
  // lower-case m02 beside M02 pins down that codes are matched by case.
  const ParsedReply reply = AskAndParse(sensor, "RD,M01,X99,M00,m02,M02,");
  EXPECT_EQ(reply.Names(), (std::vector<std::string>{"M01", "X99", "M00", "m02", "M02"}));
  EXPECT_FALSE(ValueOf(reply, "M01").empty());
  EXPECT_EQ(ValueOf(reply, "X99"), "");
  EXPECT_EQ(ValueOf(reply, "M00"), "");
  EXPECT_EQ(ValueOf(reply, "m02"), "");
  EXPECT_FALSE(ValueOf(reply, "M02").empty());
}

TEST(SimSensorRead, SetpointRegistersReadBackTheirDefaults) {
  SimSensor sensor(Scenario::Outdoor, 1);
  const ParsedReply reply = AskAndParse(sensor, "RD,E01,E11,E12,E16,E17,P32,E91,P99,");
  // The E setpoints read back with three decimals, while P32, E91 and P99 read back as whole
  // numbers.
  const std::vector<std::string> values = {"3.000", "0.000", "0.000", "0.000", "0.000", "2500", "0", "0"};
  // This has to be fatal: the loop below indexes both lists by the same i and would run past the
  // end of a shorter reply.
  ASSERT_EQ(reply.Pairs.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(reply.Pairs[i].Value, values[i]) << reply.Pairs[i].Name;
}

TEST(SimSensorRead, PinnedCodesAnswerTheirTextExactly) {
  // The pins are text, not numbers: E01 comes back as 9 and not 9.000, and S11 may hold letters.
  // M02 is left unpinned to show that the other codes still follow the model.
  SimSensor sensor(Scenario::Outdoor, 1, "1234", {}, {{"M01", "21.50"}, {"C52", "812.9"}, {"S11", "abc"}, {"E01", "9"}});
  const ParsedReply reply = AskAndParse(sensor, "RD,M01,C52,S11,E01,M02,");
  EXPECT_EQ(ValueOf(reply, "M01"), "21.50");
  EXPECT_EQ(ValueOf(reply, "C52"), "812.9");
  EXPECT_EQ(ValueOf(reply, "S11"), "abc");
  EXPECT_EQ(ValueOf(reply, "E01"), "9");
  EXPECT_EQ(ValueOf(reply, "M02"), ItemText(*FindItem("M02"), sensor.Model().Measure(kNoon, {})));
}

// --- What gets no answer -----------------------------------------------------------------------

TEST(SimSensorFeed, ARequestWithABadChecksumGetsNoReply) {
  SimSensor sensor(Scenario::Outdoor, 1);
  std::string frame = MonitorFrame("RD,M01,");
  // XOR with 1 always changes the character, for example 4 into 5, while the frame keeps its
  // length and its ending. The sensor therefore still sees one complete frame, but with a wrong
  // checksum.
  frame[frame.size() - 3] ^= 1;  // low checksum digit
  const auto exchanges = sensor.Feed(frame, kNoon);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_FALSE(exchanges[0].ChecksumGood);
  EXPECT_TRUE(exchanges[0].Bytes.empty());
}

TEST(SimSensorFeed, PayloadsThatAreNoRequestGetNoReply) {
  SimSensor sensor(Scenario::Outdoor, 1);
  // All of these arrive with a good checksum, so only their content can be the reason for silence:
  // no verb, half a verb, an unknown verb, a verb in lower case, and the verb of a reply.
  for (const char* payload : {"", "R", "XX,M01,", "rd,M01,", "AD,M01=1,"}) {
    const Exchange ex = Ask(sensor, payload);
    EXPECT_TRUE(ex.ChecksumGood) << payload;
    EXPECT_TRUE(ex.Bytes.empty()) << payload;
  }
}

TEST(SimSensorFeed, TwoRequestsInOneChunkAndOneSplitAcrossChunksAreAnsweredInOrder) {
  SimSensor sensor(Scenario::Outdoor, 1);
  const std::string both = MonitorFrame("RD,M01,") + MonitorFrame("RD,M02,");
  const auto exchanges = sensor.Feed(both, kNoon);
  ASSERT_EQ(exchanges.size(), 2u);
  // at(0) throws when the reply held no frame, which fails the test instead of reading past an
  // empty vector.
  EXPECT_EQ(ParseReply(CheckAsMonitor(exchanges[0].Bytes).at(0).Marked).Names(), std::vector<std::string>{"M01"});
  EXPECT_EQ(ParseReply(CheckAsMonitor(exchanges[1].Bytes).at(0).Marked).Names(), std::vector<std::string>{"M02"});

  const std::string frame = MonitorFrame("RD,M05,");
  std::vector<Exchange> split;
  // One byte per call means the sensor has to keep the unfinished frame between calls. Collecting
  // the exchanges of every call also catches one that is reported too early or twice.
  for (char c : frame) {
    for (Exchange& ex : sensor.Feed(std::string(1, c), kNoon)) split.push_back(std::move(ex));
  }
  ASSERT_EQ(split.size(), 1u);
  EXPECT_EQ(ParseReply(CheckAsMonitor(split[0].Bytes).at(0).Marked).Names(), std::vector<std::string>{"M05"});
}

// --- Writes ------------------------------------------------------------------------------------

TEST(SimSensorWrite, TheWriteSequenceIsEchoedAndStored) {
  SimSensor sensor(Scenario::Outdoor, 1);
  // The order matters: the sequence also contains the write that sets E91 and P99 back to 0, and
  // setpoints are only taken while the key is in.
  for (const std::string& payload : test::WriteSequence("1234")) {
    SCOPED_TRACE(payload);
    const ParsedReply reply = AskAndParse(sensor, payload);
    ExpectEchoes(reply, payload);
  }
  const ParsedReply back = AskAndParse(sensor, "RD,E01,E11,E12,E16,E17,P32,E91,P99,");
  // The setpoints keep their new values after the lock closes, while E91 and P99 read 0 again.
  const std::vector<std::string> values = {"3.500", "0.100", "-0.100", "0.250", "-0.250", "2400", "0", "0"};
  ASSERT_EQ(back.Pairs.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back.Pairs[i].Value, values[i]) << back.Pairs[i].Name;
  EXPECT_FALSE(sensor.WriteUnlocked());
}

TEST(SimSensorWrite, StoredCorrectionsShiftWhatIsMeasured) {
  // Both sensors share scenario and seed, so at the same t they differ only by the corrections
  // written to the second one.
  SimSensor plain(Scenario::Outdoor, 3);
  SimSensor calibrated(Scenario::Outdoor, 3);
  for (const std::string& payload : test::WriteSequence("1234")) Ask(calibrated, payload);
  const std::string read = "RD,C16,C17,C21,C22,M01,M05,C12,";
  for (double t : {5 * 3600.0, kNoon}) {
    const ParsedReply a = AskAndParse(plain, read, t);
    const ParsedReply b = AskAndParse(calibrated, read, t);
    // Each value is rounded to hundredths on its own, so differences are good to 0.01.
    EXPECT_NEAR(NumberOf(b, "C16") - NumberOf(a, "C16"), 0.25, 0.0101);
    // Two roundings of up to 0.005 each can move a difference by 0.01; the remaining 0.0001
    // absorbs binary floating-point error.
    EXPECT_NEAR(NumberOf(b, "C17") - NumberOf(a, "C17"), -0.25, 0.0101);
    EXPECT_NEAR(NumberOf(b, "C21") - NumberOf(a, "C21"), 0.10, 0.0101);
    EXPECT_NEAR(NumberOf(b, "C22") - NumberOf(a, "C22"), -0.10, 0.0101);
    EXPECT_NEAR(NumberOf(b, "M01"), NumberOf(a, "M01"), 0.0101);  // the two air corrections cancel
    // No correction in the sequence touches C12, so here even the text must be identical.
    EXPECT_EQ(ValueOf(b, "C12"), ValueOf(a, "C12"));
  }
}

// One history of the lock. Before is sent in order to a fresh sensor, and Stored says whether a
// setpoint write that follows is taken.
struct LockCase {
  const char* Name;
  std::string Key;                     // the sensor's write key
  std::vector<std::string> Before;     // requests sent before the setpoint write
  bool Stored;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.Name; }

class WriteLockTest : public testing::TestWithParam<LockCase> {};

TEST_P(WriteLockTest, SetpointsAreWritableOnlyWithTheKeyInP99AndE91AtOne) {
  const LockCase& c = GetParam();
  SimSensor sensor(Scenario::Outdoor, 1, c.Key);
  for (const std::string& payload : c.Before) Ask(sensor, payload);
  // A refused write is still answered. The reply carries what the registers hold, so a locked
  // sensor returns 3.000 for E01 where 3.500 was sent.
  const ParsedReply reply = AskAndParse(sensor, "RW,E01=3.500,E11=0.100,P32=2400,");
  const std::vector<std::string> expected =
      c.Stored ? std::vector<std::string>{"3.500", "0.100", "2400"} : std::vector<std::string>{"3.000", "0.000", "2500"};
  ASSERT_EQ(reply.Pairs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(reply.Pairs[i].Value, expected[i]) << reply.Pairs[i].Name;
  // Both 3.5 and 3.0 are exact in a float, so plain equality is enough.
  EXPECT_EQ(sensor.Setpoints().E01, c.Stored ? 3.5f : 3.0f);
}

// The key and E91 may come in one request or in two, but both must hold at the moment of the
// setpoint write: E91 at 2 or a key off by one leaves it closed, and so does clearing both again.
// The lambda turns Name into part of the test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteLockTest,
    testing::Values(LockCase{"KeyAndE91", "1234", {"RW,E91=1,P99=1234,"}, true},
                    LockCase{"KeyWrittenFirst", "1234", {"RW,P99=1234,", "RW,E91=1,"}, true},
                    LockCase{"Nothing", "1234", {}, false},
                    LockCase{"WrongKey", "1234", {"RW,E91=1,P99=1235,"}, false},
                    LockCase{"KeyWithoutE91", "1234", {"RW,E91=0,P99=1234,"}, false},
                    LockCase{"E91NotOne", "1234", {"RW,E91=2,P99=1234,"}, false},
                    LockCase{"ClosedAgain", "1234", {"RW,E91=1,P99=1234,", "RW,E91=0,P99=0,"}, false},
                    LockCase{"OwnKey", "4321", {"RW,E91=1,P99=4321,"}, true},
                    LockCase{"DefaultKeyOnAnotherSensor", "4321", {"RW,E91=1,P99=1234,"}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SimSensorWrite, KeyRegistersAlwaysTakeWholeNumbers) {
  SimSensor sensor(Scenario::Outdoor, 1);
  // These two registers have to accept writes while the setpoints are locked, otherwise the lock
  // could never be opened.
  EXPECT_EQ(ValueOf(AskAndParse(sensor, "RW,E91=1,P99=1234,"), "P99"), "1234");
  EXPECT_TRUE(sensor.WriteUnlocked());
  const ParsedReply reply = AskAndParse(sensor, "RW,E91=abc,P99=,");
  EXPECT_EQ(ValueOf(reply, "E91"), "1");  // not a number: the register keeps what it holds
  EXPECT_EQ(ValueOf(reply, "P99"), "1234");
}

TEST(SimSensorWrite, ASetpointValueThatDoesNotConvertKeepsTheOldValue) {
  SimSensor sensor(Scenario::Outdoor, 1);
  Ask(sensor, "RW,E91=1,P99=1234,");
  // Each pair is judged on its own: the letter for E01 and the empty E16 leave 3.000 and 0.000 in
  // place, yet E17 in the same request is stored.
  const ParsedReply reply = AskAndParse(sensor, "RW,E01=x,E16=,E17=0.5,");
  EXPECT_EQ(ValueOf(reply, "E01"), "3.000");
  EXPECT_EQ(ValueOf(reply, "E16"), "0.000");
  EXPECT_EQ(ValueOf(reply, "E17"), "0.500");
}

TEST(SimSensorWrite, ReferenceVoltageIsEchoedAsTheMonitorWritesIt) {
  SimSensor sensor(Scenario::Outdoor, 1);
  Ask(sensor, "RW,E91=1,P99=1234,");
  // The echo is padded with blanks to four characters, longer numbers are not cut, and fractions
  // are rounded, so 2499.6 becomes 2500.
  EXPECT_EQ(ValueOf(AskAndParse(sensor, "RW,P32= 500,"), "P32"), " 500");
  EXPECT_EQ(ValueOf(AskAndParse(sensor, "RW,P32=12345,"), "P32"), "12345");
  EXPECT_EQ(ValueOf(AskAndParse(sensor, "RW,P32=2499.6,"), "P32"), "2500");
}

TEST(SimSensorWrite, MeasuredItemsAreReadOnlyAndUnknownCodesEchoEmpty) {
  SimSensor sensor(Scenario::Outdoor, 1);
  // The lock is opened first so that it cannot be the reason why M01 is refused. The reply then
  // carries the measured value and not the 99.00 that was sent.
  Ask(sensor, "RW,E91=1,P99=1234,");
  const ParsedReply reply = AskAndParse(sensor, "RW,M01=99.00,X12=5,");
  EXPECT_EQ(reply.Names(), (std::vector<std::string>{"M01", "X12"}));
  EXPECT_EQ(ValueOf(reply, "M01"), ItemText(*FindItem("M01"), sensor.Model().Measure(kNoon, {})));
  EXPECT_EQ(ValueOf(reply, "X12"), "");
}

// --- Faults ------------------------------------------------------------------------------------

const std::vector<std::string> kGroup = {"M21", "M22", "M31", "M32", "M33"};

// Pairs one set of fault options with the check that its exchanges must pass. Check returns
// nothing, which is what allows the ASSERT macros inside it.
struct FaultCase {
  const char* Name;
  FaultOptions Faults;
  // Checks the exchange for one request of kGroup.
  std::function<void(const Exchange&)> Check;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

// Starts from the defaults and lets the caller change single fields, so each table entry names
// only the fault it is about.
FaultOptions With(std::function<void(FaultOptions&)> set) {
  FaultOptions f;
  set(f);
  return f;
}

// ASSERT macros only work in functions returning void, so this one records the failure and returns
// an empty reply before frames[0] could be read from an empty list.
ParsedReply GoodReply(const Exchange& ex) {
  const auto frames = CheckAsMonitor(ex.Bytes);
  EXPECT_EQ(frames.size(), 1u);
  if (frames.size() != 1) return {};
  EXPECT_TRUE(frames[0].Good);
  return ParseReply(frames[0].Marked);
}

// Takes a copy, so the caller's list keeps the order that other checks depend on.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

const std::vector<FaultCase>& FaultCases() {
  static const std::vector<FaultCase> cases = {
      {"None", {}, [](const Exchange& ex) {
         const ParsedReply r = GoodReply(ex);
         EXPECT_EQ(r.Verb, "AD");
         EXPECT_EQ(r.Names(), kGroup);
         // Without fault options the reply is due at once; this is the baseline for the Delay
         // case.
         EXPECT_EQ(ex.DelayMs, 0);
       }},
      {"Drop", With([](FaultOptions& f) { f.Drop = 1; }), [](const Exchange& ex) { EXPECT_TRUE(ex.Bytes.empty()); }},
      {"Silent", With([](FaultOptions& f) { f.Silent = true; }), [](const Exchange& ex) { EXPECT_TRUE(ex.Bytes.empty()); }},
      {"Corrupt", With([](FaultOptions& f) { f.Corrupt = 1; }), [](const Exchange& ex) {
         const auto frames = CheckAsMonitor(ex.Bytes);
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_FALSE(frames[0].Good);
         EXPECT_EQ(ParseReply(frames[0].Marked).Names(), kGroup);  // only the checksum is wrong
       }},
      {"Noise", With([](FaultOptions& f) { f.Noise = 1; }), [](const Exchange& ex) {
         const auto start = ex.Bytes.find('<');
         ASSERT_NE(start, std::string::npos);
         ASSERT_GT(start, 0u);
         // Noise may not contain frame marks or line ends, because those could start or finish a
         // frame and the monitor would then see something other than one bad frame.
         EXPECT_EQ(ex.Bytes.substr(0, start).find_first_of("<>\r\n"), std::string::npos);
         const auto frames = CheckAsMonitor(ex.Bytes);
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_FALSE(frames[0].Good);
         EXPECT_TRUE(CheckAsMonitor(ex.Bytes.substr(start))[0].Good);  // the frame itself is sound
       }},
      {"BadVerb", With([](FaultOptions& f) { f.BadVerb = 1; }), [](const Exchange& ex) {
         const ParsedReply r = GoodReply(ex);
         EXPECT_NE(r.Verb, "AD");
         EXPECT_NE(r.Verb, "AW");
         EXPECT_EQ(r.Verb.size(), 2u);
         EXPECT_EQ(r.Names(), kGroup);
       }},
      {"GarbageValue", With([](FaultOptions& f) { f.GarbageValue = 1; }), [](const Exchange& ex) {
         const ParsedReply r = GoodReply(ex);
         EXPECT_EQ(r.Names(), kGroup);
         // Exactly one value must fail to parse. The frame still passes its checksum, so only a
         // look at the values can reveal the damage.
         const auto bad = std::count_if(r.Pairs.begin(), r.Pairs.end(),
                                        [](const NamedValue& p) { return !ParseNumber(p.Value).has_value(); });
         EXPECT_EQ(bad, 1);
       }},
      {"Shuffle", With([](FaultOptions& f) { f.Shuffle = 1; }), [](const Exchange& ex) {
         const ParsedReply r = GoodReply(ex);
         EXPECT_EQ(r.Verb, "AD");
         // The order must really change. Five codes have 120 orders, so a plain random shuffle
         // would return the requested one about once in 120 replies and fail here now and then.
         EXPECT_NE(r.Names(), kGroup);
         EXPECT_EQ(Sorted(r.Names()), Sorted(kGroup));
       }},
      {"Delay", With([](FaultOptions& f) { f.DelayMs = 300; }), [](const Exchange& ex) {
         EXPECT_EQ(GoodReply(ex).Names(), kGroup);
         // The delay is handed back as a number in the exchange, next to a reply that is otherwise
         // normal.
         EXPECT_EQ(ex.DelayMs, 300);
       }},
  };
  return cases;
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, AtProbabilityOneEveryReplyHasTheFault) {
  SimSensor sensor(Scenario::Outdoor, 11, "1234", GetParam().Faults);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    GetParam().Check(Ask(sensor, ReadPayload(kGroup), kNoon + i));
    // A fatal assertion inside Check leaves only Check itself, so the loop has to look for it and
    // stop.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SimSensorFaults, WritesSufferTheSameFaults) {
  SimSensor sensor(Scenario::Outdoor, 1, "1234", With([](FaultOptions& f) { f.Shuffle = 1; }));
  // With two codes the only changed order is the reverse, which is why the expected names can be
  // written out. The write verb AW stays as it is.
  const ParsedReply reply = GoodReply(Ask(sensor, "RW,E91=1,P99=1234,"));
  EXPECT_EQ(reply.Verb, "AW");
  EXPECT_EQ(reply.Names(), (std::vector<std::string>{"P99", "E91"}));
}

// Hit tells whether one exchange shows the fault, so that hits can be counted over many requests.
struct RateCase {
  const char* Name;
  FaultOptions Faults;
  std::function<bool(const Exchange&)> Hit;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.Name; }

class FaultRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(FaultRateTest, HalfProbabilityHitsAboutHalfTheReplies) {
  SimSensor sensor(Scenario::Outdoor, 5, "1234", GetParam().Faults);
  int hits = 0;
  constexpr int kRequests = 400;
  for (int i = 0; i < kRequests; ++i) hits += GetParam().Hit(Ask(sensor, ReadPayload(kGroup)));
  // With 400 requests the count must lie strictly between 140 and 260. The mean is 200 and the
  // standard deviation 10, so the bounds are six deviations away.
  EXPECT_GT(hits, kRequests * 35 / 100);
  EXPECT_LT(hits, kRequests * 65 / 100);
}

// Each case switches on a single fault. Corrupt and Shuffle rely on this: at(0) would throw if a
// reply were also dropped.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRateTest,
    testing::Values(
        RateCase{"Drop", With([](FaultOptions& f) { f.Drop = 0.5; }), [](const Exchange& ex) { return ex.Bytes.empty(); }},
        RateCase{"Corrupt", With([](FaultOptions& f) { f.Corrupt = 0.5; }),
                 [](const Exchange& ex) { return !CheckAsMonitor(ex.Bytes).at(0).Good; }},
        RateCase{"Shuffle", With([](FaultOptions& f) { f.Shuffle = 0.5; }),
                 [](const Exchange& ex) { return ParseReply(CheckAsMonitor(ex.Bytes).at(0).Marked).Names() != kGroup; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SimSensorFaults, TheSameSeedGivesTheSameBytes) {
  // Several faults are active together, so the comparison also covers the random choices they make
  // side by side.
  const FaultOptions f = With([](FaultOptions& o) {
    o.Drop = 0.2;
    o.Corrupt = 0.2;
    o.Noise = 0.2;
    o.Shuffle = 0.3;
    o.BadVerb = 0.2;
    o.GarbageValue = 0.2;
  });
  SimSensor a(Scenario::Hot, 99, "1234", f);
  SimSensor b(Scenario::Hot, 99, "1234", f);
  SimSensor c(Scenario::Hot, 100, "1234", f);
  int differentSeed = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string payload = ReadPayload(PollGroups()[static_cast<std::size_t>(i % 5)]);
    // All three sensors must get the same requests in the same order and at the same times, so
    // that a and b can differ in nothing and c only by its seed.
    const std::string bytesA = Ask(a, payload, kNoon + i).Bytes;
    EXPECT_EQ(bytesA, Ask(b, payload, kNoon + i).Bytes) << i;
    differentSeed += bytesA != Ask(c, payload, kNoon + i).Bytes;
  }
  // Not all 50 need to differ. With a drop rate of 0.2, for instance, both replies are missing in
  // about 4 of 100 requests, and two empty strings are equal.
  EXPECT_GT(differentSeed, 25);
}

// --- The silent spell ---------------------------------------------------------------------------

FaultOptions SpellFrom(double after, double lasting) {
  // Both values are seconds of the run: 5.0 and 2.5 give a spell from 5.0 up to, but not
  // including, 7.5.
  FaultOptions f;
  f.Spell = SilentSpell{after, lasting};
  return f;
}

// One request at that point of the run, the readings taken at noon.
Exchange AskInRun(SimSensor& sensor, std::string_view payload, double runSeconds) {
  // The time of day stays at noon while runSeconds moves, so a change in the reply comes from the
  // spell and not from the readings.
  const std::vector<Exchange> exchanges = sensor.Feed(MonitorFrame(payload), kNoon, runSeconds);
  EXPECT_EQ(exchanges.size(), 1u) << payload << " at " << runSeconds;
  return exchanges.empty() ? Exchange{} : exchanges.front();
}

// Compares whole notes, so a note that merely contains the text does not count.
bool HasNote(const Exchange& ex, std::string_view note) {
  return std::find(ex.Notes.begin(), ex.Notes.end(), note) != ex.Notes.end();
}

TEST(SimSensorSilentSpell, RequestsInTheSpellGetNoReplyThoseBeforeAndAfterItDo) {
  SimSensor sensor(Scenario::Outdoor, 3, "1234", SpellFrom(5.0, 2.5));
  for (const double run : {0.0, 4.99}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(GoodReply(AskInRun(sensor, ReadPayload(kGroup), run)).Names(), kGroup);
  }
  // The start belongs to the spell and the end does not: 5.0 is silent, 7.5 is answered. Both are
  // exact in binary, so testing right on the edges is sound.
  for (const double run : {5.0, 6.0, 7.49}) {
    SCOPED_TRACE(run);
    const Exchange ex = AskInRun(sensor, ReadPayload(kGroup), run);
    EXPECT_TRUE(ex.ChecksumGood);  // the request was read whole, and still not answered
    EXPECT_EQ(ex.Bytes, "");
    EXPECT_EQ(ex.ReplyPayload, "");
    EXPECT_TRUE(HasNote(ex, "silent spell, no reply"));
  }
  for (const double run : {7.5, 8.0, 3600.0}) {
    SCOPED_TRACE(run);
    const Exchange ex = AskInRun(sensor, ReadPayload(kGroup), run);
    EXPECT_EQ(GoodReply(ex).Names(), kGroup);
    EXPECT_FALSE(HasNote(ex, "silent spell, no reply"));
  }
}

TEST(SimSensorFixedSpell, PinnedValuesHoldOnlyInTheirStretchOfTheRun) {
  FaultOptions faults;
  // This spell uses the same kind of time window but limits the pinned values instead of the
  // replies: inside it M01 reads nan, outside it the model's value returns.
  faults.FixedSpell = SilentSpell{5.0, 2.5};
  SimSensor sensor(Scenario::Outdoor, 3, "1234", faults, {{"M01", "nan"}});
  // One expected text serves every step, since the readings are taken at noon each time.
  const std::string model = ItemText(*FindItem("M01"), sensor.Model().Measure(kNoon, {}));
  // The list needs pairs of one type, hence the explicit std::string around nan; a bare literal
  // would deduce a different pair and not compile.
  for (const auto& [run, expected] : {std::pair{4.99, model}, std::pair{5.0, std::string("nan")},
                                      std::pair{7.49, std::string("nan")}, std::pair{7.5, model}}) {
    SCOPED_TRACE(run);
    const ParsedReply reply = GoodReply(AskInRun(sensor, "RD,M01,M02,", run));
    EXPECT_EQ(ValueOf(reply, "M01"), expected);
  }
}

TEST(SimSensorSilentSpell, SilentAtFollowsTheSpellAndIsNeverTrueWithoutOne) {
  // 0.25, 0.5 and their sum 0.75 are exact in binary, so the last check hits the end itself and
  // not a value just beside it.
  const SimSensor spelled(Scenario::Outdoor, 1, "1234", SpellFrom(0.25, 0.5));
  EXPECT_FALSE(spelled.SilentAt(0.0));
  EXPECT_FALSE(spelled.SilentAt(0.24));
  EXPECT_TRUE(spelled.SilentAt(0.25));
  EXPECT_TRUE(spelled.SilentAt(0.74));
  EXPECT_FALSE(spelled.SilentAt(0.75));
  const SimSensor plain(Scenario::Outdoor, 1);
  for (const double run : {0.0, 0.5, 1e6}) EXPECT_FALSE(plain.SilentAt(run)) << run;
}

TEST(SimSensorSilentSpell, WritesInTheSpellChangeNothing) {
  SimSensor sensor(Scenario::Outdoor, 1, "1234", SpellFrom(1.0, 1.0));
  for (const std::string& payload : test::WriteSequence("1234")) {
    if (payload == "RW,E91=0,P99=0,") continue;  // keep the key in, so that only the spell can refuse
    EXPECT_EQ(AskInRun(sensor, payload, 1.5).Bytes, "") << payload;
  }
  // The write that carries the key was among those sent, so a closed lock shows that the requests
  // were not merely left unanswered but had no effect.
  EXPECT_FALSE(sensor.WriteUnlocked());
  // Run time 2.0 is the end of the spell and therefore the first moment that is answered again.
  const ParsedReply back = GoodReply(AskInRun(sensor, "RD,E91,P99,E01,E16,P32,", 2.0));
  EXPECT_EQ(NumberOf(back, "E91"), 0);
  EXPECT_EQ(NumberOf(back, "P99"), 0);
  EXPECT_EQ(NumberOf(back, "E01"), 3.0);
  EXPECT_EQ(NumberOf(back, "E16"), 0.0);
  EXPECT_EQ(NumberOf(back, "P32"), 2500);
  // The same writes after the spell are taken.
  ExpectEchoes(GoodReply(AskInRun(sensor, "RW,E91=1,P99=1234,", 2.0)), "RW,E91=1,P99=1234,");
  // This depends on the key written just before; without it the echo would hold the old 0.000.
  ExpectEchoes(GoodReply(AskInRun(sensor, "RW,E16=0.250,", 2.0)), "RW,E16=0.250,");
}

// What counts is when the frame is completed: its first half arrives at 0.9, before the spell, and
// the rest at 1.1, inside it.
TEST(SimSensorSilentSpell, AFrameThatEndsInTheSpellIsNotAnswered) {
  SimSensor sensor(Scenario::Outdoor, 1, "1234", SpellFrom(1.0, 1.0));
  const std::string frame = MonitorFrame("RD,M01,");
  const std::size_t half = frame.size() / 2;
  EXPECT_TRUE(sensor.Feed(frame.substr(0, half), kNoon, 0.9).empty());
  const auto exchanges = sensor.Feed(frame.substr(half), kNoon, 1.1);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].Bytes, "");
  // Nothing of it is left over to spoil the first request after the spell.
  EXPECT_EQ(GoodReply(AskInRun(sensor, "RD,M02,", 2.0)).Names(), std::vector<std::string>{"M02"});
}

TEST(SilentSpell, LateRepliesDueAfterItBeganAreLost) {
  // Loses takes the time of the request and the time its reply is due. For this spell, from 5.0 to
  // 7.0, the cases fit one rule: a reply is lost when it was asked for before 7.0 and is due at
  // 5.0 or later.
  const SilentSpell spell{5.0, 2.0};
  EXPECT_FALSE(spell.Loses(4.0, 4.99));  // due before it began: sent
  EXPECT_TRUE(spell.Loses(4.8, 5.0));    // due as it began
  EXPECT_TRUE(spell.Loses(4.8, 6.0));
  EXPECT_TRUE(spell.Loses(4.8, 9.0));    // queued before it, due after it: the sensor lost it
  EXPECT_FALSE(spell.Loses(7.0, 7.3));   // asked after it: answered
  EXPECT_FALSE(spell.Loses(0.0, 0.3));
}

}  // namespace
}  // namespace orb::sim
