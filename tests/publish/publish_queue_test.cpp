// The disk queue: order, acknowledgement, restart, the bound and damaged files.
#include "publish/publish_queue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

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
      {"record repeated", r1 + r1 + r2, {"one", "two"}},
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

// Only "acked=<digits>" with an optional line end acknowledges anything. Anything else is said
// in one line and ignored: the queued records go again, and numbering goes on after them (a
// number that wrapped round would hide every later record behind an old acknowledgement).
TEST(PublishQueueTest, AMalformedAcknowledgementIsLoggedOnceAndIgnored) {
  struct Case {
    std::string Ack;
    std::vector<std::string> Pending;  // of records 1 to 3
  };
  const std::vector<Case> cases = {
      {"acked=1\n", {"two", "three"}},
      {"acked=2\r\n", {"three"}},
      {"acked=0", {"one", "two", "three"}},
      {"acked=-1\n", {"one", "two", "three"}},
      {"acked=+1\n", {"one", "two", "three"}},
      {"acked= 1\n", {"one", "two", "three"}},
      {"acked=1 \n", {"one", "two", "three"}},
      {"acked=2abc\n", {"one", "two", "three"}},
      {"acked=\n", {"one", "two", "three"}},
      {"acked=18446744073709551615\n", {"one", "two", "three"}},
      {"acked=99999999999999999999999\n", {"one", "two", "three"}},
      {"acked=0x2\n", {"one", "two", "three"}},
      {"acked=1\nacked=2\n", {"one", "two", "three"}},
      {"ACKED=2\n", {"one", "two", "three"}},
      {"", {"one", "two", "three"}},
      {std::string("acked=2\0", 8), {"one", "two", "three"}},
      {"acked=" + std::string(100, '1'), {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    folder.Write("publish_queue.dat",
                 EncodeQueueRecord(1, "t", "one") + EncodeQueueRecord(2, "t", "two") + EncodeQueueRecord(3, "t", "three"));
    folder.Write("publish_queue.ack", c.Ack);
    const bool wellFormed = c.Pending.size() < 3 || c.Ack == "acked=0";
    std::vector<std::string> log;
    DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
    queue.Load();
    EXPECT_EQ(Payloads(queue), c.Pending) << c.Ack;
    ASSERT_EQ(log.size(), wellFormed ? 0u : 1u) << c.Ack;
    if (!wellFormed) {
      EXPECT_NE(log[0].find("publish_queue.ack"), std::string::npos) << log[0];
    }
    // Numbering goes on after the records on disk, and an acknowledgement of the new one empties
    // the queue for good.
    const std::uint64_t next = queue.Append("t", "four");
    EXPECT_EQ(next, 4u) << c.Ack;
    queue.Acknowledge(next);
    EXPECT_EQ(queue.Size(), 0u) << c.Ack;
    DiskQueue again(folder.Path());
    again.Load();
    EXPECT_EQ(again.Size(), 0u) << c.Ack;
    EXPECT_EQ(again.Append("t", "five"), 5u) << c.Ack;
  }
}

TEST(PublishQueueTest, TheAcknowledgementReaderTakesPlainDigitsUpToTheLargestNumber) {
  EXPECT_EQ(ParseAckText("acked=7"), 7u);
  EXPECT_EQ(ParseAckText("acked=007\r\n"), 7u);
  EXPECT_EQ(ParseAckText("acked=" + std::to_string(kMaxQueueSeq) + "\n"), kMaxQueueSeq);
  EXPECT_FALSE(ParseAckText("acked=" + std::to_string(kMaxQueueSeq + 1) + "\n"));
  EXPECT_FALSE(ParseAckText("acked=7\n\n"));
  EXPECT_FALSE(ParseAckText("acked=7\r"));
}

// A record number so large that the next one would wrap round to 0 is damage, not a record.
TEST(PublishQueueTest, ARecordNumberBeyondTheLargestIsSkippedAsDamaged) {
  test::TempFolder folder;
  folder.Write("publish_queue.dat", EncodeQueueRecord(1, "t", "one") + EncodeQueueRecord(~std::uint64_t{0}, "t", "x"));
  std::vector<std::string> log;
  DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
  queue.Load();
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"one"}));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(queue.Append("t", "two"), 2u);
}

