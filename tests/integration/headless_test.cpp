// orb-monitor --headless as a station runs it: no display variables, the simulated sensor on a
// pseudo-terminal, stderr as the log. The program's clock starts at a chosen time (libfaketime),
// so that its minute rows fall due within seconds and land in a known day file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "headless_process.h"
#include "monitor/day_journal.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using namespace std::chrono_literals;

// The lines of a day file (CR LF), without their line breaks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a cut-off line, if any
  return lines;
}

std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::stringstream in(row);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// The row of the given minute ("2026/07/01 10:00"), or empty.
std::string MinuteRow(const std::string& file, const std::string& minute) {
  for (const std::string& line : Lines(file)) {
    if (line.rfind(minute + ",", 0) == 0) return line;
  }
  return {};
}

// The first minute row of a day file, whichever minute it is, or empty.
std::string FirstMinuteRow(const std::string& file) {
  const std::regex minuteRow(R"(^\d{4}/\d\d/\d\d \d\d:\d\d,)");
  for (const std::string& line : Lines(file)) {
    if (std::regex_search(line, minuteRow)) return line;
  }
  return {};
}

// Every line of a day file is whole: the file ends in CR LF, and each row has the columns of its
// kind (a time and 21 values in a short minute row, a time and 7 values in a second row, each
// followed by a comma); header lines are the only others.
void ExpectWholeRows(const std::filesystem::path& path, std::size_t commasPerRow) {
  const std::string text = test::ReadWhole(path);
  ASSERT_FALSE(text.empty()) << path;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << path << " ends in the middle of a line";
  const std::regex rowStart(R"(^\d{4}/\d\d/\d\d \d\d:\d\d)");
  int rows = 0;
  for (const std::string& line : Lines(text)) {
    if (!std::regex_search(line, rowStart)) continue;
    ++rows;
    EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')), commasPerRow)
        << path << ": " << line;
    EXPECT_EQ(line.back(), ',') << path << ": " << line;
  }
  EXPECT_GT(rows, 0) << path;
}

// A station's folder: the port of its simulator, and the per-second rows on.
std::filesystem::path MakeStation(const test::TempFolder& root, const std::string& name, const std::string& tty) {
  const std::filesystem::path folder = root.Path() / name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Port0.ini", std::ios::binary) << "[ComPortM]\r\nPort=" << tty << "\r\n";
  std::ofstream(folder / "BaseSetpoint.ini", std::ios::binary) << "[Record]\r\nSecRec=1\r\n";
  return folder;
}

// The air temperatures of the second rows after the first (which may hold a half-read second).
std::vector<std::string> AirTemperatures(const std::filesystem::path& csv) {
  std::vector<std::string> values;
  const std::vector<std::string> lines = Lines(test::ReadWhole(csv));
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    if (f.size() >= 2) values.push_back(f[1]);
  }
  return values;
}

const std::regex kLogLine(R"(^2026-07-01 \d\d:\d\d:\d\d \S)");

TEST(HeadlessTest, AStationWithoutDisplayRecordsAWholeMinuteAndEndsCleanlyOnSigterm) {
  test::TempFolder root;
  test::SimProcess sim(ORB_SIM_PATH, {"--link", (root.Path() / "tty").string(), "--fixed", "M01=21.50"});
  const auto folder = MakeStation(root, "station", (root.Path() / "tty").string());
  // Four seconds before the 09:59 row: that row may hold a half-read first second; the 10:00
  // row is a whole minute of the simulator's values.
  test::HeadlessMonitor monitor({"--data-dir", folder.string()}, root.Path() / "stderr.txt", "2026-07-01 09:59:04");

  const auto rcd = folder / "Record" / "RT_20260701.RCD";
  const bool recorded =
      test::WaitFor([&] { return !MinuteRow(test::ReadWhole(rcd), "2026/07/01 10:00").empty(); }, 80s);
  ASSERT_TRUE(recorded) << test::ReadWhole(rcd) << monitor.Stderr();
  const std::vector<std::string> row = Fields(MinuteRow(test::ReadWhole(rcd), "2026/07/01 10:00"));
  ASSERT_GE(row.size(), 4u);
  EXPECT_EQ(row[1], "21.5") << "average air temperature";
  EXPECT_EQ(row[2], "21.5") << "maximum";
  EXPECT_EQ(row[3], "21.5") << "minimum";
  EXPECT_TRUE(std::filesystem::exists(folder / "orb-monitor.lock"));

  monitor.Signal(SIGTERM);
  const std::optional<int> status = monitor.WaitStatus(2s);
  EXPECT_EQ(test::Outcome(status), "exit 0") << "SIGTERM ends the station within 2 s\n" << monitor.Stderr();
  ASSERT_TRUE(status);

  ExpectWholeRows(rcd, 22);
  ExpectWholeRows(folder / "Record" / "RT_20260701.csv", 8);
  EXPECT_FALSE(std::filesystem::exists(folder / "orb-monitor.lock")) << "a station that ends lets its folder go";
  // Nothing but the station's own files in its folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "Port0.ini" || name == "BaseSetpoint.ini" || name == "Record") << name;
  }

  const std::string log = monitor.Stderr();
  const std::vector<std::string> lines = Lines([&] {
    std::string crlf;
    for (char c : log) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
  }());
  ASSERT_GE(lines.size(), 3u) << log;
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, kLogLine)) << line;
  EXPECT_NE(lines.front().find("headless: data folder " + folder.string() + " (given with --data-dir)"),
            std::string::npos)
      << lines.front();
  EXPECT_NE(lines.back().find("stopped"), std::string::npos) << log;
  // Every journal event is in the log as well, in order: the start, collection, the level, the
  // stop on the signal and the end.
  std::vector<std::string> journal;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(" journal ");
    if (at != std::string::npos) journal.push_back(line.substr(at + 9, line.find(':', at + 9) - at - 9));
    if (line.find("stopping on SIGTERM") != std::string::npos) journal.push_back("(SIGTERM)");
  }
  const std::vector<std::string> expected = {"START", "COLLECT_ON", "SENSOR", "LEVEL", "(SIGTERM)", "COLLECT_OFF", "END"};
  EXPECT_EQ(journal, expected) << log;
  EXPECT_NE(log.find("収集停止 (シグナル)"), std::string::npos) << log;
  const JournalContents file = ReadJournal(JournalFilePath(folder / "Record", EncodeDateTime({2026, 7, 1, 0, 0, 0, 0})));
  ASSERT_EQ(file.Events.size(), 6u) << log;
  EXPECT_EQ(file.Events[0].Source, "画面なし");
}

