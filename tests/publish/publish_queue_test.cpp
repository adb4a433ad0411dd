// The disk queue: order, acknowledgement, restart, the bound and damaged files.
#include "publish/publish_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

std::vector<std::string> Payloads(const DiskQueue& queue) {
  std::vector<std::string> out;
  for (const QueueRecord& r : queue.Pending()) out.push_back(r.Payload);
  return out;
}

TEST(PublishQueueTest, KeepsOrderAndForgetsOnlyWhatWasAcknowledgedAcrossARestart) {
  test::TempFolder folder;
  std::vector<std::uint64_t> seqs;
  {
    DiskQueue queue(folder.Path());
    queue.Load();
    for (const char* p : {"a", "b", "c", "d"}) seqs.push_back(queue.Append("orb/s/minute", p));
    queue.Acknowledge(seqs[1]);
    EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"c", "d"}));
  }
  DiskQueue again(folder.Path());
  again.Load();
  EXPECT_EQ(Payloads(again), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(again.Pending().front().Topic, "orb/s/minute");
  // Numbers keep rising after a restart, so an old acknowledgement can never hide a new record.
  const std::uint64_t e = again.Append("orb/s/minute", "e");
  EXPECT_GT(e, seqs[3]);
  again.Acknowledge(e);
  EXPECT_EQ(again.Size(), 0u);
  DiskQueue third(folder.Path());
  third.Load();
  EXPECT_EQ(third.Size(), 0u);
  EXPECT_GT(third.Append("t", "f"), e);
}

TEST(PublishQueueTest, AFullQueueGivesUpTheOldestAndSaysSoOnce) {
  test::TempFolder folder;
  std::vector<std::string> log;
  DiskQueue queue(folder.Path(), 3, [&](const std::string& line) { log.push_back(line); });
  queue.Load();
  for (int i = 1; i <= 6; ++i) queue.Append("t", std::to_string(i));
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"4", "5", "6"}));
  EXPECT_EQ(log.size(), 1u);
  DiskQueue again(folder.Path(), 3);
  again.Load();
  EXPECT_EQ(Payloads(again), (std::vector<std::string>{"4", "5", "6"}));
}

TEST(PublishQueueTest, TheDefaultBoundHoldsMoreThanAWeekOfMinutes) {
  EXPECT_GE(DiskQueue::kDefaultCapacity, 7u * 24 * 60);
}

TEST(PublishQueueTest, ADamagedFileIsSkippedWithOneLogLineAndTheGoodRecordsKept) {
  const std::string r1 = EncodeQueueRecord(1, "t", "one");
  const std::string r2 = EncodeQueueRecord(2, "t", "two");
  const std::string r3 = EncodeQueueRecord(3, "t", "three");
  std::string flipped = r2;
  flipped[flipped.size() - 1] ^= 0x20;
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Kept;
  };
  const std::vector<Case> cases = {
      {"cut-off tail", r1 + r2 + r3.substr(0, r3.size() - 2), {"one", "two"}},
      {"flipped payload bit", r1 + flipped + r3, {"one", "three"}},
      {"garbage in front", "xxOQR1yy" + r1 + r2, {"one", "two"}},
      {"record out of order", r2 + r1 + r3, {"two", "three"}},
      {"only garbage", std::string(40, '\0'), {}},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    folder.Write("publish_queue.dat", c.Bytes);
    std::vector<std::string> log;
    {
      DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
      queue.Load();
      EXPECT_EQ(Payloads(queue), c.Kept) << c.Name;
    }
    EXPECT_EQ(log.size(), 1u) << c.Name;
    // Written again clean: the next start reads the same records and says nothing.
    DiskQueue again(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
    again.Load();
    EXPECT_EQ(Payloads(again), c.Kept) << c.Name;
    EXPECT_EQ(log.size(), 1u) << c.Name;
  }
}

TEST(PublishQueueTest, AnUnreadableAcknowledgementSendsEverythingAgainRatherThanNothing) {
  test::TempFolder folder;
  folder.Write("publish_queue.dat", EncodeQueueRecord(1, "t", "one") + EncodeQueueRecord(2, "t", "two"));
  folder.Write("publish_queue.ack", "acked=zz\n");
  DiskQueue queue(folder.Path());
  queue.Load();
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"one", "two"}));
}

TEST(PublishQueueTest, TheReaderReturnsEachRecordWhereItStands) {
  const std::string bytes = EncodeQueueRecord(5, "a/b", "{\"x\":1}") + EncodeQueueRecord(9, "a/b", "");
  const QueueFileContents contents = ParseQueueFile(bytes);
  ASSERT_EQ(contents.Records.size(), 2u);
  EXPECT_EQ(contents.DamagedBytes, 0u);
  EXPECT_EQ(contents.Records[0].Seq, 5u);
  EXPECT_EQ(contents.Records[0].Payload, "{\"x\":1}");
  EXPECT_EQ(contents.Records[1].Offset, EncodeQueueRecord(5, "a/b", "{\"x\":1}").size());
  EXPECT_EQ(contents.Records[1].Payload, "");
}

TEST(PublishQueueTest, Crc32MatchesTheStandardCheckValue) { EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); }

}  // namespace
}  // namespace orb