#ifndef _WIN32
// Something other than a file where the queue or its acknowledgement should be: a folder, a pipe
// (which would block the reader), a device that never ends. Loading says so once and goes on.
TEST(PublishQueueTest, AFolderPipeOrDeviceInPlaceOfAQueueFileIsLoggedAndNeverEndsTheProgram) {
  struct Case {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Make;
  };
  const Case cases[] = {
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"endless device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const char* name : {"publish_queue.dat", "publish_queue.ack"}) {
    for (const Case& c : cases) {
      test::TempFolder folder;
      const std::string where = std::string(name) + " as " + c.Name;
      if (std::string(name) != "publish_queue.dat") folder.Write("publish_queue.dat", EncodeQueueRecord(1, "t", "one"));
      c.Make(folder.Path() / name);
      std::vector<std::string> log;
      DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
      ASSERT_NO_THROW(queue.Load()) << where;
      ASSERT_EQ(log.size(), 1u) << where;
      EXPECT_NE(log[0].find("読めません"), std::string::npos) << log[0];
      EXPECT_NE(log[0].find(name), std::string::npos) << log[0];
      // Minutes are still taken, and kept in memory at least.
      ASSERT_NO_THROW(queue.Append("t", "two")) << where;
      EXPECT_EQ(queue.Pending().back().Payload, "two") << where;
      ASSERT_NO_THROW(queue.Acknowledge(queue.Pending().back().Seq)) << where;
      EXPECT_EQ(queue.Size(), 0u) << where;
    }
  }
}

// A folder standing where the queue file should be is put right while the program runs: what
// was kept only in memory meanwhile is written as soon as the file can be written again.
TEST(PublishQueueTest, AQueueThatCannotBeWrittenIsSaidOnceAndWrittenWholeWhenItCanAgain) {
  test::TempFolder folder;
  std::vector<std::string> log;
  DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
  queue.Load();
  queue.Append("t", "one");
  std::filesystem::create_directory(folder.Path() / "publish_queue.new");  // no whole rewrite either
  std::filesystem::remove(folder.Path() / "publish_queue.dat");
  std::filesystem::create_directory(folder.Path() / "publish_queue.dat");
  EXPECT_TRUE(queue.WriteProblem().empty());
  for (const char* p : {"two", "three", "four"}) queue.Append("t", p);
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"one", "two", "three", "four"}));
  ASSERT_EQ(log.size(), 1u) << "once, however many minutes fail";
  EXPECT_NE(log[0].find("保存できません"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("publish_queue.dat"), std::string::npos) << log[0];
  EXPECT_NE(queue.WriteProblem().find("publish_queue.dat"), std::string::npos) << queue.WriteProblem();

  std::filesystem::remove(folder.Path() / "publish_queue.dat");
  std::filesystem::remove(folder.Path() / "publish_queue.new");
  queue.Append("t", "five");
  EXPECT_TRUE(queue.WriteProblem().empty()) << queue.WriteProblem();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("保存できるようになりました"), std::string::npos) << log[1];
  DiskQueue again(folder.Path());
  again.Load();
  EXPECT_EQ(Payloads(again), (std::vector<std::string>{"one", "two", "three", "four", "five"}))
      << "the minutes kept only in memory are on disk again";
}

// The disk is full: the file cannot grow (a limit on file size stands in for the full disk).
TEST(PublishQueueTest, AFullDiskIsSaidOnceAndTheMinutesStayInMemory) {
  test::TempFolder folder;
  std::vector<std::string> log;
  DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
  queue.Load();
  queue.Append("t", "one");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = old;
  full.rlim_cur = std::filesystem::file_size(folder.Path() / "publish_queue.dat");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  for (const char* p : {"two", "three"}) queue.Append("t", p);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"one", "two", "three"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("保存できません"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("too large"), std::string::npos) << log[0] << ": the system's words";
  queue.Append("t", "four");
  EXPECT_TRUE(queue.WriteProblem().empty());
  DiskQueue again(folder.Path());
  again.Load();
  EXPECT_EQ(Payloads(again), (std::vector<std::string>{"one", "two", "three", "four"}));
}
#endif

// A queue file grown far beyond any real queue (by hand, or by damage) is read only at its end,
// where the newest records are; the start is said to be skipped.
TEST(PublishQueueTest, AHugeQueueFileIsReadOnlyAtItsEnd) {
  test::TempFolder folder;
  const std::filesystem::path path = folder.Path() / "publish_queue.dat";
  folder.Write("publish_queue.dat", EncodeQueueRecord(1, "t", "lost"));
  std::filesystem::resize_file(path, kMaxQueueFileBytes + 1000);  // sparse: costs no disk
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << EncodeQueueRecord(7, "t", "kept") << EncodeQueueRecord(8, "t", "newest");
  }
  std::vector<std::string> log;
  DiskQueue queue(folder.Path(), 100, [&](const std::string& line) { log.push_back(line); });
  queue.Load();
  EXPECT_EQ(Payloads(queue), (std::vector<std::string>{"kept", "newest"}));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("読みませんでした"), std::string::npos) << log[0];
  EXPECT_LT(std::filesystem::file_size(path), 1000u) << "written again clean";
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
