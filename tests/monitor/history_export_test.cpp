/*
 * Exports a small sample history to CSV files and compares them byte for byte with the CP932 text
 * spelled out here. Samples reach the history by one path: the live record is filled, the test
 * clock is set, and PushHistory stores the pair. The full and the short exporter then write the
 * same history into a temporary folder, from which the result is read back. The last two tests go
 * through HistoryExports instead, where fake prompts supply the chosen file name and collect the
 * dialogs and messages shown.
 */
#include "monitor/history_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "support/fake_prompts.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// Header and unit lines as CP932 bytes, checked with python3 -c 'print("気温".encode("cp932"))'.

// ,気温,湿度,黒球温度,気温(SHT),湿度(SHT),WBGTo,WBGTi,絶対湿度,露点温度,湿球温度,気温（高精度）,
// 黒球温度（生値）,気温用温度#1,気温用温度#2,黒球用温度#1,黒球用温度#2,黒球温度差,CPU使用率,電源電圧,
// AD変換回数,DA出力
const std::string kFullHeader =
    ",\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,\x8B\x43\x89\xB7(SHT"
    "),\x8E\xBC\x93\x78(SHT),WBGTo,WBGTi,\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7"
    "\x93\x78,\x8E\xBC\x8B\x85\x89\xB7\x93\x78,\x8B\x43\x89\xB7\x81\x69\x8D\x82\x90\xB8\x93\x78"
    "\x81\x6A,\x8D\x95\x8B\x85\x89\xB7\x93\x78\x81\x69\x90\xB6\x92\x6C\x81\x6A,\x8B\x43\x89\xB7"
    "\x97\x70\x89\xB7\x93\x78#1,\x8B\x43\x89\xB7\x97\x70\x89\xB7\x93\x78#2,\x8D\x95\x8B\x85\x97\x70"
    "\x89\xB7\x93\x78#1,\x8D\x95\x8B\x85\x97\x70\x89\xB7\x93\x78#2,\x8D\x95\x8B\x85\x89\xB7\x93\x78"
    "\x8D\xB7,CPU\x8E\x67\x97\x70\x97\xA6,\x93\x64\x8C\xB9\x93\x64\x88\xB3,AD\x95\xCF\x8A\xB7"
    "\x89\xF1\x90\x94,DA\x8F\x6F\x97\xCD\r\n"
    // ,℃,%,℃,℃,%,℃,℃,g/kg,℃,℃,℃,℃,℃,℃,℃,℃,℃,%,V,/s,  (one unit per column, the D/A output's empty)
    ",\x81\x8E,%,\x81\x8E,\x81\x8E,%,\x81\x8E,\x81\x8E,g/kg,\x81\x8E,\x81\x8E,\x81\x8E,\x81\x8E"
    ",\x81\x8E,\x81\x8E,\x81\x8E,\x81\x8E,\x81\x8E,%,V,/s,\r\n";

// ,気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度,
// ,℃,%RH,℃,℃,℃,g/kg,℃,
const std::string kShortHeader =
    ",\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,WBGT(\x8A\x4F),WBGT("
    "\x93\xE0),\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7\x93\x78,\r\n"
    ",\x81\x8E,%RH,\x81\x8E,\x81\x8E,\x81\x8E,g/kg,\x81\x8E,\r\n";

// The date is fixed at 2024-03-05, so every expected data line starts with 2024/03/05 and only the
// time of day varies.
DateTimeFields At(int hour, int minute, int second) { return DateTimeFields{2024, 3, 5, hour, minute, second}; }

