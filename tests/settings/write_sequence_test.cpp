/*
 * Drives the four-step register write to the sensor tick by tick, with no real timer or port. A
 * test calls Start, then Tick: one tick sends a group's frame, the scripted sensor answers through
 * the polling rig, and the next tick judges the reply and logs a line. A group that passes leads
 * to the next, silence leads to a resend, and a mismatch ends the run. Polling shares the line
 * with the writes, so the tests also follow PollEnabled, which is off during a run and comes back
 * on after completion or when the window closes. The expected log lines are matched exactly, and
 * the configured key must not appear in them.
 */
#include "settings/write_sequence.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "polling/polling_rig.h"
#include "settings/setpoints.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using Lines = std::vector<std::string>;

// Used in the key file, in the expected frames and in the log check after each test. Its digits
// occur in no other expected log text, so finding them there means the key was shown.
constexpr const char* kKey = "7361";

const char* const kGroupNames[] = {"Group-1", "Group-2", "Group-3", "Finish"};

std::string Line(int group, const char* what) { return std::string(kGroupNames[group]) + " ： " + what; }
std::string SendLine(int group) { return Line(group, "書込み"); }
std::string SuccessLine(int group) { return Line(group, "書込み成功！"); }
std::string MismatchLine(int group) { return Line(group, "書込み失敗！ 送信データ不一致"); }
std::string ResendLine(int group) { return Line(group, "応答なし 再書き込み！"); }
std::string GiveUpLine(int group) { return Line(group, "応答なし 書込み失敗！"); }

// Ten lines: the opening, a send and a success line for each of four groups, and the completion
// line. The lines before group g therefore number 1 + 2 * g, which the reply tests rely on.
const Lines kCleanLog = {
    "【書込み開始】", SendLine(0), SuccessLine(0), SendLine(1), SuccessLine(1),  SendLine(2),
    SuccessLine(2),   SendLine(3), SuccessLine(3), "●●書込み完了しました！●●",
};

// The sensor's usual answer: the request's pairs, echoed under the reply verb.
std::string Echo(const std::string& request) { return "AW" + request.substr(2); }

class WriteSequenceTest : public testing::Test {
 protected:
  // Given the payload just sent, what the sensor answers before the next tick (nothing: nullopt).
  using Sensor = std::function<std::optional<std::string>(const std::string& request)>;

  // Runs before each test, so a usable key is present unless the test replaces or removes the
  // file. AddLog is set before any call that could log.
  void SetUp() override {
    SetKeyFile(std::string("[Sensor]\r\nWriteKey=") + kKey + "\r\n");
    sequence.AddLog = [this](const std::string& line) { log.push_back(line); };
    sequence.Shown();
  }

  // Applies to each test of the fixture, including the mismatch cases where the sensor itself
  // sends the key back.
  void TearDown() override {
    for (const std::string& line : log) EXPECT_EQ(line.find(kKey), std::string::npos) << "key shown in: " << line;
  }

  void SetKeyFile(const std::string& text) const { folder.Write("BaseSetpoint.ini", text); }

  std::size_t Sent() const { return rig.port.Written.size(); }
  std::string Payload(std::size_t n) const { return rig.WrittenPayload(n); }

  // One tick; a frame sent on it is answered at once by the sensor.
  void Tick(const Sensor& sensor) {
    const std::size_t before = Sent();
    sequence.Tick();
    if (Sent() > before) {
      if (const std::optional<std::string> reply = sensor(Payload(Sent() - 1))) rig.Reply(*reply);
    }
  }

  // Ticks until the timer stops; returns the number of ticks.
  int Run(const Sensor& sensor) {
    int ticks = 0;
    // The limit of 100 turns a sequence that never stops into a failed expectation instead of a
    // hanging test. The longest run here, 13 sends, needs 27 ticks.
    while (sequence.TimerRunning() && ticks < 100) {
      Tick(sensor);
      ++ticks;
    }
    EXPECT_FALSE(sequence.TimerRunning()) << "the run did not end";
    return ticks;
  }

