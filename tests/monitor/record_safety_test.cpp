// Day files must survive what an unattended station meets: the program killed in the middle of
// appending, and a day file that some other program holds or protects.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "monitor/record_files.h"
#include "monitor/statistics.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// The recording chain as the program has it, on a clock that a test sets.
struct Station {
  explicit Station(const std::filesystem::path& folder, DayCount start)
      : clock(start), statistics(store, clock), recorder(store, statistics, clock, maintenance, folder) {
    store.LiveRecord.Measuring = 1;
    recorder.SecRec = true;
  }
  // One simulated second: new values, then the record tick.
  void Tick(int n) {
    clock.AdvanceSeconds(1);
    store.LiveRecord.AirTemp = static_cast<float>(n % 400) / 10.0f;
    store.LiveRecord.Humidity = 40.0f + static_cast<float>(n % 7);
    recorder.RecordTick();
  }
  MeasurementStore store;
  TestClock clock;
  bool maintenance = false;
  StatisticsAccumulator statistics;
  Recorder recorder;
};

const std::string kSecondHeaderCp932 =
    "\x8E\x9E\x8D\x8F,\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,WBGT(\x8A\x4F),"
    "WBGT(\x93\xE0),\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7\x93\x78";

// The next two tests run the writer in a child process (fork), which Windows does not have; the
// Windows build runs the rest.
#ifndef _WIN32

std::vector<std::string> SplitCrLfLines(const std::string& bytes, bool& endsWithLineBreak) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(bytes.substr(start, at - start));
  }
  endsWithLineBreak = start == bytes.size();
  if (!endsWithLineBreak) lines.push_back(bytes.substr(start));
  return lines;
}

// Whole lines (each ended by CR LF) in a day file's bytes, its header included.
std::size_t WholeLines(const std::string& bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++count;
  return count;
}

// Kills a writer at random moments while it appends a row a tick as fast as it can, several
// times over the same day file; then one more row. Every row written before a kill is still
// there, unchanged, and the file stays a header and whole rows.
TEST(RecordSafetyTest, AWriterKilledWhileAppendingLeavesEveryEarlierRowIntact) {
  test::TempFolder folder;
  const DayCount start = EncodeDateTime({2026, 7, 1, 9, 0, 0, 0});
  const std::filesystem::path file = folder.Path() / "Record" / "RT_20260701.csv";
  std::mt19937 random(12345);
  std::string before;
  int tick = 0;
  std::set<std::size_t> cutLines;  // lines that a kill left unfinished
  for (int round = 0; round < 6; ++round) {
    // Each round goes on from where the file ends, as a restarted program would.
    const int firstTick = tick;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Station station(folder.Path(), start + firstTick / 86400.0);
      for (int n = firstTick; n < firstTick + 20000; ++n) station.Tick(n);
      _exit(0);
    }
    // The kill lands at a random moment once this writer has a row on disk, however slowly a
    // busy machine starts it: a kill before its first row would test nothing.
    const std::size_t wanted = std::max<std::size_t>(WholeLines(before) + 1, 2);  // the header, then rows
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WholeLines(folder.Read("Record/RT_20260701.csv")) < wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool wrote = WholeLines(folder.Read("Record/RT_20260701.csv")) >= wanted;
    if (wrote) std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(wrote) << "round " << round << ": the writer wrote no row in 30 s";

    const std::string after = folder.Read("Record/RT_20260701.csv");
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "round " << round << ": earlier bytes changed";
    bool complete = false;
    const std::vector<std::string> lines = SplitCrLfLines(after, complete);
    // A kill in the middle of a write that crosses a page of the file can leave the start of the
    // row it was writing; the next writer ends that line and goes on with a line of its own.
    if (!complete) cutLines.insert(lines.size() - 1);
    tick += static_cast<int>(lines.size()) - 1;  // rows so far, the header not counted
    before = after;
  }
  ASSERT_GT(tick, 0) << "the writers were killed before writing anything";

  // One more row from a fresh start: it begins a line of its own even after a cut-off row.
  Station last(folder.Path(), start + tick / 86400.0);
  last.Tick(tick);
  const std::string final = folder.Read("Record/RT_20260701.csv");
  ASSERT_EQ(final.compare(0, before.size(), before), 0);
  bool complete = false;
  const std::vector<std::string> lines = SplitCrLfLines(final, complete);
  EXPECT_TRUE(complete) << "every line ends with CR LF";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kSecondHeaderCp932);
  const std::regex row(R"(2026/07/01 (\d\d):(\d\d)\.(\d\d),(-?\d+\.\d,){7})");
  int previous = -1;
  // Only where a writer was killed may a line be the start of a row and no more: never a row run
  // on into the next one's.
  const std::regex valuesStart(R"((-?\d+\.\d,){0,6}(-?\d*(\.\d?)?)?)");
  auto rowStart = [&](const std::string& line) {
    const std::string stamp = "2026/07/01 dd:dd.dd,";  // d: any digit
    for (std::size_t k = 0; k < std::min(line.size(), stamp.size()); ++k) {
      if (stamp[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[k])) : line[k] != stamp[k]) return false;
    }
    return line.size() <= stamp.size() || std::regex_match(line.substr(stamp.size()), valuesStart);
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    if (cutLines.count(i) != 0 && !std::regex_match(lines[i], m, row)) {
      EXPECT_TRUE(rowStart(lines[i])) << "line " << i << ", cut by a kill: " << lines[i];
      continue;
    }
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << "line " << i << ": " << lines[i];
    const int second = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
    EXPECT_GT(second, previous) << "line " << i;
    previous = second;
  }
  EXPECT_EQ(std::count(final.begin(), final.end(), '\n'), std::count(final.begin(), final.end(), '\r'));
}

