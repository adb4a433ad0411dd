/*
 * Checks LinkController on a fake serial port: opening, closing and losing the port, sending,
 * receiving, logging and the masking of the write key. SendFrame builds a frame, writes it and
 * logs it, while received chunks go through the assembler to the receive log and OnFrame. LinkOpen
 * is the controller's own flag and Connected() tells the state of the port, so the tests look at
 * both. The key is hidden in log lines alone; the port and the subscriber get the real text.
 * Callbacks are plain slots holding one subscriber each.
 */
#include "link/link_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "port_settings_print.h"
#include "support/fake_serial_port.h"

namespace orb {
namespace {

class LinkControllerTest : public testing::Test {
 protected:
  // Declared before the link, which takes a reference to it.
  test::FakeSerialPort port;
  LinkController link{port, "."};
  std::vector<std::string> sendLog;

  void SetUp() override {
    link.SendLogEnabled = true;
    link.OnSendLog = [this](const std::string& line) { sendLog.push_back(line); };
  }
};

TEST_F(LinkControllerTest, SendWhileClosedNeitherWritesNorLogs) {
  link.SendFrame("RD,M01,M02,M05,M11,M12,");
  EXPECT_TRUE(port.Written.empty());
  EXPECT_TRUE(sendLog.empty());
}

TEST_F(LinkControllerTest, SendWritesTheFrameAndLogsItWithoutCrLf) {
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("RD,M01,M02,M05,M11,M12,");
  EXPECT_EQ(port.Written, std::vector<std::string>{"<RD,M01,M02,M05,M11,M12,>7A\r\n"});
  EXPECT_EQ(sendLog, std::vector<std::string>{"<RD,M01,M02,M05,M11,M12,>7A"});
}

TEST_F(LinkControllerTest, SendLogOffWritesWithoutLogging) {
  link.SendLogEnabled = false;
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("abc");
  EXPECT_EQ(port.Written, std::vector<std::string>{"<abc>60\r\n"});
  EXPECT_TRUE(sendLog.empty());
}

// The payload of 47 and its two marks make 49, one over the limit. No frame is built, so nothing
// is logged, and the link stays open because this is not a port failure.
TEST_F(LinkControllerTest, TooLongPayloadIsDroppedBeforeWritingAndLogging) {
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame(std::string(47, 'X'));
  EXPECT_TRUE(port.Written.empty());
  EXPECT_TRUE(sendLog.empty());
  EXPECT_TRUE(link.LinkOpen);
}

// A refused write counts as a lost port: the link is closed at once. The frame is logged all the
// same, so the log shows what was attempted.
TEST_F(LinkControllerTest, FailedWriteClosesTheLinkAndStillLogs) {
  ASSERT_TRUE(link.OpenLink());
  port.FailWrites = true;
  link.SendFrame("abc");
  EXPECT_FALSE(link.LinkOpen);
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(port.CloseCalls, 1);
  EXPECT_EQ(sendLog, std::vector<std::string>{"<abc>60"});

  // Closed now: the next request goes nowhere.
  port.FailWrites = false;
  link.SendFrame("abc");
  EXPECT_TRUE(port.Written.empty());
  EXPECT_EQ(sendLog.size(), 1u);
}

TEST_F(LinkControllerTest, OpenHandsTheSettingsToThePort) {
  link.Settings.Port = "ttyUSB1";
  link.Settings.Baud = BaudRate::Custom;
  link.Settings.CustomBaudRate = 31250;
  link.Settings.ParityMode = Parity::Even;
  ASSERT_TRUE(link.OpenLink());
  EXPECT_TRUE(link.LinkOpen);
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(port.OpenedWith, link.Settings);
}

TEST_F(LinkControllerTest, OpenFailureReturnsFalseAndLeavesLinkOpenAsItWas) {
  port.RefuseOpen = true;
  for (const bool before : {false, true}) {
    // Run with both values, since a failed open must not touch the flag: setting it to false would
    // pass with the first value alone. Connected() is false in both cases because it does not
    // follow the flag.
    link.LinkOpen = before;
    EXPECT_FALSE(link.OpenLink());
    EXPECT_EQ(link.LinkOpen, before);
    EXPECT_FALSE(link.Connected());
  }
}

// Opening an open link and closing a closed one succeed without a call to the port, so callers
// need not ask for the state first. The call counts prove it.
TEST_F(LinkControllerTest, OpenWhenConnectedAndCloseWhenClosedLeaveThePortAlone) {
  EXPECT_TRUE(link.CloseLink());
  EXPECT_EQ(port.CloseCalls, 0);
  ASSERT_TRUE(link.OpenLink());
  ASSERT_TRUE(link.OpenLink());
  EXPECT_EQ(port.OpenCalls, 1);
  EXPECT_TRUE(link.CloseLink());
  EXPECT_FALSE(link.LinkOpen);
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(port.CloseCalls, 1);
  // Reopening is allowed any number of times.
  EXPECT_TRUE(link.OpenLink());
  EXPECT_EQ(port.OpenCalls, 2);
}

// The loss is reported by the port, without a write having to fail first. A later send then goes
// nowhere, as on a link that was closed.
TEST_F(LinkControllerTest, LostDeviceClosesTheLink) {
  ASSERT_TRUE(link.OpenLink());
  port.Lose();
  EXPECT_FALSE(link.LinkOpen);
  EXPECT_FALSE(link.Connected());
  link.SendFrame("abc");
  EXPECT_TRUE(port.Written.empty());
}

TEST_F(LinkControllerTest, NewSubscriberReplacesTheOldOne) {
  int first = 0;
  int second = 0;
  link.OnFrame = [&](LinkController&) { ++first; };
  port.Receive("<abc>60\r\n");
  link.OnFrame = [&](LinkController& sender) {
    EXPECT_EQ(&sender, &link);
    EXPECT_EQ(sender.RxBuffer(), "<abc>");
    ++second;
  };
  port.Receive("<abc>60\r\n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

// Reception hangs on the port's data alone and not on the link's flag, so the first frame is
// delivered before OpenLink was called.
TEST_F(LinkControllerTest, ReceiveWorksWhetherOrNotTheLinkIsOpen) {
  int frames = 0;
  link.OnFrame = [&](LinkController&) { ++frames; };
  port.Receive("<abc>60\r\n");
  ASSERT_TRUE(link.OpenLink());
  port.Receive("<abc>60\r\n");
  EXPECT_EQ(frames, 2);
}

// The error is caught around the whole chunk, not around one frame, and does not reach the port's
// caller.
TEST_F(LinkControllerTest, SubscriberErrorEndsTheChunkSilently) {
  int calls = 0;
  link.OnFrame = [&](LinkController&) {
    ++calls;
    throw std::runtime_error("subscriber failed");
  };
  EXPECT_NO_THROW(port.Receive("<abc>60\r\n<abc>60\r\n"));
  EXPECT_EQ(calls, 1);  // the second frame went with the rest of the chunk
  // The state stays where the error left it: the frame without its checksum, check pending.
  EXPECT_EQ(link.RxBuffer(), "<abc>");
  EXPECT_EQ(link.Assembler().RxCounter, 2);
}

TEST_F(LinkControllerTest, NonStandardErrorFromSubscriberIsSwallowedToo) {
  // An int is not a std::exception, so a handler for that type alone would let it escape into the
  // port.
  link.OnFrame = [](LinkController&) { throw 42; };
  EXPECT_NO_THROW(port.Receive("<abc>60\r\n"));
}

// Half a frame survives opening and closing: the buffer still holds "<ab" and the counter still
// waits for ">". Bytes received after a reopen are appended to that text.
TEST_F(LinkControllerTest, OpenAndCloseDoNotResetTheAssembly) {
  port.Receive("<ab");
  ASSERT_TRUE(link.OpenLink());
  ASSERT_TRUE(link.CloseLink());
  EXPECT_EQ(link.RxBuffer(), "<ab");
  EXPECT_EQ(link.Assembler().RxCounter, -1);
}

TEST_F(LinkControllerTest, ActivityIsReportedForEachSentFrameAndReceivedChunk) {
  int sent = 0;
  int received = 0;
  link.OnSendActivity = [&] { ++sent; };
  link.OnReceiveActivity = [&] { ++received; };
  link.SendFrame("abc");  // closed: nothing goes out
  EXPECT_EQ(sent, 0);
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("abc");
  link.SendFrame("abc");
  port.Receive("<ab");
  // The second half of one frame: activity counts chunks, so the two halves make two although one
  // frame arrives.
  port.Receive("c>60\r\n");
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(received, 2);
}

TEST(LinkControllerFile, SettingsFileIsPortTagIniInTheProgramFolder) {
  test::FakeSerialPort port;
  LinkController link(port, "/opt/orb");
  EXPECT_EQ(link.PortSettingsPath(), std::filesystem::path("/opt/orb/Port0.ini"));
  // Tag is 0 until it is set, and the path is worked out anew on each call, so a change shows at
  // once.
  link.Tag = 12;
  EXPECT_EQ(link.PortSettingsPath(), std::filesystem::path("/opt/orb/Port12.ini"));
}

TEST(LinkControllerFile, DesignSettingsBeforeAnyFile) {
  test::FakeSerialPort port;
  LinkController link(port, ".");
  EXPECT_EQ(link.Settings.Port, "COM7");
  EXPECT_EQ(BitsPerSecond(link.Settings), 38400);
  EXPECT_EQ(link.Settings.Data, DataBits::Eight);
  EXPECT_EQ(link.Settings.ParityMode, Parity::None);
  EXPECT_EQ(link.Settings.Stop, StopBits::One);
  EXPECT_EQ(link.Settings.Flow, FlowControl::None);
  EXPECT_FALSE(link.LinkOpen);
  EXPECT_FALSE(link.SendLogEnabled);
  EXPECT_FALSE(link.ReceiveLogEnabled);
}

// A text and the line the log should show for it, with no key configured.
struct MaskCase {
  const char* text;
  const char* logged;
};

// Without a key, any value after "P99=" is replaced up to the comma, ">" or line end. Four stars
// stand for one digit as for five, so the length does not show. The frame's checksum goes too,
// since with the rest of the frame readable it would tell the sum of the hidden characters. The
// name has to match whole: XP99 stays, and so does a P99 without "=".
TEST(MaskWriteKey, HidesTheKeyValueAndTheChecksumOfItsFrame) {
  const std::vector<MaskCase> cases = {
      {"RW,E91=1,P99=1234,", "RW,E91=1,P99=****,"},
      {"<RW,E91=1,P99=1234,>5F", "<RW,E91=1,P99=****,>**"},
      {"<AW,P99=1234>A0", "<AW,P99=****>**"},
      {"<AW,P99=1234,>", "<AW,P99=****,>"},
      {"P99=1234", "P99=****"},
      {"P99=98765\r\n", "P99=****\r\n"},
      {"<RW,P99=1,E91=0,P99=22,>0b", "<RW,P99=****,E91=0,P99=****,>**"},
      {"SumCheck Error! : <AW,P99=1234,>", "SumCheck Error! : <AW,P99=****,>"},
      // The closing group's reset value is hidden too: the log never tells which value is the key.
      {"<RW,E91=0,P99=0,>E1", "<RW,E91=0,P99=****,>**"},
      // Nothing to hide: text and checksum stay.
      {"<RD,M01,M02,M05,M11,M12,>7A", "<RD,M01,M02,M05,M11,M12,>7A"},
      {"<RD,P99,>3C", "<RD,P99,>3C"},
      {"<RW,XP99=1234,>12", "<RW,XP99=1234,>12"},
      {"<RW,E01=3.000,>12", "<RW,E01=3.000,>12"},
      {"", ""},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(MaskWriteKey(c.text), c.logged) << c.text;
}

struct KeyedMaskCase {
  const char* text;
  const char* key;
  const char* logged;
};

// With the configured key known only its digits are hidden: the reset to 0 or a wrong echo is
// what a technician needs to read when a write fails.
TEST(MaskWriteKey, WithAKeyHidesOnlyThatKeysDigits) {
  // A value is hidden when it contains the key, as 912345 does with 1234, or differs from it just
  // by leading zeros, as 815 does from 0815. The checksum is starred only when something was
  // hidden, so the reset frame with P99=0 keeps its E1.
  const std::vector<KeyedMaskCase> cases = {
      {"<RW,E91=1,P99=1234,>5F", "1234", "<RW,E91=1,P99=****,>**"},
      {"<RW,E91=0,P99=0,>E1", "1234", "<RW,E91=0,P99=0,>E1"},
      {"<AW,E91=0,P99=1234,>60", "1234", "<AW,E91=0,P99=****,>**"},
      {"<AW,E91=1,P99=1111,>5A", "1234", "<AW,E91=1,P99=1111,>5A"},
      // The key written another way, or inside a longer value, gives it away all the same.
      {"<AW,P99=1234.0,>11", "1234", "<AW,P99=****,>**"},
      {"<AW,P99=01234,>11", "1234", "<AW,P99=****,>**"},
      {"<AW,P99=912345,>11", "1234", "<AW,P99=****,>**"},
      {"<RW,P99=0,E91=0,P99=1234,>0b", "1234", "<RW,P99=0,E91=0,P99=****,>**"},
      {"P99=0815\r\n", "0815", "P99=****\r\n"},
      {"<AW,P99=815,>11", "0815", "<AW,P99=****,>**"},
      {"<AW,P99=,>11", "1234", "<AW,P99=,>11"},
  };
  for (const KeyedMaskCase& c : cases) EXPECT_EQ(MaskWriteKey(c.text, c.key), c.logged) << c.text << " key " << c.key;
}

TEST_F(LinkControllerTest, AKnownKeyIsHiddenInTheLogsAndTheResetValueShown) {
  // Hides the fixture's list of the same name. The new OnSendLog replaces the fixture's, so the
  // lines land here.
  std::vector<std::string> sendLog;
  link.SendLogEnabled = true;
  link.OnSendLog = [&](const std::string& line) { sendLog.push_back(line); };
  // Setting the key changes the masking from any P99 value to values that give this key away.
  link.WriteKey = "1234";
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("RW,E91=1,P99=1234,");
  link.SendFrame("RW,E91=0,P99=0,");
  ASSERT_EQ(sendLog.size(), 2u);
  EXPECT_EQ(sendLog[0], "<RW,E91=1,P99=****,>**");
  // The log leaves out CR LF, so the last two characters of the built frame are cut before
  // comparing.
  const std::string reset = *BuildFrame("RW,E91=0,P99=0,");
  EXPECT_EQ(sendLog[1], reset.substr(0, reset.size() - 2)) << "the reset frame as sent, checksum included";
}

// No WriteKey is set here, so any P99 value is masked in the logs. Masking may work only on the
// log's copy: a changed frame on the wire would send stars to the sensor, and the subscriber has
// to see the echoed key.
TEST_F(LinkControllerTest, KeyIsMaskedInTheLogsButNotOnTheWireOrForTheSubscriber) {
  std::vector<std::string> receiveLog;
  std::vector<std::string> framesSeen;
  link.ReceiveLogEnabled = true;
  link.OnReceiveLog = [&](const std::string& line) { receiveLog.push_back(line); };
  link.OnFrame = [&](LinkController& sender) { framesSeen.push_back(sender.RxBuffer()); };
  ASSERT_TRUE(link.OpenLink());

  link.SendFrame("RW,E91=1,P99=1234,");
  EXPECT_EQ(port.Written, std::vector<std::string>{*BuildFrame("RW,E91=1,P99=1234,")});
  EXPECT_EQ(sendLog, std::vector<std::string>{"<RW,E91=1,P99=****,>**"});

  const std::string reply = *BuildFrame("AW,E91=1,P99=1234,");
  port.Receive(reply);
  EXPECT_EQ(framesSeen, std::vector<std::string>{"<AW,E91=1,P99=1234,>"});
  // A damaged copy of the same reply: its checksum digits are wrong by one.
  std::string damaged = reply;
  // Third from the end is the second checksum digit, before CR and LF. A 0 becomes 1 and anything
  // else becomes 0, so the digit is sure to change.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
  port.Receive(damaged);
  // Still one: the damaged copy was logged but not handed on. Its log line is masked as well, so a
  // bad checksum does not let the key through.
  EXPECT_EQ(framesSeen.size(), 1u);
  EXPECT_EQ(receiveLog,
            (std::vector<std::string>{"<AW,E91=1,P99=****,>", "SumCheck Error! : <AW,E91=1,P99=****,>"}));
  for (const std::string& line : sendLog) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
  for (const std::string& line : receiveLog) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

}  // namespace
}  // namespace orb
