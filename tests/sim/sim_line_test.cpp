// orb-sim as the monitor meets it: the built executable on a real pseudo-terminal, requests built
// and replies checked by the monitor's own codec.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/numtext.h"
#include "sim_runner.h"
#include "support/pty_pair.h"
#include "support/temp_folder.h"

namespace orb::sim::test {
namespace {

using orb::test::TempFolder;

// Takes its argument by value, so the caller's list keeps its order and can still be compared
// unsorted.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Returns the value of the first pair with the given code. A missing code or a text that is no
// number is recorded as a failure and gives NAN, which equals nothing, so the caller's comparison
// fails too while the test goes on to its other checks.
double NumberOf(const ParsedReply& reply, std::string_view code) {
  for (const NamedValue& p : reply.Pairs) {
    if (p.Name == code) {
      const auto v = ParseNumber(p.Value);
      EXPECT_TRUE(v.has_value()) << code << "=" << p.Value;
      return v.value_or(NAN);
    }
  }
  ADD_FAILURE() << "no " << code;
  return NAN;
}

TEST(SimOverPty, EachPollGroupIsAnsweredWithItsCodesInOrder) {
  SimRun sim({"--seed", "3"});
  Tty tty(sim.TtyPath());
  for (const auto& codes : PollGroups()) {
    const ParsedReply reply = tty.Ask(ReadPayload(codes));
    EXPECT_EQ(reply.Verb, "AD");
    EXPECT_EQ(reply.Names(), codes);
    // Called for the check inside it: the result is dropped, but a value that does not convert
    // fails the test.
    for (const std::string& code : codes) NumberOf(reply, code);
  }
}

TEST(SimOverPty, WriteSequenceWithTheKeyIsEchoedAndChangesWhatIsRead) {
  SimRun sim({"--write-key", "2468"});
  Tty tty(sim.TtyPath());
  // Read before the write, because the weather is simulated and the absolute value is not known;
  // just the change can be checked.
  const double c16Before = NumberOf(tty.Ask("RD,C16,"), "C16");
  for (const std::string& payload : WriteSequence("2468")) {
    SCOPED_TRACE(payload);
    const ParsedReply reply = tty.Ask(payload);
    ExpectEchoes(reply, payload);
  }
  const ParsedReply back = tty.Ask("RD,E01,E11,E12,E16,E17,P32,E91,P99,");
  // These are the values carried by the write sequence. E91 is back at 0 because the closing group
  // resets it.
  EXPECT_EQ(NumberOf(back, "E01"), 3.5);
  EXPECT_EQ(NumberOf(back, "E11"), 0.1);
  EXPECT_EQ(NumberOf(back, "E12"), -0.1);
  EXPECT_EQ(NumberOf(back, "E16"), 0.25);
  EXPECT_EQ(NumberOf(back, "E17"), -0.25);
  EXPECT_EQ(NumberOf(back, "P32"), 2400);
  EXPECT_EQ(NumberOf(back, "E91"), 0);
  // The weather moves by far less than the tolerance between the two reads.
  EXPECT_NEAR(NumberOf(tty.Ask("RD,C16,"), "C16") - c16Before, 0.25, 0.03);
}

TEST(SimOverPty, WithoutTheKeySetpointsAnswerWithTheirOldValues) {
  SimRun sim({});
  Tty tty(sim.TtyPath());
  // The wrong key is echoed as sent, so this reply looks like success. The refusal shows up only
  // in the next group, which answers with the old 3.0 where 3.5 was written.
  const ParsedReply wrongKey = tty.Ask("RW,E91=1,P99=9999,");
  EXPECT_EQ(NumberOf(wrongKey, "P99"), 9999);
  const ParsedReply group2 = tty.Ask("RW,E01=3.500,E11=0.100,E12=-0.100,");
  EXPECT_EQ(NumberOf(group2, "E01"), 3.0);
  EXPECT_EQ(NumberOf(group2, "E11"), 0.0);
  EXPECT_EQ(NumberOf(group2, "E12"), 0.0);
  // Read back separately, since an answer with old values alone would not prove that nothing was
  // stored.
  const ParsedReply back = tty.Ask("RD,E01,E16,P32,");
  EXPECT_EQ(NumberOf(back, "E01"), 3.0);
  EXPECT_EQ(NumberOf(back, "E16"), 0.0);
  EXPECT_EQ(NumberOf(back, "P32"), 2500);
}

TEST(SimOverPty, FixedPinsAreAnsweredExactly) {
  // The three pins cover a trailing zero, a plain decimal and a text that is no number.
  SimRun sim({"--fixed", "M01=21.50", "--fixed", "C52=812.9", "--fixed", "S11=abc"});
  Tty tty(sim.TtyPath());
  const ParsedReply reply = tty.Ask("RD,M01,C52,S11,M02,");
  ASSERT_EQ(reply.Names(), (std::vector<std::string>{"M01", "C52", "S11", "M02"}));
  // Compared as text, because as numbers "21.50" and "21.5" would be equal and a reformatted pin
  // would pass. M02 is not pinned, so all that can be asked of it is that it is a number.
  EXPECT_EQ(reply.Pairs[0].Value, "21.50");
  EXPECT_EQ(reply.Pairs[1].Value, "812.9");
  EXPECT_EQ(reply.Pairs[2].Value, "abc");
  EXPECT_TRUE(ParseNumber(reply.Pairs[3].Value).has_value());
}

TEST(SimOverPty, TheMonitorCanCloseAndReopenThePort) {
  SimRun sim({});
  for (int round = 0; round < 3; ++round) {
    // Scoped to the loop body, so each round gives up its terminal before the next one opens the
    // same path. The simulator must survive being left without a client.
    Tty tty(sim.TtyPath());
    EXPECT_EQ(tty.Ask("RD,M01,").Names(), std::vector<std::string>{"M01"}) << "round " << round;
  }
}

// --- Faults ------------------------------------------------------------------------------------

const std::vector<std::string> kGroup = {"C11", "C12", "C16", "C17", "C21"};

// Requests whose replies are never sent are confirmed through the verbose log, which orb-sim
// writes only after any reply it sends at once is on the line.
TEST(SimOverPtyFaults, DropSendsNoReply) {
  SimRun sim({"--drop", "1", "--seed", "4", "--verbose"});
  Tty tty(sim.TtyPath());
  for (int i = 0; i < 3; ++i) {
    tty.Send(ReadPayload(kGroup));
    // Without this wait, an empty line could just mean that the request had not been handled yet.
    ASSERT_TRUE(sim.WaitForLog("drop, no reply")) << sim.Log();
    EXPECT_EQ(tty.ReadyBytes(), "");
  }
}

TEST(SimOverPtyFaults, SilentNeverAnswers) {
  SimRun sim({"--silent", "--verbose"});
  Tty tty(sim.TtyPath());
  tty.Send(ReadPayload(kGroup));
  tty.Send("RW,E91=1,P99=1234,");
  ASSERT_TRUE(sim.WaitForLog("silent, no reply"));
  // Two requests were sent, a read and a write, so the log line is awaited twice before the line
  // is checked for bytes.
  ASSERT_TRUE(sim.WaitForLog("silent, no reply"));
  EXPECT_EQ(tty.ReadyBytes(), "");
}

// The spell's edges are taken from the verbose log, so nothing here depends on how fast the
// machine is; the real wait is the spell itself.
TEST(SimOverPtyFaults, SilentSpellAnswersNothingThenAnswersAgain) {
  // The spell begins 0.3 seconds into the run and lasts 1.5 seconds, long enough to send two
  // requests inside it.
  SimRun sim({"--silent-after", "0.3", "--silent-for", "1.5", "--verbose"});
  Tty tty(sim.TtyPath());
  ASSERT_TRUE(sim.WaitForLog("silent spell begins")) << sim.Log();
  tty.Send(ReadPayload(kGroup));
  tty.Send("RW,E91=1,P99=1234,");
  ASSERT_TRUE(sim.WaitForLog("silent spell, no reply")) << sim.Log();
  ASSERT_TRUE(sim.WaitForLog("silent spell, no reply")) << sim.Log();
  EXPECT_EQ(tty.ReadyBytes(), "");
  ASSERT_TRUE(sim.WaitForLog("silent spell ends")) << sim.Log();
  // Another request than those of the spell, so that a reply held back over it would show.
  const ParsedReply reply = tty.Ask("RD,M01,E91,");
  EXPECT_EQ(reply.Verb, "AD");
  EXPECT_EQ(reply.Names(), (std::vector<std::string>{"M01", "E91"}));
  // The requests made during the spell are lost for good, not queued: after the one good reply
  // nothing else may be waiting.
  EXPECT_EQ(tty.ReadyBytes(), "");
}

TEST(SimOverPtyFaults, CorruptRepliesFailTheMonitorsCheck) {
  SimRun sim({"--corrupt", "1", "--seed", "4"});
  Tty tty(sim.TtyPath());
  tty.Send(ReadPayload(kGroup));
  const auto frame = tty.NextFrame();
  ASSERT_TRUE(frame.has_value());
  // The frame arrives complete, but its check fails. The codes can still be read from it, so a
  // reader that skipped the check would take damaged data for a normal reply.
  EXPECT_FALSE(frame->Good);
  EXPECT_EQ(ParseReply(frame->Marked).Names(), kGroup);
}

TEST(SimOverPtyFaults, BadVerbRepliesAreNeitherADNorAW) {
  SimRun sim({"--bad-verb", "1", "--seed", "4"});
  Tty tty(sim.TtyPath());
  for (int i = 0; i < 3; ++i) {
    tty.Send(ReadPayload(kGroup));
    const auto frame = tty.NextFrame();
    ASSERT_TRUE(frame.has_value());
    // Here the check passes, so the verb is the only sign that something is wrong.
    EXPECT_TRUE(frame->Good);
    const std::string verb = ParseReply(frame->Marked).Verb;
    EXPECT_NE(verb, "AD");
    EXPECT_NE(verb, "AW");
  }
}

TEST(SimOverPtyFaults, GarbageValueRepliesHoldAValueThatDoesNotConvert) {
  SimRun sim({"--garbage-value", "1", "--seed", "4"});
  Tty tty(sim.TtyPath());
  const ParsedReply reply = tty.Ask(ReadPayload(kGroup));
  EXPECT_EQ(reply.Names(), kGroup);
  // One bad value is enough, and its position is not fixed. The codes themselves stay whole and in
  // order.
  EXPECT_TRUE(std::any_of(reply.Pairs.begin(), reply.Pairs.end(),
                          [](const NamedValue& p) { return !ParseNumber(p.Value).has_value(); }));
}

TEST(SimOverPtyFaults, ShuffleKeepsTheSetAndChangesTheOrder) {
  SimRun sim({"--shuffle", "1", "--seed", "4"});
  Tty tty(sim.TtyPath());
  for (const auto& codes : PollGroups()) {
    const ParsedReply reply = tty.Ask(ReadPayload(codes));
    EXPECT_EQ(reply.Verb, "AD");
    EXPECT_EQ(Sorted(reply.Names()), Sorted(codes));
    // A shuffle that happened to return the original order would be no fault at all, so for each
    // poll group the order has to differ while the sorted lists agree.
    EXPECT_NE(reply.Names(), codes);
  }
}

TEST(SimOverPtyFaults, DelayedRepliesComeNoSoonerThanTheDelay) {
  SimRun sim({"--delay-ms", "300"});
  Tty tty(sim.TtyPath());
  // Taken before the request is sent, so the time for sending is included and the measured wait
  // cannot come out shorter than the real one.
  const auto sent = Clock::now();
  tty.Send(ReadPayload(kGroup));
  const auto frame = tty.NextFrame(milliseconds(3000));
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(frame->Good);
  EXPECT_EQ(ParseReply(frame->Marked).Names(), kGroup);
  // A lower bound only: a busy machine can make the reply later, never earlier.
  EXPECT_GE(waited.count(), 300);
}

TEST(SimOverPtyFaults, DelayDoesNotStopTheReadingOfFurtherRequests) {
  SimRun sim({"--delay-ms", "200"});
  Tty tty(sim.TtyPath());
  tty.Send("RD,M01,");
  // Sent straight after the first request, without waiting for its reply. Both must be answered,
  // and in the order in which they were asked.
  tty.Send("RD,M02,");
  const auto first = tty.NextFrame(milliseconds(3000));
  const auto second = tty.NextFrame(milliseconds(3000));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ParseReply(first->Marked).Names(), std::vector<std::string>{"M01"});
  EXPECT_EQ(ParseReply(second->Marked).Names(), std::vector<std::string>{"M02"});
}

TEST(SimOverPtyFaults, NoisePutsJunkBeforeTheReplySoItFailsTheCheck) {
  SimRun sim({"--noise", "1", "--seed", "4"});
  Tty tty(sim.TtyPath());
  tty.Send(ReadPayload(kGroup));
  const auto frame = tty.NextFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_FALSE(frame->Good);
  // The raw bytes are needed here, since the junk lies outside the frame that begins at '<'.
  const std::string& raw = tty.RawSeen();
  const auto start = raw.find('<');
  ASSERT_NE(start, std::string::npos);
  EXPECT_GT(start, 0u);
  // The junk holds no frame mark and no line end, so it cannot pass for a frame of its own; it
  // spoils the check of the reply behind it instead.
  EXPECT_EQ(raw.substr(0, start).find_first_of("<>\r\n"), std::string::npos);
}

TEST(SimOverPtyFaults, HangupAfterClosesTheLineAndEnds) {
  TempFolder folder;
  const std::string link = (folder.Path() / "tty").string();
  SimRun sim({"--hangup-after", "0.5", "--link", link});
  Tty tty(sim.TtyPath());
  // Shows that the line worked before the hangup, so the loss seen next is the hangup and not a
  // failed start.
  EXPECT_EQ(tty.Ask("RD,M01,").Verb, "AD");
  EXPECT_TRUE(tty.WaitHangup(milliseconds(5000)));
  // A planned hangup is a normal end: exit code 0, with the link removed.
  EXPECT_EQ(sim.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// --- The process -------------------------------------------------------------------------------

TEST(SimProcessLife, LinkPointsToTheTerminalAndGoesAwayOnSigterm) {
  TempFolder folder;
  const std::string link = (folder.Path() / "orb-sim-tty").string();
  SimRun sim({"--link", link});
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  // Compares the link's target itself, so a link that reached the terminal through another link
  // would not pass.
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.TtyPath());
  {
    // The client is gone by the end of this block, so the run is stopped with no terminal open on
    // the test's side.
    Tty tty(link);
    EXPECT_EQ(tty.Ask("RD,M01,").Verb, "AD");
  }
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// A run that is killed and started again on the same link is a re-plugged adapter: the client
// that held the old terminal sees it go, and opening the link again reaches the new run.
class SimReplugTest : public testing::TestWithParam<int> {};

TEST_P(SimReplugTest, ANewRunOnTheSameLinkTakesItOver) {
  const int signal = GetParam();
  TempFolder folder;
  const std::string link = (folder.Path() / "orb-tty").string();
  // The first run and its client are held in objects that can outlive or be dropped before one
  // another, which a plain scope would not allow.
  std::optional<SimRun> first;
  first.emplace(std::vector<std::string>{"--link", link});
  const std::string firstTty = first->TtyPath();
  auto old = std::make_unique<Tty>(link);
  EXPECT_EQ(old->Ask("RD,M01,").Verb, "AD");

  // Stop gives the exit code for a run that ended by itself and the negated signal number for one
  // that was killed: 0 after SIGTERM, -9 after SIGKILL on Linux.
  EXPECT_EQ(first->Stop(signal), signal == SIGKILL ? -SIGKILL : 0);
  EXPECT_TRUE(old->WaitHangup(milliseconds(5000)));
  if (signal == SIGKILL) {
    // Killed outright, the run had no chance to clean up: the link is stale.
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), firstTty);
  } else {
    EXPECT_FALSE(std::filesystem::is_symlink(link));
  }

  // The old client still holds its dead terminal while the new run starts, as a monitor that has
  // not noticed yet does.
  SimRun second({"--link", link});
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), second.TtyPath());
  // Released only after the link has been seen to point to the second run, so the takeover happens
  // while the old terminal is still open.
  old.reset();
  Tty fresh(link);
  const ParsedReply reply = fresh.Ask(ReadPayload(PollGroups()[0]));
  EXPECT_EQ(reply.Verb, "AD");
  EXPECT_EQ(reply.Names(), PollGroups()[0]);
}