TEST(HeadlessTest, TwoStationsKeepTheirOwnFilesAThirdOnAFolderInUseIsRefusedAndAKilledOnesFolderIsFreed) {
  test::TempFolder root;
  test::SimProcess simA(ORB_SIM_PATH, {"--link", (root.Path() / "ttyA").string(), "--fixed", "M01=21.50"});
  test::SimProcess simB(ORB_SIM_PATH, {"--link", (root.Path() / "ttyB").string(), "--fixed", "M01=27.50"});
  const auto a = MakeStation(root, "a", (root.Path() / "ttyA").string());
  const auto b = MakeStation(root, "b", (root.Path() / "ttyB").string());
  auto first = std::make_unique<test::HeadlessMonitor>(std::vector<std::string>{"--data-dir", a.string()},
                                                       root.Path() / "a.txt", "2026-07-01 09:59:58");
  test::HeadlessMonitor second({"--data-dir", b.string()}, root.Path() / "b.txt", "2026-07-01 09:59:58");
  const auto rcdA = a / "Record" / "RT_20260701.RCD";
  const auto rcdB = b / "Record" / "RT_20260701.RCD";
  // The 10:00 row falls due eight seconds after the start; on a busy machine the first samples
  // can come after it, and then 10:01 is the first row. Either shows what this test is about.
  ASSERT_TRUE(test::WaitFor(
      [&] { return !FirstMinuteRow(test::ReadWhole(rcdA)).empty() && !FirstMinuteRow(test::ReadWhole(rcdB)).empty(); },
      90s))
      << first->Stderr() << second.Stderr() << "\nsecond rows of a:\n"
      << test::ReadWhole(a / "Record" / "RT_20260701.csv") << "\nsecond rows of b:\n"
      << test::ReadWhole(b / "Record" / "RT_20260701.csv");

  // A third on the first one's folder: refused with its reason, code 3.
  test::HeadlessMonitor third({"--data-dir", a.string()}, root.Path() / "third.txt", "2026-07-01 10:00:30");
  EXPECT_EQ(test::Outcome(third.WaitStatus(10s)), "exit 3");
  const std::string refusal = third.Stderr();
  EXPECT_TRUE(std::regex_search(refusal, kLogLine)) << refusal;
  EXPECT_NE(refusal.find("the data folder " + a.string() + " is in use by another orb-monitor (process " +
                         std::to_string(first->Pid())),
            std::string::npos)
      << refusal;
  // The first goes on collecting.
  const std::size_t rowsBefore = AirTemperatures(a / "Record" / "RT_20260701.csv").size();
  EXPECT_TRUE(test::WaitFor([&] { return AirTemperatures(a / "Record" / "RT_20260701.csv").size() >= rowsBefore + 3; },
                            10s))
      << first->Stderr();
  EXPECT_TRUE(first->Running());

  // Each folder holds its own sensor's values and none of the other's.
  for (const auto& [folder, value] : {std::pair{a, std::string("21.5")}, std::pair{b, std::string("27.5")}}) {
    const std::vector<std::string> seconds = AirTemperatures(folder / "Record" / "RT_20260701.csv");
    ASSERT_GE(seconds.size(), 3u) << folder;
    for (const std::string& v : seconds) EXPECT_EQ(v, value) << folder;
    const std::vector<std::string> minute = Fields(FirstMinuteRow(test::ReadWhole(folder / "Record" / "RT_20260701.RCD")));
    ASSERT_GE(minute.size(), 3u);
    EXPECT_EQ(minute[2], value) << "the minute's maximum air temperature in " << folder;
  }

  // Killed outright: its lock stays behind, and the next program on that folder takes it over.
  first->Signal(SIGKILL);
  EXPECT_EQ(test::Outcome(first->WaitStatus(5s)), "signal 9");
  first.reset();
  EXPECT_TRUE(std::filesystem::exists(a / "orb-monitor.lock"));
  test::HeadlessMonitor again({"--data-dir", a.string()}, root.Path() / "again.txt", "2026-07-01 10:05:20");
  const auto csvA = a / "Record" / "RT_20260701.csv";
  EXPECT_TRUE(test::WaitFor([&] { return test::ReadWhole(csvA).find("2026/07/01 10:05.2") != std::string::npos; }, 10s))
      << again.Stderr();
  EXPECT_TRUE(again.Running()) << again.Stderr();
  EXPECT_EQ(again.Stderr().find("in use"), std::string::npos) << again.Stderr();

  again.Signal(SIGTERM);
  second.Signal(SIGINT);
  EXPECT_EQ(test::Outcome(again.WaitStatus(2s)), "exit 0") << again.Stderr();
  EXPECT_EQ(test::Outcome(second.WaitStatus(2s)), "exit 0") << second.Stderr();
  EXPECT_NE(second.Stderr().find("stopping on SIGINT"), std::string::npos) << second.Stderr();
}

