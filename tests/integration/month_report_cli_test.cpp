// orb-monitor --month-report and orb-site --month-report run as processes over a small folder of
// day files and journals, off screen; the PDF is read back with poppler's tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "monitor/day_journal.h"
#include "polling/poll_cycle.h"
#include "support/command_output.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using test::DayRow;

DayCount Aug(int day, int hour = 0, int minute = 0) { return test::MinuteAt(2025, 8, day, hour, minute); }

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }


struct Outcome {
  int Code = -1;
  std::string Errors;
};

// The program with its arguments, off screen (unless the caller set a platform), stderr kept.
Outcome RunProgram(const char* program, const std::vector<std::string>& arguments, const test::TempFolder& scratch) {
  std::string command = "QT_QPA_PLATFORM=offscreen " + Quoted(program);
  for (const std::string& a : arguments) command += " " + Quoted(a);
  const std::filesystem::path errors = scratch.Path() / "stderr.txt";
  command += " >/dev/null 2>" + Quoted(errors);
  Outcome run;
  const int status = std::system(command.c_str());
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Errors = scratch.Read("stderr.txt");
  return run;
}

// A stretch of minutes with the same averages.
struct Stretch {
  int Hour, Minute, Count;
  double Air, Wbgt;
};

void WriteDay(const std::filesystem::path& folder, DayCount day, const std::vector<Stretch>& stretches) {
  std::vector<std::string> lines = test::HeaderLines(RecordLayout::Short);
  for (const Stretch& s : stretches)
    for (int i = 0; i < s.Count; ++i)
      lines.push_back(
          DayRow(RecordLayout::Short, day + (s.Hour * 60 + s.Minute + i) / 1440.0, s.Air, s.Wbgt, s.Wbgt - 3));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ("RT_" + FormatDateTime("yyyymmdd", day) + ".RCD"), std::ios::binary)
      << test::FileBytes(lines);
}

void WriteJournal(const std::filesystem::path& folder, DayCount day,
                  const std::vector<std::pair<DayCount, std::string_view>>& events) {
  std::vector<std::string> lines{JournalHeader()};
  for (const auto& [time, kind] : events) {
    JournalEvent e;
    e.Time = time;
    e.Kind = std::string(kind);
    e.Text = "記録";
    lines.push_back(JournalLine(e));
  }
  std::ofstream(JournalFilePath(folder, day), std::ios::binary) << test::FileBytes(lines);
}

// Two days with rows: the 1st with 70 hot minutes on end (10 of them danger), the 4th with 250 hot
// minutes in runs of 50; the 1st's journal has two alarms and a note, the 2nd's a note only.
void WriteMonth(const std::filesystem::path& record, bool journals) {
  WriteDay(record, Aug(1), {{0, 0, 600, 25, 22}, {10, 0, 60, 32, 29}, {11, 0, 10, 33, 31.5}, {11, 10, 770, 25, 22}});
  std::vector<Stretch> runs = {{6, 0, 60, 24, 20}};
  for (int hour = 9; hour < 14; ++hour) {
    runs.push_back({hour, 0, 50, 31, 27.5});
    runs.push_back({hour, 50, 5, 25, 22});
  }
  WriteDay(record, Aug(4), runs);
  if (!journals) return;
  WriteJournal(record, Aug(1),
               {{Aug(1, 11, 0), journal_kind::kAlarmHour},
                {Aug(1, 11, 0), journal_kind::kAlarmDanger},
                {Aug(1, 11, 1), journal_kind::kAlarmAcknowledged},
                {Aug(1, 11, 5), journal_kind::kNote}});
  WriteJournal(record, Aug(2), {{Aug(2, 9, 0), journal_kind::kNote}});
}

std::string PageText(const std::filesystem::path& pdf, int page) {
  return test::CommandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + Quoted(pdf) +
                " -");
}

int Pages(const std::filesystem::path& pdf) {
  std::smatch m;
  const std::string info = test::CommandOutput("pdfinfo " + Quoted(pdf));
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

void ExpectParts(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

void ExpectLines(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns)
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << " in\n" << text;
}

class MonthReportCliTest : public ::testing::Test {
 protected:
  test::TempFolder data;
  test::TempFolder scratch;
};

TEST_F(MonthReportCliTest, StationMonthIsOnePageWithEachDaysLineTotalsAndSignOff) {
  data.Write("BaseSetpoint.ini", "[Report]\r\nStation=Roof-East\r\n");
  WriteMonth(data.Path() / "Record", true);
  const std::filesystem::path pdf = scratch.Path() / "month.pdf";
  const Outcome run = RunProgram(ORB_MONITOR_PATH, {"--data-dir", data.Path().string(), "--month-report", "2025-08",
                                                pdf.string()},
                             scratch);
  ASSERT_EQ(run.Code, 0) << run.Errors;
  EXPECT_EQ(Pages(pdf), 1);
  const std::string text = PageText(pdf, 1);
  ExpectParts(text, {"暑さ指数 月報", "観測点: Roof-East", "2025年8月 (2025/08/01 - 08/31)", "WBGT(外)", "確認者",
                     "衛生管理者", "日付", "報告・対策の基準", std::string("ORB monitor ") + kVersionText, "到達 1日",
                     "超過 1日"});
  ExpectLines(text, {
                        // Made now: a date and a minute.
                        "作成 \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}",
                        // Day, highest and when, danger, severe, warning, caution, almost safe,
                        // without WBGT, missing, longest run, total, alarms, notes.
                        "1 \\(金\\)\\s+31\\.5\\s+11:00\\s+0:10\\s+1:00\\s+0:00\\s+22:50\\s+0:00\\s+0:00\\s+0:00\\s+"
                        "1:10 到達\\s+1:10\\s+2\\s+1\\s*\n",
                        // The journal only: no figures, a whole day missing, its note counted.
                        "2 \\(土\\)\\s+記録なし\\s+24:00\\s+0\\s+1\\s*\n",
                        // Neither: no counts either.
                        "3 \\(日\\)\\s+記録なし\\s+24:00\\s*\n",
                        "4 \\(月\\)\\s+27\\.5\\s+09:00\\s+0:00\\s+0:00\\s+4:10\\s+0:25\\s+1:00\\s+0:00\\s+18:25\\s+"
                        "0:50\\s+4:10 超過\\s*\n",
                        "31 \\(日\\)\\s+記録なし\\s+24:00\\s*\n",
                        "月計\\s+31\\.5\\s+01日",
                    });
  // Every font is embedded (pdffonts' "emb" column, the first of its three yes/no columns).
  const std::string fonts = test::CommandOutput("pdffonts " + Quoted(pdf));
  const std::regex row("(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*\n");
  int embedded = 0;
  for (auto it = std::sregex_iterator(fonts.begin(), fonts.end(), row); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], "yes") << fonts;
    ++embedded;
  }
  EXPECT_GE(embedded, 1) << fonts;
}

