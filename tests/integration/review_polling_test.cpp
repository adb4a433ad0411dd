// Polling goes on while the review window reads a 100 MB day file: the program core polls the
// simulated sensor over a pseudo-terminal from the window thread's 200 ms timer, as the main
// window does, while the review window opens a record folder whose one day is 100 MB (its shelf
// and the chosen day both read it). The sensor's own log must show requests throughout, with no
// gap over a second; the worst lateness of the poll timer is printed for the record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/inifile.h"
#include "core/program_core.h"
#include "link/qt_serial_port.h"
#include "review/review_window.h"
#include "support/day_rows.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Milliseconds since local midnight, as the simulator stamps its log lines.
long long WallMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The times of the requests the simulator received, from its --verbose log.
std::vector<long long> RequestTimes(const std::string& log) {
  std::vector<long long> times;
  std::ifstream in(log);
  const std::regex line(R"(^(\d\d):(\d\d):(\d\d)\.(\d\d\d) RX )");
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (!std::regex_search(text, m, line)) continue;
    long long t = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    if (!times.empty() && t + 3600000 < times.back()) t += 86400000;  // past midnight
    times.push_back(t);
  }
  return times;
}

TEST(ReviewPollingTest, PollingGoesOnWhileA100MegabyteDayFileIsOpened) {
  test::TempFolder folder;
  const std::string log = (folder.Path() / "sim.log").string();
  // The simulator's requests log goes to a file; its first line on standard output is the tty.
  test::SimProcess sim("/bin/sh", {"-c", std::string("exec '") + ORB_SIM_PATH + "' --verbose 2>'" + log + "'"});
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());

  // A whole hot day in the short layout, written again and again to 100 MB: every line a row.
  const std::filesystem::path record = folder.Path() / "Record";
  std::filesystem::create_directories(record);
  const DayCount day = test::MinuteAt(2025, 8, 5, 0, 0);
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (int m = 0; m < 1440; ++m) lines.push_back(test::DayRow(RecordLayout::Short, day + m / 1440.0, 33, 29.5, 27));
  const std::string oneDay = test::FileBytes(lines);
  {
    std::ofstream out(record / "RT_20250805.RCD", std::ios::binary);
    for (std::size_t written = 0; written < (100u << 20); written += oneDay.size()) out << oneDay;
  }
  ASSERT_GE(std::filesystem::file_size(record / "RT_20250805.RCD"), 100u << 20);

  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
  core.StartCollection();
  ASSERT_TRUE(port.Connected()) << port.ErrorText().toStdString();

  // The window thread's timers, as the main window and the monitor list run them.
  QElapsedTimer since;
  since.start();
  qint64 lastTick = -1;
  qint64 worstLate = 0;
  bool measuring = false;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const qint64 now = since.elapsed();
    if (lastTick >= 0 && measuring) worstLate = std::max(worstLate, now - lastTick - 200);
    lastTick = now;
    core.MainTimerTimer();
  });
  poll.start(200);
  QTimer second;
  QObject::connect(&second, &QTimer::timeout, [&] { core.SecondTick(); });
  second.start(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return core.Measurements.LiveRecord.Measuring == 1; }, 15000))
      << "the simulator is polled";
  measuring = true;
  worstLate = 0;

  // The review window opens over the folder and the 100 MB day is chosen (the newest, and the
  // only one): the shelf reads it for its mark, the window for its chart.
  const long long from = WallMilliseconds();
  QElapsedTimer reading;
  reading.start();
  TReviewForm review(record, core.HeatSettings, "test", clock);
  review.show();
  ASSERT_EQ(review.ChosenDay(), day);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !review.DayLoading() && !review.ShelfLoading(); }, 120000))
      << "the day and the shelf are read";
  const qint64 readMs = reading.elapsed();
  QTest::qWait(2500);  // and polling goes on after the results came in
  const long long to = WallMilliseconds();
  poll.stop();
  second.stop();

  EXPECT_EQ(review.Figures().RecordedMinutes, 1440);
  EXPECT_EQ(review.Shelf().at(static_cast<long long>(day)).Summary.HotMinutes[0], 1440);
  EXPECT_EQ(review.Contents().Minutes.size(), 1440u) << "one row a minute is kept, not the file's million";
  EXPECT_EQ(core.Measurements.LiveRecord.Measuring, 1);

  // The simulator's view: requests all along, none more than a second after the one before.
  QTest::qWait(300);  // its last lines reach the file
  const std::vector<long long> times = RequestTimes(log);
  std::vector<long long> inside;
  for (long long t : times)
    if (t >= from && t <= to) inside.push_back(t);
  // The reading itself may take a fraction of a second (only the day's first 8 MB are read): the
  // count is of the whole stretch, at least 2.5 s of 200 ms ticks; the gaps say the rest.
  ASSERT_GE(inside.size(), 5u) << "requests seen while reading: " << inside.size() << " of " << times.size();
  long long widest = std::max(inside.front() - from, to - inside.back());
  for (std::size_t i = 1; i < inside.size(); ++i) widest = std::max(widest, inside[i] - inside[i - 1]);
  EXPECT_LT(widest, 1000) << "the widest gap between requests while reading, ms";
  std::printf("read 100 MB day and shelf in %lld ms; requests while reading: %zu, widest gap %lld ms; "
              "worst poll tick delay %lld ms\n",
              static_cast<long long>(readMs), inside.size(), widest, static_cast<long long>(worstLate));
  ::testing::Test::RecordProperty("worst_tick_delay_ms", static_cast<int>(worstLate));
  ::testing::Test::RecordProperty("widest_request_gap_ms", static_cast<int>(widest));
}

}  // namespace
}  // namespace orb