TEST(HeadlessTest, TheConsoleLinesAndHeatAlertsGoToStderrWithTheirTime) {
  test::TempFolder root;
  const std::string link = (root.Path() / "tty").string();
  auto sim = std::make_unique<test::SimProcess>(ORB_SIM_PATH, std::vector<std::string>{"--link", link, "--fixed", "M21=32.40"});
  const auto folder = MakeStation(root, "station", link);
  test::HeadlessMonitor monitor({"--data-dir", folder.string()}, root.Path() / "stderr.txt", "2026-07-01 14:00:00");

  const std::regex alert(R"((^|\n)2026-07-01 14:\d\d:\d\d heat alert: 危険 WBGT\(外\) 32\.4 ℃ / WBGT28/気温31以上 連続)");
  EXPECT_TRUE(test::WaitFor([&] { return std::regex_search(monitor.Stderr(), alert); }, 15s)) << monitor.Stderr();

  sim.reset();  // the adapter is pulled out
  const std::regex lost("(^|\\n)2026-07-01 14:\\d\\d:\\d\\d 接続が切れました \\(" + std::regex_replace(link, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\\)");
  EXPECT_TRUE(test::WaitFor([&] { return std::regex_search(monitor.Stderr(), lost); }, 10s)) << monitor.Stderr();
  sim = std::make_unique<test::SimProcess>(ORB_SIM_PATH, std::vector<std::string>{"--link", link, "--fixed", "M21=32.40"});
  EXPECT_TRUE(test::WaitFor([&] { return monitor.Stderr().find("再接続しました (" + link + ")") != std::string::npos; }, 15s))
      << monitor.Stderr();

  monitor.Signal(SIGTERM);
  EXPECT_EQ(test::Outcome(monitor.WaitStatus(2s)), "exit 0") << monitor.Stderr();
}

// The session that started the station ends (ssh logout): it stops as on SIGTERM, says so, and
// leaves no lock behind, instead of dying silently with 129.
TEST(HeadlessTest, SighupEndsTheStationAsSigtermDoes) {
  test::TempFolder root;
  const auto folder = root.Path() / "station";
  test::HeadlessMonitor monitor({"--data-dir", folder.string()}, root.Path() / "stderr.txt", "2026-07-01 09:00:00");
  ASSERT_TRUE(test::WaitFor([&] { return monitor.Stderr().find("headless: data folder") != std::string::npos; }, 10s))
      << monitor.Stderr();
  ASSERT_TRUE(std::filesystem::exists(folder / "orb-monitor.lock"));
  monitor.Signal(SIGHUP);
  EXPECT_EQ(test::Outcome(monitor.WaitStatus(2s)), "exit 0") << monitor.Stderr();
  const std::string log = monitor.Stderr();
  EXPECT_NE(log.find("stopping on SIGHUP"), std::string::npos) << log;
  EXPECT_NE(log.find(" stopped\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(folder / "orb-monitor.lock"));
}

TEST(HeadlessTest, AMissingDataFolderIsMadeAndAPortThatCannotBeOpenedIsWaitedFor) {
  test::TempFolder root;
  const auto folder = root.Path() / "new" / "station";
  test::HeadlessMonitor monitor({"--data-dir", folder.string()}, root.Path() / "stderr.txt", "2026-07-01 09:00:00");
  // No Port0.ini: the default port, which is not there; the station waits for it.
  EXPECT_TRUE(test::WaitFor([&] { return monitor.Stderr().find("再接続を待ちます") != std::string::npos; }, 10s))
      << monitor.Stderr();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(monitor.Running());
  monitor.Signal(SIGTERM);
  EXPECT_EQ(test::Outcome(monitor.WaitStatus(2s)), "exit 0") << monitor.Stderr();
}

}  // namespace
}  // namespace orb