// A day file that exists but cannot be opened for appending is never replaced: the row is lost,
// the file keeps every byte, no temporary file is left beside it, and the minute is over.
TEST(RecordSafetyTest, ADayFileThatCannotBeOpenedStaysByteForByteUnchanged) {
  test::TempFolder folder;
  const std::filesystem::path record = folder.Path() / "Record";
  std::filesystem::create_directories(record);
  const std::string minuteBytes = "earlier minute rows\r\n1,2,3,\r\n";
  const std::string secondBytes = "earlier second rows\r\n";
  folder.Write("Record/RT_20260701.RCD", minuteBytes);
  folder.Write("Record/RT_20260701.csv", secondBytes);
  for (const char* name : {"RT_20260701.RCD", "RT_20260701.csv"}) {
    std::filesystem::permissions(record / name, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
  }

  // Root opens any file whatever its mode, so the writer runs as an unprivileged user there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    Station station(folder.Path(), EncodeDateTime({2026, 7, 1, 12, 0, 0, 0}));
    for (int n = 0; n < 75; ++n) station.Tick(n);  // through 12:01:06, where a minute row is due
    _exit(station.statistics.SampleCount() < 60 ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the accumulator was not reset after the lost row";

  EXPECT_EQ(folder.Read("Record/RT_20260701.RCD"), minuteBytes);
  EXPECT_EQ(folder.Read("Record/RT_20260701.csv"), secondBytes);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(record)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << "nothing was created beside the day files";
}

// A full disk takes part of a row: the part is cut back, the file still ends in whole rows, and
// the next row that can be written follows them on a line of its own. The disk is made full for
// a child process with a file-size limit just beyond the file's end.
TEST(RecordSafetyTest, APartlyWrittenRowIsCutBackSoTheFileEndsInWholeRows) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Record");
  const std::string earlier = kSecondHeaderCp932 + "\r\n2026/07/01 12:00.00,20.0,40.0,0.0,0.0,0.0,0.0,0.0,\r\n";
  folder.Write("Record/RT_20260701.csv", earlier);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
    const rlimit limit{static_cast<rlim_t>(earlier.size() + 10), static_cast<rlim_t>(earlier.size() + 10)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    Station station(folder.Path(), EncodeDateTime({2026, 7, 1, 12, 0, 0, 0}));
    station.Tick(253);
    const std::optional<RecordProblem>& problem = station.recorder.Problem();
    _exit(problem && problem->Reason == std::error_code(EFBIG, std::generic_category()).message() ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the failure was not reported with the system's reason";
  EXPECT_EQ(folder.Read("Record/RT_20260701.csv"), earlier) << "the ten bytes that got out are cut back";

  Station station(folder.Path(), EncodeDateTime({2026, 7, 1, 12, 0, 1, 0}));
  station.Tick(254);
  EXPECT_EQ(folder.Read("Record/RT_20260701.csv"),
            earlier + "2026/07/01 12:00.02,25.4,42.0,0.0,0.0,0.0,0.0,0.0,\r\n");
}

#endif  // _WIN32

// A crash between creating a day file and writing its first lines leaves it empty; the next row
// gives it its header instead of leaving it headerless for the rest of the day.
TEST(RecordSafetyTest, AnEmptyDayFileLeftByACrashGetsItsHeader) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Record");
  folder.Write("Record/RT_20260701.csv", "");
  Station station(folder.Path(), EncodeDateTime({2026, 7, 1, 12, 0, 0, 0}));
  station.Tick(253);  // 25.3 and 41.0 at 12:00:01
  EXPECT_EQ(folder.Read("Record/RT_20260701.csv"),
            kSecondHeaderCp932 + "\r\n2026/07/01 12:00.01,25.3,41.0,0.0,0.0,0.0,0.0,0.0,\r\n");
}

// Even root cannot append to a folder standing where the day file should be: nothing breaks.
TEST(RecordSafetyTest, AFolderInPlaceOfTheDayFileLosesTheRowOnly) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "Record" / "RT_20260701.csv");
  Station station(folder.Path(), EncodeDateTime({2026, 7, 1, 12, 0, 0, 0}));
  station.Tick(0);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "Record" / "RT_20260701.csv"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Record" / "RT_20260701.csv"));
  EXPECT_EQ(folder.EntryCount(), 1u);
}

}  // namespace
}  // namespace orb