  static std::optional<std::string> Echoing(const std::string& request) { return Echo(request); }
  static std::optional<std::string> Silent(const std::string&) { return std::nullopt; }

  test::TempFolder folder;
  test::PollingRig rig;
  TSetpointSet setpoints;
  // Built from the members above it, so it must stay declared after them: C++ initialises members
  // in declaration order.
  WriteSequence sequence{rig.transactions, rig.cycle, setpoints, folder.Path() / "BaseSetpoint.ini"};
  Lines log;
};

TEST_F(WriteSequenceTest, ShownStateBeforeAnyRun) {
  EXPECT_EQ(sequence.Step(), WriteStep::Stopped);
  EXPECT_FALSE(sequence.TimerRunning());
  EXPECT_FALSE(sequence.CloseEnabled());
  EXPECT_TRUE(sequence.CancelEnabled());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(WriteSequenceTest, CleanRunWritesFourGroupsInNineTicks) {
  // The six values are all different, which lets the payloads below prove the mapping: ORB_Coef
  // goes to E01, the two ORB corrections to E11 and E12, the two AT corrections to E16 and E17,
  // and ChipStdV to P32.
  setpoints = {1.5f, -1, -0.25f, 0.125f, 2.5f, 500};
  ASSERT_TRUE(sequence.Start());
  EXPECT_EQ(log, Lines{"【書込み開始】"});
  EXPECT_EQ(rig.cycle.PollEnabled, 0);
  EXPECT_TRUE(sequence.TimerRunning());
  EXPECT_EQ(sequence.RetryCounter(), 3u);

  // Which tick sends: 1, 3, 5, 7; checks on 2, 4, 6, 8; completion on 9.
  std::vector<std::size_t> sentAfterTick;
  int ticks = 0;
  while (sequence.TimerRunning() && ticks < 20) {
    Tick(Echoing);
    ++ticks;
    sentAfterTick.push_back(Sent());
    if (sequence.TimerRunning()) {
      EXPECT_EQ(rig.cycle.PollEnabled, 0) << "tick " << ticks;
      // The poll timer keeps firing, but must not put a read request between the writes.
      rig.cycle.MainTimerTimer();
      EXPECT_EQ(Sent(), sentAfterTick.back()) << "poll sent during the write, tick " << ticks;
    }
  }
  EXPECT_EQ(ticks, 9);
  EXPECT_EQ(sentAfterTick, (std::vector<std::size_t>{1, 1, 2, 2, 3, 3, 4, 4, 4}));
  EXPECT_EQ(log, kCleanLog);

  ASSERT_EQ(Sent(), 4u);
  EXPECT_EQ(Payload(0), std::string("RW,E91=1,P99=") + kKey + ",");
  EXPECT_EQ(Payload(1), "RW,E01=2.500,E11=-0.250,E12=0.125,");
  // P32 keeps the leading blank of the four-character display form, while the other values carry
  // three decimals.
  EXPECT_EQ(Payload(2), "RW,E16=1.500,E17=-1.000,P32= 500,");
  // The last group sets both registers of the first one to 0, so the key does not stay in P99.
  EXPECT_EQ(Payload(3), "RW,E91=0,P99=0,");

  EXPECT_EQ(sequence.Step(), WriteStep::Done);
  EXPECT_EQ(rig.cycle.PollEnabled, 1);
  EXPECT_TRUE(sequence.CloseEnabled());
  EXPECT_FALSE(sequence.CancelEnabled());
  rig.cycle.MainTimerTimer();
  ASSERT_EQ(Sent(), 5u) << "the poll resumes after the write";
  EXPECT_EQ(Payload(4).substr(0, 3), "RD,");
}

TEST_F(WriteSequenceTest, ShowingAgainAfterARunResetsTheButtons) {
  ASSERT_TRUE(sequence.Start());
  Run(Echoing);
  ASSERT_TRUE(sequence.CloseEnabled());
  sequence.Shown();
  EXPECT_EQ(sequence.Step(), WriteStep::Stopped);
  EXPECT_FALSE(sequence.CloseEnabled());
  EXPECT_TRUE(sequence.CancelEnabled());
}

TEST_F(WriteSequenceTest, BareRepliesPass) {
  ASSERT_TRUE(sequence.Start());
  // A reply with a verb but no pairs leaves nothing to compare, so it counts as success and costs
  // no extra tick.
  EXPECT_EQ(Run([](const std::string&) { return std::optional<std::string>("AW"); }), 9);
  EXPECT_EQ(log, kCleanLog);
}

TEST_F(WriteSequenceTest, ValuesAreFormattedAtEverySendIncludingResends) {
  ASSERT_TRUE(sequence.Start());
  Tick(Echoing);
  Tick(Echoing);  // Group-1 done
  Tick(Silent);   // Group-2 sent, no answer
  EXPECT_EQ(Payload(1), "RW,E01=3.000,E11=0.000,E12=0.000,");
  // Changed between the first send of the group and its resend. The resent frame must show 2.000
  // and -7.500, so a frame stored at the first send would not do.
  setpoints.ORB_Coef = 2;
  setpoints.ORB_Revice1 = -7.5f;
  Tick(Silent);  // resend line
  Tick(Echoing);
  EXPECT_EQ(Payload(2), "RW,E01=2.000,E11=0.000,E12=-7.500,");
}

TEST_F(WriteSequenceTest, SilentSensorGetsThreeResendsThenTheRunStops) {
  ASSERT_TRUE(sequence.Start());
  // Sends fall on ticks 1, 3, 5 and 7, checks on 2, 4, 6 and 8. The check on tick 8 finds no
  // resend left and gives up, and tick 9 logs the stop and ends the timer.
  EXPECT_EQ(Run(Silent), 9);
  EXPECT_EQ(log, (Lines{"【書込み開始】", SendLine(0), ResendLine(0), SendLine(0), ResendLine(0), SendLine(0),
                        ResendLine(0), SendLine(0), GiveUpLine(0), "書込み停止しました！"}));
  ASSERT_EQ(Sent(), 4u) << "one send and three resends, nothing for later groups";
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Payload(i), std::string("RW,E91=1,P99=") + kKey + ",");
  EXPECT_EQ(sequence.Step(), WriteStep::Stopped);
  EXPECT_FALSE(sequence.CloseEnabled());
  EXPECT_TRUE(sequence.CancelEnabled());
  EXPECT_EQ(rig.cycle.PollEnabled, 0) << "polling stays off until the window closes";

  // The start button runs the whole sequence again; the log keeps the failed run.
  const Lines failed = log;
  ASSERT_TRUE(sequence.Start());
  EXPECT_EQ(sequence.RetryCounter(), 3u);
  Run(Echoing);
  Lines expected = failed;
  expected.insert(expected.end(), kCleanLog.begin(), kCleanLog.end());
  EXPECT_EQ(log, expected);
}