TEST_F(MonthReportCliTest, AMonthWithoutRecordsIsStillAPageSayingSo) {
  WriteMonth(data.Path() / "Record", true);
  const std::filesystem::path pdf = scratch.Path() / "july.pdf";
  const Outcome run =
      RunProgram(ORB_MONITOR_PATH, {"--data-dir", data.Path().string(), "--month-report", "2025-07", pdf.string()},
                 scratch);
  ASSERT_EQ(run.Code, 0) << run.Errors;
  EXPECT_EQ(Pages(pdf), 1);
  ExpectParts(PageText(pdf, 1), {"暑さ指数 月報", "2025年7月", "この月の記録はありません", "確認者"});
}

TEST_F(MonthReportCliTest, ABadMonthOrAFileThatCannotBeWrittenFailsWithAReason) {
  WriteMonth(data.Path() / "Record", false);
  struct Case {
    std::string Month;
    std::filesystem::path File;
    int Code;
    std::string Message;
  };
  const Case cases[] = {
      {"2025-13", scratch.Path() / "a.pdf", 2, "--month-report needs a month YYYY-MM, not 2025-13"},
      {"Aug-2025", scratch.Path() / "a.pdf", 2, "--month-report needs a month YYYY-MM, not Aug-2025"},
      {"2025-08", scratch.Path() / "no such folder" / "a.pdf", 1, "cannot write the month report to"},
      {"2025-08", scratch.Path(), 1, "cannot write the month report to"},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Month + " " + c.File.string());
    const Outcome run = RunProgram(ORB_MONITOR_PATH,
                               {"--data-dir", data.Path().string(), "--month-report", c.Month, c.File.string()}, scratch);
    EXPECT_EQ(run.Code, c.Code) << run.Errors;
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "a.pdf"));
  }
}

#ifdef ORB_SITE_PATH
TEST_F(MonthReportCliTest, SiteMonthHasASummaryPageThenAPageForEachStation) {
  // Gym is registered and never heard of; Yard is in the archive without being registered.
  data.Write("Site.ini", "[Stations]\r\nStation1=Roof-East\r\nStation2=Gym\r\n");
  WriteMonth(data.Path() / "Site" / "Roof-East", true);
  std::filesystem::create_directories(data.Path() / "Site" / "Yard");
  WriteDay(data.Path() / "Site" / "Yard", Aug(20), {{12, 0, 300, 31, 27.5}});
  const std::filesystem::path pdf = scratch.Path() / "site.pdf";
  const Outcome run =
      RunProgram(ORB_SITE_PATH, {"--data-dir", data.Path().string(), "--month-report", "2025-08", pdf.string()}, scratch);
  ASSERT_EQ(run.Code, 0) << run.Errors;
  ASSERT_EQ(Pages(pdf), 4);
  const std::string summary = PageText(pdf, 1);
  ExpectParts(summary, {"暑さ指数 月報 (全観測点)", "2025年8月", "観測点 3", "記録のある観測点 2", "確認者", "衛生管理者",
                        "報告・対策の基準"});
  // Station, days recorded, the month's highest and when, days with danger, an hour on end, more
  // than four hours, hot minutes, alarms, notes (empty without any journal).
  ExpectLines(summary, {"Gym\\s+0日\\s+記録なし\\s+0日\\s+0日\\s+0日\\s+0:00\\s*\n",
                        "Roof-East\\s+2日\\s+31\\.5 \\(08/01 11:00\\)\\s+1日\\s+1日\\s+1日\\s+5:20\\s+2\\s+2\\s*\n",
                        "Yard\\s+1日\\s+27\\.5 \\(08/20 12:00\\)\\s+0日\\s+1日\\s+1日\\s+5:00\\s*\n"});
  EXPECT_LT(summary.find("Gym"), summary.find("Roof-East"));
  EXPECT_LT(summary.find("Roof-East"), summary.find("Yard"));
  ExpectParts(PageText(pdf, 2), {"観測点: Gym", "この月の記録はありません"});
  ExpectParts(PageText(pdf, 3), {"観測点: Roof-East", "月計"});
  ExpectParts(PageText(pdf, 4), {"観測点: Yard", "5:00 到達"});

  const Outcome bad =
      RunProgram(ORB_SITE_PATH, {"--data-dir", data.Path().string(), "--month-report", "2025-8", pdf.string()}, scratch);
  EXPECT_EQ(bad.Code, 2);
  EXPECT_NE(bad.Errors.find("--month-report needs a month YYYY-MM, not 2025-8"), std::string::npos) << bad.Errors;
}
#endif

}  // namespace
}  // namespace orb