// The generator gives the tests readable names in place of indexes. GoogleTest allows letters and
// digits in them, so the names are written without punctuation.
INSTANTIATE_TEST_SUITE_P(Signals, SimReplugTest, testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return info.param == SIGKILL ? "Sigkill" : "Sigterm"; });

TEST(SimProcessLife, AStaleLinkIsReplacedButAnythingElseAtThePathIsLeftAlone) {
  TempFolder folder;
  const std::string link = (folder.Path() / "orb-tty").string();
  // A link to a terminal that no longer exists, as a killed run leaves it.
  std::filesystem::create_symlink(folder.Path() / "gone", link);
  {
    SimRun sim({"--link", link});
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.TtyPath());
    Tty tty(link);
    EXPECT_EQ(tty.Ask("RD,M01,").Verb, "AD");
  }
  const std::string file = (folder.Path() / "plain").string();
  folder.Write("plain", "keep me");
  // A refused run announces no terminal, so waiting for its path would be pointless.
  SimRun refused({"--link", file}, /*waitForPath=*/false);
  // A path that cannot be used ends with 1, apart from the 2 used for bad options. The file's
  // content is checked afterwards, because the refusal must come before anything is deleted.
  EXPECT_EQ(refused.WaitExit(), 1);
  EXPECT_NE(refused.Log().find("not a symbolic link"), std::string::npos) << refused.Log();
  EXPECT_EQ(folder.Read("plain"), "keep me");
}