TEST_F(WriteSequenceTest, EveryGroupHasItsOwnThreeResends) {
  // Silent to the first three sends of Group-1, Group-2 and Finish, so each needs its last resend.
  std::vector<int> silences = {3, 3, 0, 3};
  const Sensor sensor = [&](const std::string& request) -> std::optional<std::string> {
    // The opening and closing groups both begin with E91, so the value must be part of the test;
    // "RW,E91=0" falls through to the last index.
    const std::size_t group = request.starts_with("RW,E91=1") ? 0
                              : request.starts_with("RW,E01") ? 1
                              : request.starts_with("RW,E16") ? 2
                                                              : 3;
    if (silences[group] == 0) return Echo(request);
    --silences[group];
    return std::nullopt;
  };
  ASSERT_TRUE(sequence.Start());
  Run(sensor);
  EXPECT_EQ(Sent(), 13u);
  EXPECT_EQ(log.back(), "●●書込み完了しました！●●");
  EXPECT_EQ(sequence.RetryCounter(), 3u);
}

struct ReplyCase {
  const char* what;
  int group;           // the group whose reply is replaced; the others are echoed
  const char* reply;
  Lines lines;         // logged between the group's send line and its result line
  bool passes;
};

// GoogleTest finds this overload by argument lookup and prints the case's description instead of
// its raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }

