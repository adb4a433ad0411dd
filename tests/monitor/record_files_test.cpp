#include "monitor/record_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/filewrite.h"
#include "monitor/statistics.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// Expected file contents are spelled out as CP932 bytes, checked with
//   python3 -c 'print("気温".encode("cp932"))'
// so that a wrong conversion or a wrong header cannot agree with itself.

// ,気温,,,湿度,,,黒球温度,,,WBGT(外),,,WBGT(内),,,絶対湿度,,,露点温度,,,
const std::string kShortHeader1 =
    ",\x8B\x43\x89\xB7,,,\x8E\xBC\x93\x78,,,\x8D\x95\x8B\x85\x89\xB7\x93\x78,,,WBGT(\x8A\x4F)"
    ",,,WBGT(\x93\xE0),,,\x90\xE2\x91\xCE\x8E\xBC\x93\x78,,,\x98\x49\x93\x5F\x89\xB7\x93\x78,"
    ",,";
// 時刻,Avg,Max,Min × 7,
const std::string kShortHeader2 =
    "\x8E\x9E\x8D\x8F,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min"
    ",Avg,Max,Min,";
const std::string kShortHeader = kShortHeader1 + "\r\n" + kShortHeader2 + "\r\n";

// ,気温,,,湿度,,,黒球温度,,,気温(SHT),,,湿度(SHT),,,WBGTo,,,WBGTi,,,絶対湿度,,,露点温度,,,湿球温度,,,
// 気温（高精度）,,,黒球温度（生値）,,,気温用温度#1,,,気温用温度#2,,,黒球用温度#1,,,黒球用温度#2,,,
// 黒球温度差,,,CPU使用率,,,電源電圧,,,AD変換回数,,,DA出力,,
const std::string kLongHeader1 =
    ",\x8B\x43\x89\xB7,,,\x8E\xBC\x93\x78,,,\x8D\x95\x8B\x85\x89\xB7\x93\x78,,,\x8B\x43\x89\xB7"
    "(SHT),,,\x8E\xBC\x93\x78(SHT),,,WBGTo,,,WBGTi,,,\x90\xE2\x91\xCE\x8E\xBC\x93\x78,,,\x98\x49"
    "\x93\x5F\x89\xB7\x93\x78,,,\x8E\xBC\x8B\x85\x89\xB7\x93\x78,,,\x8B\x43\x89\xB7\x81\x69\x8D\x82"
    "\x90\xB8\x93\x78\x81\x6A,,,\x8D\x95\x8B\x85\x89\xB7\x93\x78\x81\x69\x90\xB6\x92\x6C\x81\x6A"
    ",,,\x8B\x43\x89\xB7\x97\x70\x89\xB7\x93\x78#1,,,\x8B\x43\x89\xB7\x97\x70\x89\xB7\x93\x78"
    "#2,,,\x8D\x95\x8B\x85\x97\x70\x89\xB7\x93\x78#1,,,\x8D\x95\x8B\x85\x97\x70\x89\xB7\x93\x78"
    "#2,,,\x8D\x95\x8B\x85\x89\xB7\x93\x78\x8D\xB7,,,CPU\x8E\x67\x97\x70\x97\xA6,,,\x93\x64\x8C\xB9"
    "\x93\x64\x88\xB3,,,AD\x95\xCF\x8A\xB7\x89\xF1\x90\x94,,,DA\x8F\x6F\x97\xCD,,";
// 時刻,Avg,Max,Min × 21, without a comma at the end
const std::string kLongHeader2 =
    "\x8E\x9E\x8D\x8F,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min"
    ",Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg"
    ",Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max"
    ",Min";
const std::string kLongHeader = kLongHeader1 + "\r\n" + kLongHeader2 + "\r\n";

// 時刻,気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度
const std::string kSecondHeader =
    "\x8E\x9E\x8D\x8F,\x8B\x43\x89\xB7,\x8E\xBC\x93\x78,\x8D\x95\x8B\x85\x89\xB7\x93\x78,WBGT"
    "(\x8A\x4F),WBGT(\x93\xE0),\x90\xE2\x91\xCE\x8E\xBC\x93\x78,\x98\x49\x93\x5F\x89\xB7\x93\x78"
    "\r\n";