// Every column a value of its own, so that a value in the wrong column shows.
void SetDistinctValues(MeasurementRecord& r, float airTemp) {
  // The one value that differs between pushes. It comes right after the time in both layouts, so
  // it tells which sample a line belongs to.
  r.AirTemp = airTemp;
  r.Humidity = 30.0f;
  // 25.3 has no exact single-precision form. The files carry the stored value to 15 significant
  // digits, so it reads back as 25.2999992370605 and 60.1 as 60.0999984741211, while 30 and the
  // values ending in .5 are exact and stay short.
  r.GlobeTemp = 25.3f;
  r.ShtTemp = -4.5f;
  r.ShtHumidity = 60.1f;
  r.WbgtOutdoor = 6.5f;
  r.WbgtIndoor = 7.5f;
  r.AbsHumidity = 8.5f;
  r.DewPoint = 9.5f;
  r.WetBulbTemp = 10.5f;
  r.InternalTemp = 11.5f;
  r.GlobeTempRaw = 12.5f;
  r.AirProbeTemp1 = 13.5f;
  r.AirProbeTemp2 = 14.5f;
  r.GlobeProbeTemp1 = 15.5f;
  r.GlobeProbeTemp2 = 16.5f;
  r.GlobeTempDiff = 17.5f;
  r.CpuLoad = 18.5f;
  r.SupplyVoltage = 19.5f;
  // Seven digits, so a number format limited to six significant ones would turn it into
  // 1.23457e+06 and fail the comparison.
  r.AdRate = 1234567;
  // Not exported.
  r.SensorModel = 22.5f;
  r.SensorVersion = 23.5f;
  r.SystemState = -3;
}

// The values of SetDistinctValues after AirTemp, in full-export order; nothing fills DaOutput.
const std::string kFullRest =
    "30,25.2999992370605,-4.5,60.0999984741211,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,14.5,15.5,16.5,"
    "17.5,18.5,19.5,1234567,0,";
// The same in short-export order: humidity, globe, WBGT outdoor and indoor, absolute humidity, dew point.
const std::string kShortRest = "30,25.2999992370605,6.5,7.5,8.5,9.5,";

class HistoryExportTest : public testing::Test {
 protected:
  // Record and clock must both be set before PushHistory runs: the exported values come from
  // LiveRecord and the time column from the clock. A later change to either belongs to the next
  // sample.
  void Push(const DateTimeFields& at, float airTemp) {
    SetDistinctValues(store_.LiveRecord, airTemp);
    clock_.Set(at);
    PushHistory(store_, clock_);
  }

  // Cuts the file at each CR LF and returns the lines without it. For "a\r\nb\r\n" the start moves
  // 0, 3, 6 and ends at the text's size; text after the last CR LF is not returned but leaves
  // start short of the size, which the check below reports.
  std::vector<std::string> FileLines(const std::string& name) const {
    const std::string text = folder_.Read(name);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(start, text.size()) << "the last line ends with CR LF";
    return lines;
  }

  test::TempFolder folder_;
  MeasurementStore store_;
  TestClock clock_;
};

TEST_F(HistoryExportTest, WithNoSamplesAFileHoldsOnlyTheHeaderAndUnitLines) {
  // An older, longer file of that name is replaced as a whole.
  folder_.Write("full.csv", std::string(5000, 'x'));
  ExportHistoryFull(store_.SampleHistory, folder_.Path() / "full.csv");
  ExportHistoryShort(store_.SampleHistory, folder_.Path() / "short.csv");
  EXPECT_EQ(folder_.Read("full.csv"), kFullHeader);
  EXPECT_EQ(folder_.Read("short.csv"), kShortHeader);

  // One sample is still only the newest entry, which is never written.
  Push(At(10, 0, 0), 24.5f);
  ExportHistoryFull(store_.SampleHistory, folder_.Path() / "full.csv");
  EXPECT_EQ(folder_.Read("full.csv"), kFullHeader);
}