class WriteReplyTest : public WriteSequenceTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(WriteReplyTest, ReplyIsComparedPairByPair) {
  const ReplyCase& c = GetParam();
  ASSERT_TRUE(sequence.Start());
  Run([&](const std::string& request) {
    // Without resends, the count of sent frames names the group being answered: group 1 is the
    // second frame. The other groups get a plain echo, so any failure comes from the replaced
    // reply.
    return std::optional<std::string>(Sent() == static_cast<std::size_t>(c.group) + 1 ? c.reply : Echo(request));
  });

  Lines expected = {SendLine(c.group)};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  if (c.passes) {
    expected.push_back(SuccessLine(c.group));
    EXPECT_EQ(Sent(), 4u);
    EXPECT_EQ(log.back(), "●●書込み完了しました！●●");
  } else {
    expected.push_back(MismatchLine(c.group));
    expected.push_back("書込み停止しました！");
    // A wrong answer is final, unlike silence. For group 1 the count stays at 2: the opening frame
    // and the one that failed.
    EXPECT_EQ(Sent(), static_cast<std::size_t>(c.group) + 1) << "no resend and no later group after a mismatch";
    EXPECT_EQ(sequence.Step(), WriteStep::Stopped);
    EXPECT_FALSE(sequence.CloseEnabled());
  }
  // Lines before the group are the clean run's.
  const std::size_t before = 1 + 2 * static_cast<std::size_t>(c.group);
  // Must come first and be fatal, because the iterator ranges below would run past the end of a
  // shorter log.
  ASSERT_GE(log.size(), before + expected.size());
  EXPECT_EQ(Lines(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before)),
            Lines(kCleanLog.begin(), kCleanLog.begin() + static_cast<std::ptrdiff_t>(before)));
  EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(before),
                  log.begin() + static_cast<std::ptrdiff_t>(before + expected.size())),
            expected);
}

// Pairs are compared by position: first the code as text, then the value as a single-precision
// number, so 3.00000001 equals 3 and "-0" equals 0. A code or number that differs fails the group,
// but the remaining pairs are still examined and logged. A value that is no number gets its own
// line without failing the group. Pairs absent from the reply are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteReplyTest,
    testing::Values(
        ReplyCase{"shuffled codes", 0, "AW,P99=7361,E91=1,",
                  {"Key Missmatch! : E91 ? P99", "Key Missmatch! : P99 ? E91"}, false},
        ReplyCase{"codes are compared with case", 0, "AW,e91=1,P99=7361,", {"Key Missmatch! : E91 ? e91"}, false},
        ReplyCase{"value mismatch", 1, "AW,E01=2.5,E11=0.000,E12=0.000,", {"Data Missmatch! : E01:3.000 ? 2.5"}, false},
        // The third echo of the group counts as much as the first two: the sensor kept its old E12.
        ReplyCase{"third echo of the second group", 1, "AW,E01=3.000,E11=0.000,E12=0.5,",
                  {"Data Missmatch! : E12:0.000 ? 0.5"}, false},
        ReplyCase{"every pair is examined after a failure", 2, "AW,E16=1,E17=0,P32=2400,",
                  {"Data Missmatch! : E16:0.000 ? 1", "Data Missmatch! : P32:2500 ? 2400"}, false},
        // Only the configured key's digits are hidden: what else came back is what went wrong.
        ReplyCase{"wrong key echoed: the key hidden, the echo shown", 0, "AW,E91=1,P99=1111,",
                  {"Data Missmatch! : P99:**** ? 1111"}, false},
        ReplyCase{"a key reset that failed says so", 3, "AW,E91=0,P99=7361,", {"Data Missmatch! : P99:0 ? ****"},
                  false},
        ReplyCase{"closing group's key register, both shown", 3, "AW,E91=0,P99=5,", {"Data Missmatch! : P99:0 ? 5"},
                  false},
        ReplyCase{"the key inside a longer echo stays hidden", 0, "AW,E91=1,P99=73610,",
                  {"Data Missmatch! : P99:**** ? ****"}, false},
        ReplyCase{"no data does not stop the examination", 1, "AW,E01=abc,E11=5,E12=0,",
                  {"No Data! : E01:abc", "Data Missmatch! : E11:0.000 ? 5"}, false},
        ReplyCase{"numbers not texts", 1, "AD,E01=3,E11=-0,E12=.0,", {}, true},
        ReplyCase{"difference beyond single precision", 1, "AW,E01=3.00000001,E11=0,E12=0,", {}, true},
        ReplyCase{"empty and non-numeric values", 1, "AW,E01=,E11=abc,E12=0.000,",
                  {"No Data! : E01:", "No Data! : E11:abc"}, true},
        ReplyCase{"non-numeric key echo, shown", 0, "AW,E91=1,P99=x,", {"No Data! : P99:x"}, true},
        ReplyCase{"missing trailing pairs are passed over", 2, "AW,E16=0.000,", {}, true},
        ReplyCase{"pairs beyond the compared ones are ignored", 0, "AW,E91=1,P99=7361,E01=9,", {}, true}));