DateTimeFields At(int year, int month, int day, int hour, int minute, int second) {
  return DateTimeFields{year, month, day, hour, minute, second};
}
DateTimeFields At(int hour, int minute, int second) { return At(2024, 3, 5, hour, minute, second); }

bool Before(const DateTimeFields& t, int hour, int minute, int second) {
  return t.Hour * 3600 + t.Minute * 60 + t.Second < hour * 3600 + minute * 60 + second;
}

// Every quantity a value of its own, so that a field written in the wrong column shows.
void SetDistinctValues(MeasurementRecord& r) {
  r.Measuring = 1;
  r.AirTemp = 1.5f;
  r.Humidity = 2.5f;
  r.GlobeTemp = 3.5f;
  r.ShtTemp = 4.5f;
  r.ShtHumidity = 5.5f;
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
  r.AdRate = 20;
  // Not recorded; values here must not turn up in any row.
  r.SensorModel = 77.25f;
  r.SensorVersion = 88.25f;
  r.SystemState = -66;
}

// The short row of SetDistinctValues after the time: quantities 1, 2, 3, 6, 7, 8, 9.
const std::string kDistinctShort =
    "1.5,1.5,1.5,2.5,2.5,2.5,3.5,3.5,3.5,6.5,6.5,6.5,7.5,7.5,7.5,8.5,8.5,8.5,9.5,9.5,9.5,";
// The long row of SetDistinctValues after the time, quantities 1 to 19 (20 and 21 follow).
const std::string kDistinctLongTo19 =
    "1.5,1.5,1.5,2.5,2.5,2.5,3.5,3.5,3.5,4.5,4.5,4.5,5.5,5.5,5.5,6.5,6.5,6.5,7.5,7.5,7.5,"
    "8.5,8.5,8.5,9.5,9.5,9.5,10.5,10.5,10.5,11.5,11.5,11.5,12.5,12.5,12.5,13.5,13.5,13.5,"
    "14.5,14.5,14.5,15.5,15.5,15.5,16.5,16.5,16.5,17.5,17.5,17.5,18.5,18.5,18.5,19.5,19.5,19.5,";

// The program's recording chain with a settable clock. The program folder is not there yet, so
// the Record folder has to be made together with its parent.
struct Rig {
  using Live = std::function<void(MeasurementRecord&, const DateTimeFields&)>;

  explicit Rig(const DateTimeFields& start) { clock.Set(start); }

  // One record tick per second, as the monitor list's timer gives them, from the clock's reading
  // through `last`; `live` first sets what the poll cycle would have left in the live record.
  void RunThrough(const DateTimeFields& last, const Live& live) {
    const long long ticks = std::llround((EncodeDateTime(last) - clock.Now()) * 86400.0) + 1;
    for (long long i = 0; i < ticks; ++i) {
      live(store.LiveRecord, DecodeDateTime(clock.Now()));
      recorder.RecordTick();
      clock.AdvanceSeconds(1);
    }
  }

  std::string Record(const std::string& name) const { return folder.Read("program/Record/" + name); }
  std::size_t RecordEntries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(recorder.RecordFolder())) ++n;
    return n;
  }

  test::TempFolder folder;
  MeasurementStore store;
  TestClock clock;
  bool maintenance = false;
  StatisticsAccumulator statistics{store, clock};
  Recorder recorder{store, statistics, clock, maintenance, folder.Path() / "program"};
};

