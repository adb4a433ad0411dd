/*
 * Drives requests and replies through a fake port: a test fills the request table, a send turns it
 * into one frame, and frames fed back to the port land in the reply table. A send starts the
 * transaction: it takes the link's OnFrame, empties the reply table and sets ReplyReceived to 0,
 * which happens even when no frame can go out. The first reply with a known verb sets the flag to
 * 1 and holds the table until the next send. Each test builds its own rig, since that flag would
 * otherwise carry over.
 */
#include "polling/transactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "polling_rig.h"

namespace orb {
namespace {

using test::PollingRig;
using test::WireFrame;

// Writes from slot 0 and leaves the later slots as they were. Nothing checks the size here, so a
// list must not be longer than the table.
void Fill(PairTable& table, const std::vector<NamedValue>& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) table[i] = pairs[i];
}

// The unused slots are empty, so comparing against this also catches stray pairs left behind the
// expected ones.
PairTable Table(const std::vector<NamedValue>& pairs) {
  PairTable table{};
  Fill(table, pairs);
  return table;
}

// The frame is spelled out, checksum and line end included. Other tests here build their expected
// frame with BuildFrame, so a mistake in the codec itself would show here and not there.
TEST(SendReadRequest, PollGroupGivesTheKnownFrame) {
  PollingRig rig;
  Fill(rig.transactions.RequestTable, {{"M01", ""}, {"M02", ""}, {"M05", ""}, {"M11", ""}, {"M12", ""}});
  rig.transactions.SendReadRequest();
  ASSERT_EQ(rig.port.Written.size(), 1u);
  EXPECT_EQ(rig.port.Written[0], "<RD,M01,M02,M05,M11,M12,>7A\r\n");
}

// The payload is the expected text without marks, checksum or line end.
struct ReadCase {
  const char* what;
  std::vector<NamedValue> table;
  const char* payload;
};

TEST(SendReadRequest, ListsNamesUpToTheFirstEmptyNameAndIgnoresValues) {
  const std::vector<ReadCase> cases = {
      {"empty table", {}, "RD,"},
      {"one name", {{"S00", ""}}, "RD,S00,"},
      {"values are not sent", {{"M01", "25.3"}, {"M02", "x"}}, "RD,M01,M02,"},
      {"an empty name ends the list", {{"M01", ""}, {"", "1"}, {"M05", ""}}, "RD,M01,"},
      {"an empty first name sends no names", {{"", ""}, {"M05", ""}}, "RD,"},
  };
  for (const ReadCase& c : cases) {
    PollingRig rig;
    Fill(rig.transactions.RequestTable, c.table);
    rig.transactions.SendReadRequest();
    // Stops the test before Written[0] is read from an empty list; the cases after a failing one
    // do not run.
    ASSERT_EQ(rig.port.Written.size(), 1u) << c.what;
    EXPECT_EQ(rig.port.Written[0], *BuildFrame(c.payload)) << c.what;
  }
}

TEST(SendReadRequest, AListTooLongForOneFrameIsNotSent) {
  PollingRig rig;
  // With the two marks the 47 characters become 49, one over the 48 that may be sent. Ten names
  // would give 45 and still fit.
  for (std::size_t i = 0; i < 11; ++i) rig.transactions.RequestTable[i].Name = "M01";
  // Set beforehand so that the 0 below can only come from the send.
  rig.transactions.ReplyReceived = 1;
  rig.transactions.SendReadRequest();  // "RD," + 11 * "M01," is 47 characters
  EXPECT_TRUE(rig.port.Written.empty());
  EXPECT_EQ(rig.transactions.ReplyReceived, 0) << "the transaction starts even when the frame is dropped";
}

struct WriteCase {
  const char* what;
  std::vector<NamedValue> table;
  const char* payload;
};

// A pair counts only with both name and value, and the first incomplete one hides complete pairs
// behind it. In the last case each pair takes 10 characters: four make a list of 40, and the fifth
// would make 50, so it is left out while the frame still goes out with the first four.
TEST(SendWriteRequest, SendsLeadingCompletePairs) {
  const std::vector<WriteCase> cases = {
      {"three pairs, empty fourth",
       {{"E01", "3.000"}, {"E11", "0.000"}, {"E12", "0.000"}},
       "RW,E01=3.000,E11=0.000,E12=0.000,"},
      {"a name with an empty value ends the list",
       {{"E01", "3.000"}, {"E11", ""}, {"E12", "0.000"}},
       "RW,E01=3.000,"},
      {"an empty name with a value ends the list",
       {{"E01", "3.000"}, {"", "1.000"}, {"E12", "0.000"}},
       "RW,E01=3.000,"},
      {"nothing to write", {}, "RW,"},
      {"pairs past the list cap are left out",
       {{"E01", "1.000"}, {"E02", "2.000"}, {"E03", "3.000"}, {"E04", "4.000"}, {"E05", "5.000"}},
       "RW,E01=1.000,E02=2.000,E03=3.000,E04=4.000,"},
  };
  for (const WriteCase& c : cases) {
    PollingRig rig;
    Fill(rig.transactions.RequestTable, c.table);
    rig.transactions.SendWriteRequest();
    ASSERT_EQ(rig.port.Written.size(), 1u) << c.what;
    EXPECT_EQ(rig.WrittenPayload(0), c.payload) << c.what;
    EXPECT_EQ(rig.port.Written[0], *BuildFrame(c.payload)) << c.what;
  }
}

TEST(SendWriteRequest, AListThatFitsTheCapButNotTheFrameIsNotSent) {
  PollingRig rig;
  // All slots are filled, so the cap ends the list and not an empty pair: a tenth "E1=1," would
  // bring it to 50 characters, the length already refused in the case of five long pairs.
  for (auto& pair : rig.transactions.RequestTable) pair = {"E1", "1"};
  rig.transactions.ReplyReceived = 1;
  rig.transactions.SendWriteRequest();
  // Nine "E1=1," make a 45-character list, under the list cap; with "RW," the marked text is 50.
  EXPECT_TRUE(rig.port.Written.empty());
  EXPECT_EQ(rig.transactions.ReplyReceived, 0);
}

TEST(ClearTables, EmptyEveryNameAndValue) {
  PollingRig rig;
  for (auto& pair : rig.transactions.RequestTable) pair = {"N", "V"};
  for (auto& pair : rig.transactions.ReplyTable) pair = {"N", "V"};
  rig.transactions.ClearRequestTable();
  EXPECT_EQ(rig.transactions.RequestTable, PairTable{});
  // Clearing the requests must leave the replies alone, so the reply table still has to hold its
  // pairs at this point.
  EXPECT_NE(rig.transactions.ReplyTable, PairTable{});
  rig.transactions.ClearReplyTable();
  EXPECT_EQ(rig.transactions.ReplyTable, PairTable{});
}

// Looks at the transaction state at the moment the link writes the frame.
struct SeenAtSend {
  // Both start at values the test does not accept, so a hook that was never called fails it too.
  int flag = -1;
  bool tableEmpty = false;
};

// The order matters because a reply may follow the frame at once: if the table and flag were
// cleared after the write, that reply would be wiped out.
TEST(Send, ClearsTheReplyTableAndFlagBeforeTheFrameGoesOut) {
  for (bool write : {false, true}) {
    PollingRig rig;
    rig.transactions.ReplyReceived = 1;
    for (auto& pair : rig.transactions.ReplyTable) pair = {"M01", "1"};
    // One complete pair serves both kinds of request: the read sends just the name, the write
    // sends name and value.
    rig.transactions.RequestTable[0] = {"E01", "3.000"};
    SeenAtSend seen;
    rig.link.SendLogEnabled = true;
    // Copies the state from inside the send. Looking after the send returned could not tell
    // whether the clearing came before or after the frame.
    rig.link.OnSendLog = [&](const std::string&) {
      seen.flag = rig.transactions.ReplyReceived;
      seen.tableEmpty = rig.transactions.ReplyTable == PairTable{};
    };
    if (write) {
      rig.transactions.SendWriteRequest();
    } else {
      rig.transactions.SendReadRequest();
    }
    ASSERT_EQ(rig.port.Written.size(), 1u);
    EXPECT_EQ(seen.flag, 0) << (write ? "write" : "read");
    EXPECT_TRUE(seen.tableEmpty) << (write ? "write" : "read");
  }
}

// The old reply is dropped although nothing was sent, so values from an earlier transaction cannot
// pass for an answer to this one.
TEST(Send, WhileTheLinkIsClosedStillStartsTheTransaction) {
  PollingRig rig(/*open=*/false);
  rig.transactions.ReplyReceived = 1;
  rig.transactions.ReplyTable[0] = {"M01", "1"};
  rig.transactions.RequestTable[0] = {"M01", ""};
  rig.transactions.SendReadRequest();
  EXPECT_TRUE(rig.port.Written.empty());
  EXPECT_EQ(rig.transactions.ReplyReceived, 0);
  EXPECT_EQ(rig.transactions.ReplyTable, PairTable{});
}

TEST(Send, TakesOverTheLinksFrameSubscription) {
  PollingRig rig;
  int otherCalls = 0;
  // Set before the send, which replaces it. Code that sets OnFrame after a send would in turn cut
  // the transactions off from their replies.
  rig.link.OnFrame = [&](LinkController&) { ++otherCalls; };
  rig.transactions.SendReadRequest();
  rig.Reply("AD,M01=25.30,");
  EXPECT_EQ(otherCalls, 0);
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
}

// The subscription is made by the first send, not on construction, so an unasked reply leaves flag
// and table untouched.
TEST(HandleReply, NothingIsHandledBeforeTheFirstRequest) {
  PollingRig rig;
  rig.Reply("AD,M01=25.30,");
  EXPECT_EQ(rig.transactions.ReplyReceived, 0);
  EXPECT_EQ(rig.transactions.ReplyTable, PairTable{});
}

TEST(HandleReply, KeepsTheFirstAcceptedReplyUntilTheNextRequest) {
  PollingRig rig;
  rig.transactions.SendReadRequest();
  rig.Reply("AD,M01=25.30,M02=41.2,");
  const PairTable first = Table({{"M01", "25.30"}, {"M02", "41.2"}});
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
  EXPECT_EQ(rig.transactions.ReplyTable, first);

  // This reply changes M01 and brings a new name, so both overwriting and merging would show. The
  // write reply after it checks that the other verb is held off as well.
  rig.Reply("AD,M01=99.99,M05=1,");
  rig.Reply("AW,E01=3.000,");
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
  EXPECT_EQ(rig.transactions.ReplyTable, first);
}

// For a rejected payload the expected table is empty.
struct VerbCase {
  const char* payload;
  bool accepted;
  std::vector<NamedValue> table;
};

// A bare "AD" sets the flag with an empty table, so ReplyReceived at 1 says that a reply came, not
// that it held any value. The two letters must match exactly and stand at the very start.
TEST(HandleReply, AcceptsOnlyTheTwoReplyVerbsInUpperCase) {
  const std::vector<VerbCase> cases = {
      {"AD,M01=25.30,", true, {{"M01", "25.30"}}},
      {"AW,E01=3.000,E11=0.000,", true, {{"E01", "3.000"}, {"E11", "0.000"}}},
      {"AD", true, {}},
      {"AW", true, {}},
      {"AD,", true, {}},
      {"AD;M01=1,", true, {{"M01", "1"}}},  // the separator is skipped whatever it is
      {"AD,M01=25.3", true, {}},            // no closing comma: no pair
      {"ad,M01=25.30,", false, {}},
      {"Ad,M01=25.30,", false, {}},
      {"aW,E01=3.000,", false, {}},
      {"RD,M01,", false, {}},
      {"AX,M01=1,", false, {}},
      {" AD,M01=1,", false, {}},
  };
  for (const VerbCase& c : cases) {
    PollingRig rig;
    rig.transactions.SendReadRequest();
    EXPECT_NO_THROW(rig.Reply(c.payload)) << c.payload;
    EXPECT_EQ(rig.transactions.ReplyReceived, c.accepted ? 1 : 0) << c.payload;
    EXPECT_EQ(rig.transactions.ReplyTable, Table(c.table)) << c.payload;
  }
}

TEST(HandleReply, AReplyOfTwentyFivePairsKeepsTheFirstTwenty) {
  PollingRig rig;
  rig.transactions.SendReadRequest();
  std::string payload = "AD,";
  PairTable expected{};
  for (int i = 0; i < 25; ++i) {
    const std::string name = "X" + std::to_string(i);
    payload += name + "=" + std::to_string(i) + ",";
    // X0 to X19 fill the table; X20 to X24 are dropped, and the reply still counts as received.
    if (i < 20) expected[static_cast<std::size_t>(i)] = {name, std::to_string(i)};
  }
  rig.Reply(payload);
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
  EXPECT_EQ(rig.transactions.ReplyTable, expected);
}

// These payloads are shorter than the two letters of a verb. The failure must stay inside the link
// and not be thrown out to the port.
TEST(HandleReply, AFrameWithoutAVerbEndsItsChunkAndLeavesTheFlagClear) {
  for (const char* payload : {"", "A"}) {
    PollingRig rig;
    rig.transactions.SendReadRequest();
    // The good reply after it in the same chunk is dropped with the rest of the chunk.
    const std::string chunk = WireFrame(payload) + WireFrame("AD,M01=1,");
    EXPECT_NO_THROW(rig.port.Receive(chunk)) << '"' << payload << '"';
    EXPECT_EQ(rig.transactions.ReplyReceived, 0) << '"' << payload << '"';
    EXPECT_EQ(rig.transactions.ReplyTable, PairTable{}) << '"' << payload << '"';
  }
}

// Unlike a payload too short for a verb, an unknown verb of full length is just passed over, and
// the next frame of the chunk is read as usual.
TEST(HandleReply, ARejectedVerbDoesNotEndItsChunk) {
  PollingRig rig;
  rig.transactions.SendReadRequest();
  rig.port.Receive(WireFrame("XY,M01=5,") + WireFrame("AD,M01=1,"));
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
  EXPECT_EQ(rig.transactions.ReplyTable, Table({{"M01", "1"}}));
}

TEST(HandleReply, ABadChecksumIsNoReply) {
  PollingRig rig;
  rig.transactions.SendReadRequest();
  std::string frame = WireFrame("AD,M01=1,");
  // The frame ends in two checksum digits, CR and LF, so size - 3 is the last digit. It is swapped
  // for one that surely differs: '0' becomes '1', anything else becomes '0'.
  frame[frame.size() - 3] = frame[frame.size() - 3] == '0' ? '1' : '0';
  rig.port.Receive(frame);
  EXPECT_EQ(rig.transactions.ReplyReceived, 0);
}

// Replies are not matched to the names asked for. Here S00 was requested last, yet the M01 pair is
// accepted, so whoever reads the table has to go by the names in it.
TEST(HandleReply, ALateReplyAfterANewRequestIsTakenForTheNewOne) {
  PollingRig rig;
  rig.transactions.RequestTable[0] = {"M01", ""};
  rig.transactions.SendReadRequest();
  rig.transactions.RequestTable[0] = {"S00", ""};
  rig.transactions.SendReadRequest();
  rig.Reply("AD,M01=25.30,");
  EXPECT_EQ(rig.transactions.ReplyReceived, 1);
  EXPECT_EQ(rig.transactions.ReplyTable, Table({{"M01", "25.30"}}));
}

// Without the clearing on send, M02 and M05 would still stand in the second and third slots behind
// S00.
TEST(HandleReply, ANewRequestLeavesNoPairsOfTheLongerEarlierReply) {
  PollingRig rig;
  rig.transactions.SendReadRequest();
  rig.Reply("AD,M01=1,M02=2,M05=3,");
  rig.transactions.SendReadRequest();
  rig.Reply("AD,S00=7,");
  EXPECT_EQ(rig.transactions.ReplyTable, Table({{"S00", "7"}}));
}

}  // namespace
}  // namespace orb