TEST_F(WriteSequenceTest, PairsLeftOutByTheLengthCapAreNotChecked) {
  // Both corrections at this size give a frame of 39 characters, and "P32=1000000000," would bring
  // it to 54. The pair that does not fit is left out whole, not cut, and the check compares just
  // the pairs that were sent.
  setpoints.AT_Revice0 = -12345678;
  setpoints.AT_Revice1 = -12345678;
  setpoints.ChipStdV = 1e9f;
  ASSERT_TRUE(sequence.Start());
  Run(Echoing);
  ASSERT_EQ(Sent(), 4u);
  EXPECT_EQ(Payload(2), "RW,E16=-12345678.000,E17=-12345678.000,") << "P32 does not fit";
  EXPECT_EQ(log, kCleanLog);
}

TEST_F(WriteSequenceTest, AReplyLaterThanOneTickIsLostBeforeTheResendAndCountedAfterIt) {
  ASSERT_TRUE(sequence.Start());
  Tick(Silent);  // Group-1 sent
  Tick(Silent);  // no reply: resend line
  // Arrives between the tick that logs the resend and the tick that sends it. Sending clears what
  // was received, so the following check finds nothing and uses up another resend.
  rig.Reply(Echo(Payload(0)));  // the late reply, before the resend clears it
  Tick(Silent);  // Group-1 sent again
  Tick(Silent);
  EXPECT_EQ(log.back(), ResendLine(0)) << "the late reply was lost";
  Tick(Silent);  // Group-1 sent a third time
  ASSERT_EQ(Sent(), 3u);
  // The same text one step later does count: a reply carries nothing that ties it to a particular
  // send. The success also brings the counter back from 1 to 3 for the next group.
  rig.Reply(Echo(Payload(0)));  // late for the first send, but after the resend
  Tick(Silent);
  EXPECT_EQ(log.back(), SuccessLine(0));
  EXPECT_EQ(sequence.Step(), WriteStep::Group2Send);
  EXPECT_EQ(sequence.RetryCounter(), 3u);
}