TEST(MinuteRecord, FirstRowBeginsTheDayFileWithTheShortHeaderPair) {
  Rig rig(At(10, 0, 0));
  rig.RunThrough(At(10, 1, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    // Collection starts at 10:00:07, after the due tick at 10:00:06 found nothing to publish.
    r.Measuring = Before(t, 10, 0, 7) ? 0 : 1;
    r.AirTemp = r.Measuring ? 25.5f : -500.0f;
    r.Humidity = t.Minute == 0 && t.Second == 30 ? 60.1f : 50.0f;
    r.GlobeTemp = 25.3f;
    r.WbgtOutdoor = 1000.0f;
    r.WbgtIndoor = -1000.0f;
    r.AbsHumidity = 0.0f;
    r.DewPoint = -3.5f;
    r.ShtTemp = 444.0f;  // long layout only
  });
  EXPECT_EQ(rig.Record("RT_20240305.RCD"),
            kShortHeader +
                "2024/03/05 10:01,25.5,25.5,25.5,50.1683349609375,60.0999984741211,50,"
                "25.2999992370605,25.2999992370605,25.2999992370605,1000,1000,1000,-1000,-1000,-1000,"
                "0,0,0,-3.5,-3.5,-3.5,\r\n");
  EXPECT_EQ(rig.RecordEntries(), 1u) << "no second record file while SecRec is off";
}

// The minute of a stop gets its row at its due time; the minutes while stopped get none, and the
// restart begins afresh.
TEST(MinuteRecord, AStopEndsWithTheRowOfItsLastMinuteAndTheRestartBeginsAfresh) {
  Rig rig(At(10, 19, 0));
  int countBeforeRestartRow = -1;
  rig.RunThrough(At(10, 45, 10), [&](MeasurementRecord& r, const DateTimeFields& t) {
    const bool stopped = !Before(t, 10, 20, 31) && Before(t, 10, 45, 0);
    r.Measuring = stopped ? 0 : 1;
    r.Humidity = 40.0f;
    if (Before(t, 10, 20, 7)) r.AirTemp = 5.0f;         // belongs to the 10:19 and 10:20 rows
    else if (Before(t, 10, 20, 31)) r.AirTemp = 20.0f;  // 24 samples, 10:20:07 to 10:20:30
    else if (stopped) r.AirTemp = 1000.0f;              // must never be counted
    else r.AirTemp = 51.0f;                             // 7 samples, 10:45:00 to 10:45:06
    if (t.Minute == 45 && t.Second == 6) countBeforeRestartRow = rig.statistics.SampleCount();
  });
  EXPECT_EQ(countBeforeRestartRow, 6);
  EXPECT_EQ(rig.Record("RT_20240305.RCD"),
            kShortHeader +
                "2024/03/05 10:19,5,5,5,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"
                "2024/03/05 10:20,5,5,5,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"
                "2024/03/05 10:21,20,20,20,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"
                "2024/03/05 10:45,51,51,51,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n");
}

TEST(MinuteRecord, TheMidnightRowOpensTheNewDaysFileWithThePreviousDaysSamples) {
  Rig rig(At(2024, 2, 29, 23, 58, 0));
  rig.RunThrough(At(2024, 3, 1, 0, 1, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.Humidity = 40.0f;
    r.AirTemp = t.Day == 29 ? 10.0f : 70.0f;
  });
  EXPECT_EQ(rig.Record("RT_20240229.RCD"),
            kShortHeader +
                "2024/02/29 23:58,10,10,10,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"
                "2024/02/29 23:59,10,10,10,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n");
  // The 00:00 row: 53 samples of the old day (23:59:07 to 23:59:59) and 7 of the new one.
  // (53 × 10 + 7 × 70) / 60 = 17
  EXPECT_EQ(rig.Record("RT_20240301.RCD"),
            kShortHeader +
                "2024/03/01 00:00,17,70,10,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n"
                "2024/03/01 00:01,70,70,70,40,40,40,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\r\n");
}

TEST(MinuteRecord, MaintenanceModeSwitchedOnMidDayAddsTheLongHeaderAfterTheShortRows) {
  Rig rig(At(14, 28, 10));
  rig.RunThrough(At(14, 32, 10), [&](MeasurementRecord& r, const DateTimeFields& t) {
    SetDistinctValues(r);
    if (t.Minute == 30 && t.Second == 20) rig.maintenance = true;
  });
  EXPECT_EQ(rig.Record("RT_20240305.RCD"),
            kShortHeader + "2024/03/05 14:29," + kDistinctShort + "\r\n" +  //
                "2024/03/05 14:30," + kDistinctShort + "\r\n" +              //
                kLongHeader +                                                //
                "2024/03/05 14:31," + kDistinctLongTo19 + "20,20,20,0,0,0,\r\n" +
                "2024/03/05 14:32," + kDistinctLongTo19 + "20,20,20,0,0,0,\r\n");
  EXPECT_EQ(rig.recorder.LastWrittenLayout(), RecordLayout::Long);
}