TEST_F(HistoryExportTest, DataLinesRunOldestToNewestWithoutTheNewestOrEmptiedEntries) {
  Push(At(10, 20, 28), 24.5f);
  Push(At(10, 20, 29), 30.0f);
  Push(At(10, 20, 30), 777.0f);  // emptied below, as the main window's first showing does
  Push(At(10, 45, 0), 0.0f);     // after a pause: the time column jumps
  Push(At(10, 45, 1), 555.0f);   // the newest
  // A time of 0 marks an entry as emptied. With only five pushes nothing has been overwritten yet,
  // so index 2 is the third push, the 777 sample.
  store_.SampleHistory[2].Time = 0;

  ExportHistoryFull(store_.SampleHistory, folder_.Path() / "full.csv");
  ExportHistoryShort(store_.SampleHistory, folder_.Path() / "short.csv");
  // Five pushes leave three lines: 777 was emptied and 555 is the newest. The line after the gap
  // follows directly, with no filler for the missing minutes, and its air temperature of 0 shows
  // that a zero value does not make a sample count as empty.
  EXPECT_EQ(folder_.Read("full.csv"), kFullHeader +
                                          "2024/03/05 10:20:28,24.5," + kFullRest + "\r\n" +
                                          "2024/03/05 10:20:29,30," + kFullRest + "\r\n" +
                                          "2024/03/05 10:45:00,0," + kFullRest + "\r\n");
  EXPECT_EQ(folder_.Read("short.csv"), kShortHeader +
                                           "2024/03/05 10:20:28,24.5," + kShortRest + "\r\n" +
                                           "2024/03/05 10:20:29,30," + kShortRest + "\r\n" +
                                           "2024/03/05 10:45:00,0," + kShortRest + "\r\n");
}