TEST_F(WriteSequenceTest, StartDuringARunRestartsFromTheOpeningGroup) {
  ASSERT_TRUE(sequence.Start());
  Tick(Echoing);
  Tick(Echoing);
  Tick(Silent);  // Group-2 sent
  Tick(Silent);  // resend line
  ASSERT_EQ(sequence.RetryCounter(), 2u);
  const Lines before = log;

  // Starting again does not need the current run to end first. The log grows by a full clean run,
  // and the frame count goes from 2 to 6.
  ASSERT_TRUE(sequence.Start());
  EXPECT_EQ(sequence.Step(), WriteStep::Group1Send);
  EXPECT_EQ(sequence.RetryCounter(), 3u);
  EXPECT_EQ(rig.cycle.PollEnabled, 0);
  EXPECT_EQ(Run(Echoing), 9);
  ASSERT_EQ(Sent(), 6u);
  EXPECT_EQ(Payload(2), std::string("RW,E91=1,P99=") + kKey + ",");
  Lines expected = before;
  expected.insert(expected.end(), kCleanLog.begin(), kCleanLog.end());
  EXPECT_EQ(log, expected);
}

TEST_F(WriteSequenceTest, ClosingMidRunStopsTheTimerAndResumesPolling) {
  ASSERT_TRUE(sequence.Start());
  Tick(Echoing);
  Tick(Echoing);
  Tick(Silent);
  ASSERT_EQ(rig.cycle.PollEnabled, 0);
  // Group-2 is still waiting for its answer here. Closing sends nothing more, so the frame count
  // stays at 2 and the closing group is not written.
  sequence.Closed();
  EXPECT_FALSE(sequence.TimerRunning());
  EXPECT_EQ(rig.cycle.PollEnabled, 1);
  EXPECT_EQ(Sent(), 2u);
}

TEST_F(WriteSequenceTest, ClosingSwitchesPollingOnEvenWhenItWasOff) {
  // Closing sets the flag to 1 without regard to its earlier value; it does not restore what was
  // there before.
  rig.cycle.PollEnabled = 0;
  sequence.Closed();
  EXPECT_EQ(rig.cycle.PollEnabled, 1);
}

TEST_F(WriteSequenceTest, WithoutAUsableKeyNothingStarts) {
  const std::vector<std::optional<std::string>> files = {
      std::nullopt,  // no BaseSetpoint.ini
      "[Record]\r\nSecRec=1\r\n",
      "[Sensor]\r\nWriteKey=123\r\n",
      "[Sensor]\r\nWriteKey=12345\r\n",
      "[Sensor]\r\nWriteKey=12a4\r\n",
      "[Sensor]\r\nWriteKey=\r\n",
  };
  for (const std::optional<std::string>& file : files) {
    std::filesystem::remove(folder.Path() / "BaseSetpoint.ini");
    if (file) SetKeyFile(*file);
    // Both values are tried because a refused start must leave polling exactly as it was. With 1
    // alone, a start that switched polling on would go unnoticed.
    for (const std::uint8_t poll : {0, 1}) {
      log.clear();
      rig.cycle.PollEnabled = poll;
      EXPECT_FALSE(sequence.Start()) << file.value_or("<no file>");
      EXPECT_EQ(log, Lines{"書込みキーが設定されていません"}) << file.value_or("<no file>");
      EXPECT_FALSE(sequence.TimerRunning());
      EXPECT_EQ(sequence.Step(), WriteStep::Stopped);
      EXPECT_EQ(rig.cycle.PollEnabled, poll);
      EXPECT_EQ(Sent(), 0u);
    }
  }
}

TEST_F(WriteSequenceTest, TheKeyIsReadAgainAtEveryStart) {
  ASSERT_TRUE(sequence.Start());
  Run(Echoing);
  // The first run sent frames 0 to 3, so the frame with the new key is number 4. The leading zero
  // shows that the key travels as text, not as a number.
  SetKeyFile("[Sensor]\r\nWriteKey=0815\r\n");
  ASSERT_TRUE(sequence.Start());
  Tick(Echoing);
  ASSERT_EQ(Sent(), 5u);
  EXPECT_EQ(Payload(4), "RW,E91=1,P99=0815,");

  // An empty file counts as no key at all; the key of the earlier run is not reused.
  SetKeyFile("");
  log.clear();
  EXPECT_FALSE(sequence.Start());
  EXPECT_EQ(log, Lines{"書込みキーが設定されていません"});
}

}  // namespace
}  // namespace orb