TEST(MinuteRecord, AFirstLongRowIntoANewFileHasItsHeaderPairOnce) {
  Rig rig(At(23, 58, 50));
  rig.maintenance = true;
  rig.RunThrough(At(2024, 3, 6, 0, 0, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    SetDistinctValues(r);
    // Quantity 20 over the 17 samples of the 23:59 row: 249 once, 251 once, 250 otherwise.
    r.AdRate = 250;
    if (t.Minute == 58 && t.Second == 50) r.AdRate = 249;
    if (t.Minute == 58 && t.Second == 51) r.AdRate = 251;
  });
  // Nothing fills DaOutput, so its three fields are 0.
  EXPECT_EQ(rig.Record("RT_20240305.RCD"),
            kLongHeader + "2024/03/05 23:59," + kDistinctLongTo19 + "250,251,249,0,0,0,\r\n");
  EXPECT_EQ(rig.Record("RT_20240306.RCD"),
            kLongHeader + "2024/03/06 00:00," + kDistinctLongTo19 + "250,250,250,0,0,0,\r\n");
}

struct ExistingFileCase {
  const char* Name;
  std::string Before;     // the day file as an earlier run left it
  std::string Between;  // what must come between it and the new row
};

TEST(MinuteRecord, RowsAfterARestartTakeTheLayoutTheFileEndsIn) {
  // An earlier run in maintenance mode left long rows; after a restart the layout is short
  // again, and its rows come under a short header pair of their own, so that every row of the
  // file reads by the header above it.
  const std::string earlier = kLongHeader + "2024/03/05 09:59," + kDistinctLongTo19 + "20,20,20,0,0,0,";
  const std::string earlierShort = kShortHeader + "2024/03/05 09:59," + kDistinctShort;
  const std::vector<ExistingFileCase> cases = {
      {"ends with CR LF", earlier + "\r\n", kShortHeader},
      // The last row was cut by a crash: the header above it still tells the layout.
      {"ends without a line break", earlier, "\r\n" + kShortHeader},
      {"ends with a lone CR", earlier + "\r", "\n" + kShortHeader},
      {"ends with a lone LF", earlier + "\n", kShortHeader},
      // Left by a crash between creating the file and writing to it: begun as a new file.
      {"is empty", "", kShortHeader},
      {"ends in short rows", earlierShort + "\r\n", ""},
      {"ends in a short header pair", kLongHeader + kShortHeader, ""},
      // A line of garbage after the rows: the last row before it tells the layout.
      {"ends in garbage", earlierShort + "\r\n" + "#### ####\r\n", ""},
  };
  for (const ExistingFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig rig(At(10, 0, 9));
    fs::create_directories(rig.recorder.RecordFolder());
    rig.folder.Write("program/Record/RT_20240305.RCD", c.Before);
    rig.RunThrough(At(10, 1, 10), [](MeasurementRecord& r, const DateTimeFields&) { SetDistinctValues(r); });
    EXPECT_EQ(rig.Record("RT_20240305.RCD"), c.Before + c.Between + "2024/03/05 10:01," + kDistinctShort + "\r\n");
  }
}

TEST(MinuteRecord, ARowThatCannotBeWrittenWaitsAndTheMinuteIsOverAllTheSame) {
  Rig rig(At(10, 0, 0));
  rig.maintenance = true;
  // A folder in the way of the day file: the 10:00 row cannot be written when it is due.
  fs::create_directories(rig.recorder.RecordFolder() / "RT_20240305.RCD");
  rig.RunThrough(At(10, 1, 10), [&](MeasurementRecord& r, const DateTimeFields& t) {
    SetDistinctValues(r);
    r.AdRate = Before(t, 10, 0, 7) ? 5 : 20;
    if (t.Minute == 0 && t.Second == 30) fs::remove(rig.recorder.RecordFolder() / "RT_20240305.RCD");
  });
  // The waiting row goes in first, under the new file's one header pair; it still reset the
  // accumulator (no 5 in the 10:01 row).
  EXPECT_EQ(rig.Record("RT_20240305.RCD"),
            kLongHeader + "2024/03/05 10:00," + kDistinctLongTo19 + "5,5,5,0,0,0,\r\n" +
                "2024/03/05 10:01," + kDistinctLongTo19 + "20,20,20,0,0,0,\r\n");
}