TEST_F(HistoryExportTest, AFullHistoryGives1023DataLines) {
  // 1030 pushes, one a second from 10:00:00: the history keeps pushes 7 to 1030.
  clock_.Set(At(10, 0, 0));
  // The push number doubles as the air temperature, so the first and last data lines name the
  // pushes they came from.
  for (int k = 1; k <= 1030; ++k) {
    SetDistinctValues(store_.LiveRecord, static_cast<float>(k));
    PushHistory(store_, clock_);
    // The clock moves after the push, so push k carries 10:00:00 plus k - 1 seconds: push 1029 is
    // 1028 seconds in, at 10:17:08.
    clock_.AdvanceSeconds(1);
  }
  ExportHistoryFull(store_.SampleHistory, folder_.Path() / "full.csv");
  ExportHistoryShort(store_.SampleHistory, folder_.Path() / "short.csv");
  for (const char* name : {"full.csv", "short.csv"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = FileLines(name);
    // Two header lines, then the 1024 kept samples less the newest. This check is fatal because
    // the ones below index into the lines.
    ASSERT_EQ(lines.size(), 2u + 1023u);
    // Push 7 was at 10:00:06; push 1029, the last written, at 10:17:08.
    EXPECT_TRUE(lines[2].starts_with("2024/03/05 10:00:06,7,")) << lines[2];
    EXPECT_TRUE(lines.back().starts_with("2024/03/05 10:17:08,1029,")) << lines.back();
  }
}

TEST_F(HistoryExportTest, AFileThatCannotBeWrittenThrowsTheSystemsReason) {
  // Two pushes, so that there is one data line to write besides the header.
  Push(At(10, 0, 0), 24.5f);
  Push(At(10, 0, 1), 24.5f);
  folder_.Write("plain-file", "x");
  struct Case {
    fs::path Target;
    int Error;
  };
  // Both targets lack a usable parent folder: in the first case it does not exist, in the second a
  // plain file has its name.
  const std::vector<Case> cases = {
      {folder_.Path() / "no-such-folder" / "log.csv", ENOENT},
#ifdef _WIN32
      // Windows reports a file standing for a folder as a path that is not found.
      {folder_.Path() / "plain-file" / "log.csv", ENOENT},
#else
      {folder_.Path() / "plain-file" / "log.csv", ENOTDIR},
#endif
  };
  for (const Case& c : cases) {
    // The two exporters share one signature, so a single loop can call both through function
    // pointers.
    for (auto exporter : {&ExportHistoryFull, &ExportHistoryShort}) {
      SCOPED_TRACE(c.Target.string());
      try {
        exporter(store_.SampleHistory, c.Target);
        // Reached only when the exporter returns normally. An exception of a type other than
        // std::runtime_error passes the handler and fails the test as well.
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        // The expected text is asked of the system at run time, since the wording for an error
        // number differs between platforms.
        EXPECT_NE(std::string(e.what()).find(std::generic_category().message(c.Error)), std::string::npos)
            << e.what();
      }
    }
  }
  // The failed exports must leave the plain file as it was and create no folder or partial file
  // beside it.
  EXPECT_EQ(folder_.Read("plain-file"), "x");
  EXPECT_EQ(folder_.EntryCount(), 1u);
}

TEST_F(HistoryExportTest, BothCommandsShareOneDialogThatOffersTheLastChosenName) {
  test::FakePrompts prompts;
  // The store stays empty throughout this test, so each saved file is just the header pair of its
  // layout, which is enough to tell which exporter ran.
  HistoryExports exports(store_, prompts);
  const std::string first = (folder_.Path() / "記録.csv").string();
  const std::string second = (folder_.Path() / "plot.csv").string();

  prompts.DialogAnswers = {first};
  exports.SaveFullLog();
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_EQ(prompts.Dialogs[0].FilterDescription, "CSV File");
  EXPECT_EQ(prompts.Dialogs[0].FilterPattern, "*.csv");
  EXPECT_EQ(prompts.Dialogs[0].DefaultExtension, "csv");
  EXPECT_EQ(prompts.Dialogs[0].InitialName, "");
  EXPECT_EQ(folder_.Read("記録.csv"), kFullHeader);

  prompts.DialogAnswers = {second};
  exports.SavePlotData();
  ASSERT_EQ(prompts.Dialogs.size(), 2u);
  // The name chosen for the full log is offered for the plot data, complete with its folder: the
  // remembered name belongs to both commands.
  EXPECT_EQ(prompts.Dialogs[1].InitialName, first);
  EXPECT_EQ(prompts.Dialogs[1].DefaultExtension, "csv");
  EXPECT_EQ(folder_.Read("plot.csv"), kShortHeader);

  // Cancelled: nothing is written, and the name offered stays the last one chosen.
  fs::remove(second);
  // The earlier answers are used up, so both dialogs come back without a name.
  exports.SaveFullLog();
  exports.SavePlotData();
  ASSERT_EQ(prompts.Dialogs.size(), 4u);
  EXPECT_EQ(prompts.Dialogs[2].InitialName, second);
  EXPECT_EQ(prompts.Dialogs[3].InitialName, second);
  EXPECT_FALSE(fs::exists(second));
  // Only the first full log is left, as the plot file was removed above and not written again.
  EXPECT_EQ(folder_.EntryCount(), 1u);
  EXPECT_TRUE(prompts.Messages.empty());
}

TEST_F(HistoryExportTest, AFailedSaveIsShownInTheErrorBox) {
  test::FakePrompts prompts;
  HistoryExports exports(store_, prompts);
  const std::string target = (folder_.Path() / "no-such-folder" / "log.csv").string();
  for (auto command : {&HistoryExports::SaveFullLog, &HistoryExports::SavePlotData}) {
    // Cleared for each command, so that the count of one below means one box per failed save.
    prompts.Messages.clear();
    prompts.DialogAnswers = {target};
    // The exporters throw on failure; the commands must turn that into a message and let nothing
    // escape to their caller.
    ASSERT_NO_THROW((exports.*command)());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Kind, "error");
    EXPECT_NE(prompts.Messages[0].Text.find(std::generic_category().message(ENOENT)), std::string::npos)
        << prompts.Messages[0].Text;
  }
  EXPECT_TRUE(folder_.Empty());
}

}  // namespace
}  // namespace orb