TEST(SimProcessLife, SigintEndsItCleanlyToo) {
  SimRun sim({});
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

TEST(SimProcessLife, SecondsEndsTheRunByItself) {
  TempFolder folder;
  const std::string link = (folder.Path() / "tty").string();
  SimRun sim({"--seconds", "0.3", "--link", link});
  // No signal is sent, so the run has to end through its own time limit, and it cleans up the link
  // as it does after SIGTERM.
  EXPECT_EQ(sim.WaitExit(milliseconds(5000)), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimProcessLife, BadOptionsEndWithExitCodeTwoAndAMessage) {
  // The bad calls are a value out of range, an unknown option, each half of the silent-spell pair
  // without the other, and a time that is no number.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--drop", "2"}, std::vector<std::string>{"--no-such-option"},
        std::vector<std::string>{"--silent-after", "1"}, std::vector<std::string>{"--silent-for", "1"},
        std::vector<std::string>{"--silent-after", "x", "--silent-for", "1"}}) {
    SimRun sim(args, /*waitForPath=*/false);
    EXPECT_EQ(sim.WaitExit(), 2);
    // The message must name the first option of the call, so that the user can tell which one was
    // refused.
    EXPECT_NE(sim.Log().find(args[0]), std::string::npos) << sim.Log();
  }
}

TEST(SimProcessLife, ServesAnExistingDeviceWithDevice) {
  orb::test::PtyPair pair;  // its terminal side stands in for a serial adapter
  SimRun sim({"--device", pair.SlavePath(), "--baud", "38400"});
  // No new terminal is made: the path reported is the device that was passed in.
  EXPECT_EQ(sim.TtyPath(), pair.SlavePath());
  // The roles are turned round: the simulator opens the terminal side, and the test speaks to it
  // through the master side as the monitor's end of the cable.
  Tty device(pair.MasterFd());
  const ParsedReply reply = device.Ask(ReadPayload(PollGroups()[0]));
  EXPECT_EQ(reply.Verb, "AD");
  EXPECT_EQ(reply.Names(), PollGroups()[0]);
}

}  // namespace
}  // namespace orb::sim::test