// Rows that cannot be written are said, with the file and the system's reason, while it lasts:
// once when the writes begin to fail, once when they work again; they wait meanwhile and are
// written, in order, as soon as the file takes them.
TEST(MinuteRecord, FailingWritesAreReportedOnceEachWayAndRecoverByThemselves) {
  Rig rig(At(10, 0, 0));
  rig.recorder.SecRec = true;
  std::vector<std::optional<RecordProblem>> reports;
  rig.recorder.OnProblemChanged = [&](const std::optional<RecordProblem>& p) { reports.push_back(p); };
  const fs::path minuteFile = rig.recorder.RecordFolder() / "RT_20240305.RCD";
  const fs::path secondFile = rig.recorder.RecordFolder() / "RT_20240305.csv";
  // Folders in the way of both day files from 10:00:00 to 10:02:30.
  fs::create_directories(minuteFile);
  fs::create_directories(secondFile);
  rig.RunThrough(At(10, 2, 30), [&](MeasurementRecord& r, const DateTimeFields& t) {
    SetDistinctValues(r);
    if (t.Minute == 0 && t.Second == 10) {
      ASSERT_EQ(reports.size(), 1u);
      ASSERT_TRUE(reports[0].has_value());
      EXPECT_EQ(reports[0]->File, secondFile);
      EXPECT_EQ(reports[0]->Reason, std::error_code(EISDIR, std::generic_category()).message());
      EXPECT_EQ(RecordProblemText(*reports[0]),
                "記録できません: " + PathToUtf8(secondFile) + ": " + reports[0]->Reason);
    }
  });
  ASSERT_TRUE(rig.recorder.Problem().has_value());
  fs::remove(minuteFile);
  fs::remove(secondFile);
  rig.RunThrough(At(10, 3, 10), [](MeasurementRecord& r, const DateTimeFields&) { SetDistinctValues(r); });
  ASSERT_EQ(reports.size(), 2u) << "once failing, once working again, nothing for each failed row";
  EXPECT_FALSE(reports[1].has_value());
  EXPECT_FALSE(rig.recorder.Problem().has_value());
  EXPECT_EQ(rig.recorder.WaitingRows(), 0u);
  EXPECT_EQ(rig.Record("RT_20240305.RCD"), kShortHeader + "2024/03/05 10:00," + kDistinctShort + "\r\n" +
                                               "2024/03/05 10:01," + kDistinctShort + "\r\n" +
                                               "2024/03/05 10:02," + kDistinctShort + "\r\n" +
                                               "2024/03/05 10:03," + kDistinctShort + "\r\n");
  // Every second from the first to the last, once each and in order, under one header.
  const std::string seconds = rig.Record("RT_20240305.csv");
  std::vector<std::string> stamps;
  for (std::size_t at = 0; (at = seconds.find("2024/03/05 ", at)) != std::string::npos; at += 1)
    stamps.push_back(seconds.substr(at, 19));
  ASSERT_FALSE(stamps.empty());
  EXPECT_EQ(stamps.front(), "2024/03/05 10:00.00");
  EXPECT_EQ(stamps.back(), "2024/03/05 10:03.10");
  EXPECT_EQ(stamps.size(), 3u * 60 + 11);
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
  EXPECT_EQ(seconds.find(SecondHeader()), seconds.rfind(SecondHeader()));
}

#ifdef _WIN32
// A day file that another program holds open without sharing (a spreadsheet showing it): said as
// such, the rows wait, and they are written once it is closed.
TEST(SecondRecord, ADayFileHeldOpenByAnotherProgramIsSaidAndItsRowsWait) {
  Rig rig(At(10, 0, 0));
  rig.recorder.SecRec = true;
  SetDistinctValues(rig.store.LiveRecord);
  rig.recorder.WriteSecondRecord();
  const fs::path file = rig.recorder.RecordFolder() / "RT_20240305.csv";
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 5; ++i) {
    rig.clock.AdvanceSeconds(1);
    rig.recorder.WriteSecondRecord();
  }
  ASSERT_TRUE(rig.recorder.Problem().has_value());
  EXPECT_EQ(rig.recorder.Problem()->File, file);
  EXPECT_NE(rig.recorder.Problem()->Reason.find("ほかのプログラム"), std::string::npos) << rig.recorder.Problem()->Reason;
  EXPECT_EQ(rig.recorder.WaitingRows(), 5u);
  CloseHandle(held);
  rig.clock.AdvanceSeconds(1);
  rig.recorder.WriteSecondRecord();
  EXPECT_FALSE(rig.recorder.Problem().has_value());
  const std::string seconds = rig.Record("RT_20240305.csv");
  for (int second = 0; second <= 6; ++second) {
    EXPECT_NE(seconds.find("2024/03/05 10:00.0" + std::to_string(second)), std::string::npos) << second;
  }
}
#endif

// Rows wait up to the bound (a day of second rows): older ones then go first, and are counted.
TEST(SecondRecord, RowsWaitUpToTheBoundAndTheOldestGoFirst) {
  Rig rig(At(10, 0, 0));
  rig.recorder.SecRec = true;
  fs::create_directories(rig.recorder.RecordFolder() / "RT_20240305.csv");
  SetDistinctValues(rig.store.LiveRecord);
  for (std::size_t i = 0; i < Recorder::kMaxWaitingRows + 5; ++i) {
    rig.recorder.WriteSecondRecord();
    rig.clock.AdvanceSeconds(1);
  }
  EXPECT_EQ(rig.recorder.WaitingRows(), Recorder::kMaxWaitingRows);
  EXPECT_EQ(rig.recorder.LostRows(), 5u);
}

TEST(MinuteRecord, AFolderThatCannotBeCreatedKeepsTheRowsWaitingAndSaysWhy) {
  test::TempFolder folder;
  folder.Write("program", "not a folder");
  MeasurementStore store;
  TestClock clock(EncodeDateTime(At(10, 0, 0)));
  bool maintenance = false;
  StatisticsAccumulator statistics(store, clock);
  Recorder recorder(store, statistics, clock, maintenance, folder.Path() / "program");
  recorder.SecRec = true;
  SetDistinctValues(store.LiveRecord);
  for (int i = 0; i < 10; ++i) {
    ASSERT_NO_THROW(recorder.RecordTick());
    clock.AdvanceSeconds(1);
  }
  EXPECT_EQ(statistics.SampleCount(), 3) << "the 10:00:06 row, lost, still reset the accumulator";
  EXPECT_EQ(folder.Read("program"), "not a folder");
  EXPECT_EQ(folder.EntryCount(), 1u);
  ASSERT_TRUE(recorder.Problem().has_value());
  EXPECT_EQ(recorder.Problem()->File, recorder.RecordFolder());
  EXPECT_FALSE(recorder.Problem()->Reason.empty());
}

TEST(SecondRecord, WritesSevenLiveValuesWithOneDecimalWhileMeasuring) {
  Rig rig(At(2018, 6, 1, 9, 5, 9));
  rig.recorder.SecRec = true;
  rig.RunThrough(At(2018, 6, 1, 9, 5, 11), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.ShtTemp = 555.0f;  // not a column of the second record file
    if (t.Second == 9) {
      r.Measuring = 1;
      r.AirTemp = 25.25f;       // exactly halfway: away from zero
      r.Humidity = 60.1f;
      r.GlobeTemp = -0.04f;     // rounds to zero: no sign
      r.WbgtOutdoor = -1.25f;
      r.WbgtIndoor = 0.0f;
      r.AbsHumidity = 1234.56f;
      r.DewPoint = 9.95f;       // single precision holds 9.9499998…
    } else if (t.Second == 10) {
      r.Measuring = 0;          // collection stopped for this second: no row
    } else {
      r.Measuring = 1;
      r.AirTemp = 0.05f;
      r.Humidity = -0.05f;
      r.GlobeTemp = 100.0f;
      r.WbgtOutdoor = -25.25f;
      r.WbgtIndoor = 0.25f;
      r.AbsHumidity = 0.35f;
      r.DewPoint = 2.5f;
    }
  });
  EXPECT_EQ(rig.Record("RT_20180601.csv"), kSecondHeader +
                                               "2018/06/01 09:05.09,25.3,60.1,0.0,-1.3,0.0,1234.6,9.9,\r\n"
                                               "2018/06/01 09:05.11,0.1,-0.1,100.0,-25.3,0.3,0.3,2.5,\r\n");
  EXPECT_EQ(rig.RecordEntries(), 1u) << "no minute was due";
}

TEST(RecordRows, AQuantityWithoutAMeasurementLeavesItsFieldsEmpty) {
  MeasurementRecord avg, max, min;
  SetDistinctValues(avg);
  SetDistinctValues(max);
  SetDistinctValues(min);
  for (MeasurementRecord* r : {&avg, &max, &min}) {
    r->SetMissing(&MeasurementRecord::AirTemp, true);
    r->SetMissing(&MeasurementRecord::WbgtIndoor, true);
    r->SetMissing(&MeasurementRecord::AdRate, true);
  }
  const DayCount time = EncodeDateTime(At(10, 1, 0));
  EXPECT_EQ(MinuteRow(RecordLayout::Short, time, avg, max, min),
            "2024/03/05 10:01,,,,2.5,2.5,2.5,3.5,3.5,3.5,6.5,6.5,6.5,,,,8.5,8.5,8.5,9.5,9.5,9.5,");
  const std::string longRow = MinuteRow(RecordLayout::Long, time, avg, max, min);
  const std::string tail = "19.5,19.5,19.5,,,,0,0,0,";
  ASSERT_GE(longRow.size(), tail.size());
  EXPECT_EQ(longRow.substr(longRow.size() - tail.size()), tail);
  EXPECT_EQ(longRow.substr(0, 20), "2024/03/05 10:01,,,,");
  avg.Measuring = 1;
  EXPECT_EQ(SecondRow(time, avg), "2024/03/05 10:01.00,,2.5,3.5,6.5,,8.5,9.5,");
}

TEST(SecondRecord, SecRecWhileNotMeasuringMakesTheFolderButWritesNothing) {
  Rig rig(At(10, 0, 0));
  rig.recorder.SecRec = true;
  ASSERT_FALSE(fs::exists(rig.recorder.RecordFolder()));
  const auto stopped = [](MeasurementRecord& r, const DateTimeFields&) {
    SetDistinctValues(r);
    r.Measuring = 0;
  };
  // Seconds 0 to 5: no minute is due yet, so the folder is the second writer's doing.
  rig.RunThrough(At(10, 0, 5), stopped);
  EXPECT_TRUE(fs::is_directory(rig.recorder.RecordFolder()));
  EXPECT_EQ(rig.RecordEntries(), 0u);
  rig.RunThrough(At(10, 1, 10), stopped);
  EXPECT_EQ(rig.RecordEntries(), 0u) << "neither a second row nor a minute row";
}

TEST(SecondRecord, MidnightBeginsTheNewDaysFile) {
  Rig rig(At(2024, 12, 31, 23, 59, 58));
  rig.recorder.SecRec = true;
  rig.RunThrough(At(2025, 1, 1, 0, 0, 1), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.AirTemp = static_cast<float>(t.Second);
  });
  EXPECT_EQ(rig.Record("RT_20241231.csv"), kSecondHeader +
                                               "2024/12/31 23:59.58,58.0,0.0,0.0,0.0,0.0,0.0,0.0,\r\n"
                                               "2024/12/31 23:59.59,59.0,0.0,0.0,0.0,0.0,0.0,0.0,\r\n");
  EXPECT_EQ(rig.Record("RT_20250101.csv"), kSecondHeader +
                                               "2025/01/01 00:00.00,0.0,0.0,0.0,0.0,0.0,0.0,0.0,\r\n"
                                               "2025/01/01 00:00.01,1.0,0.0,0.0,0.0,0.0,0.0,0.0,\r\n");
}

TEST(AppendDayFileLines, BeginsANewFileWithTheHeaderAndCreatesNothingWhereItCannotWrite) {
  test::TempFolder folder;
  const fs::path path = folder.Path() / "RT_20240305.csv";
  ASSERT_TRUE(AppendDayFileLines(path, {"時刻"}, {"a", "b"}));
  ASSERT_TRUE(AppendDayFileLines(path, {"時刻"}, {"c"}));
  EXPECT_EQ(folder.Read("RT_20240305.csv"), "\x8E\x9E\x8D\x8F\r\na\r\nb\r\nc\r\n");

  EXPECT_FALSE(AppendDayFileLines(folder.Path() / "missing" / "RT_20240305.csv", {"h"}, {"a"}));
  EXPECT_FALSE(fs::exists(folder.Path() / "missing"));
  // Text that CP932 cannot hold loses the row without leaving a header-only file behind.
  EXPECT_FALSE(AppendDayFileLines(folder.Path() / "RT_20240306.csv", {"h"}, {"\xED\x95\x9C"}));
  EXPECT_FALSE(fs::exists(folder.Path() / "RT_20240306.csv"));
}

TEST(AppendDayFileLines, LinesThatAlreadyBeginWithTheHeaderGetItOnce) {
  test::TempFolder folder;
  const fs::path path = folder.Path() / "RT_20240305.RCD";
  ASSERT_TRUE(AppendDayFileLines(path, {"h1", "h2"}, {"h1", "h2", "row"}));
  EXPECT_EQ(folder.Read("RT_20240305.RCD"), "h1\r\nh2\r\nrow\r\n");
}

#ifndef _WIN32
TEST(AppendDayFileLines, OnlyAPlainFileTakesRowsAndTheReasonIsGiven) {
  test::TempFolder folder;
  const fs::path fifo = folder.Path() / "RT_20240305.RCD";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  // A FIFO would block the writer or hand the row to whoever reads it.
  EXPECT_FALSE(AppendDayFileLines(fifo, {"h"}, {"row"}, &error));
  EXPECT_FALSE(error.empty());
  const fs::path device = folder.Path() / "RT_20240305.csv";
  fs::create_symlink("/dev/null", device);
  error.clear();
  EXPECT_FALSE(AppendDayFileLines(device, {"h"}, {"row"}, &error));
  EXPECT_FALSE(error.empty());
}
#endif

// The program may stand in a folder with a Japanese name and a space; the day files go into its
// Record folder, named by the system's own separators, whatever the system.
TEST(RecordFolder, DayFilesGoIntoTheRecordFolderBesideAProgramInAJapaneseFolder) {
  test::TempFolder folder;
  const fs::path program = folder.Path() / PathFromUtf8("計測 データ") / "orb";
  MeasurementStore store;
  TestClock clock;
  clock.Set(At(10, 0, 0));
  bool maintenance = false;
  StatisticsAccumulator statistics{store, clock};
  Recorder recorder{store, statistics, clock, maintenance, program};
  recorder.SecRec = true;
  for (int i = 0; i < 70; ++i) {
    SetDistinctValues(store.LiveRecord);
    recorder.RecordTick();
    clock.AdvanceSeconds(1);
  }
  std::vector<fs::path> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
    if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder.Path()));
  }
  std::sort(names.begin(), names.end());
  const fs::path record = PathFromUtf8("計測 データ") / "orb" / "Record";
  EXPECT_EQ(names, (std::vector<fs::path>{record / "RT_20240305.RCD", record / "RT_20240305.csv"}));
  EXPECT_EQ(recorder.MinuteFilePath(clock.Now()), program / "Record" / "RT_20240305.RCD");
  std::ifstream in(program / "Record" / "RT_20240305.RCD", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.substr(0, kShortHeader.size()), kShortHeader);
}

}  // namespace
}  // namespace orb
