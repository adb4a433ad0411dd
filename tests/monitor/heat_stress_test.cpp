#include "monitor/heat_stress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/ansifile.h"
#include "common/datetime.h"
#include "common/inifile.h"
#include "monitor/record_files.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

DayCount At(int day, int hour, int minute) {
  DateTimeFields f;
  f.Year = 2025;
  f.Month = 7;
  f.Day = day;
  f.Hour = hour;
  f.Minute = minute;
  return EncodeDateTime(f);
}

// ---- levels ---------------------------------------------------------------------------------

TEST(HeatLevelTest, NamesAreTheGuidelineWords) {
  EXPECT_EQ(HeatLevelName(HeatLevel::Danger), "危険");
  EXPECT_EQ(HeatLevelName(HeatLevel::SevereWarning), "厳重警戒");
  EXPECT_EQ(HeatLevelName(HeatLevel::Warning), "警戒");
  EXPECT_EQ(HeatLevelName(HeatLevel::Caution), "注意");
  EXPECT_EQ(HeatLevelName(HeatLevel::AlmostSafe), "ほぼ安全");
}

double Luminance(Rgb c) {
  auto lin = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

double Contrast(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(HeatLevelTest, ColoursAreTheUsualHuesWithReadableText) {
  const HeatLevel all[] = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                           HeatLevel::AlmostSafe};
  for (HeatLevel level : all) {
    SCOPED_TRACE(HeatLevelName(level));
    const Rgb text = HeatLevelText(level);
    EXPECT_TRUE(text == (Rgb{0, 0, 0}) || text == (Rgb{255, 255, 255}));
    EXPECT_GE(Contrast(text, HeatLevelBackground(level)), 4.5);
    for (HeatLevel other : all) {
      if (other != level) {
        EXPECT_FALSE(HeatLevelBackground(level) == HeatLevelBackground(other));
      }
    }
  }
  const Rgb red = HeatLevelBackground(HeatLevel::Danger);
  EXPECT_TRUE(red.R > 180 && red.G < 80 && red.B < 80);
  const Rgb orange = HeatLevelBackground(HeatLevel::SevereWarning);
  EXPECT_TRUE(orange.R > 200 && orange.G > 80 && orange.G < 180 && orange.B < 80);
  const Rgb yellow = HeatLevelBackground(HeatLevel::Warning);
  EXPECT_TRUE(yellow.R > 200 && yellow.G > 200 && yellow.B < 80);
  const Rgb lightBlue = HeatLevelBackground(HeatLevel::Caution);
  EXPECT_TRUE(lightBlue.B > 200 && lightBlue.G > 150 && lightBlue.R < lightBlue.B);
  const Rgb blue = HeatLevelBackground(HeatLevel::AlmostSafe);
  EXPECT_TRUE(blue.B > 200 && blue.R < 80 && blue.G < 150);
}

struct Boundary {
  double Wbgt;
  HeatLevel Expected;
};

const Boundary kDefaultBoundaries[] = {
    {20.99, HeatLevel::AlmostSafe}, {21, HeatLevel::Caution},       {24.99, HeatLevel::Caution},
    {25, HeatLevel::Warning},       {27.99, HeatLevel::Warning},     {28, HeatLevel::SevereWarning},
    {30.99, HeatLevel::SevereWarning}, {31, HeatLevel::Danger},
};

TEST(HeatLevelTest, BoundariesOfTheChosenIndex) {
  for (bool indoor : {false, true}) {
    HeatStressSettings settings;
    settings.UseIndoor = indoor;
    for (const Boundary& b : kDefaultBoundaries) {
      SCOPED_TRACE(std::to_string(b.Wbgt) + (indoor ? " indoor" : " outdoor"));
      // The other index sits in a different level, so taking the wrong one shows.
      MeasurementRecord record;
      record.WbgtOutdoor = static_cast<float>(indoor ? 35.0 : b.Wbgt);
      record.WbgtIndoor = static_cast<float>(indoor ? b.Wbgt : 10.0);
      EXPECT_EQ(LevelOf(SelectedWbgt(record, settings), settings), b.Expected);
    }
  }
}

TEST(HeatLevelTest, BoundariesOfThresholdsReadFromTheFile) {
  test::TempFolder folder;
  folder.Write("BaseSetpoint.ini", "[Record]\r\nSecRec=1\r\n[HeatStress]\r\nIndex=indoor\r\nDanger=33\r\n"
                                   "SevereWarning=30.5\r\nWarning=26\r\nCaution=22\r\n");
  HeatStressSettings settings;
  LoadHeatStressSettings(folder.Path() / "BaseSetpoint.ini", settings);
  EXPECT_TRUE(settings.UseIndoor);
  const Boundary table[] = {
      {21.99, HeatLevel::AlmostSafe},  {22, HeatLevel::Caution},        {25.99, HeatLevel::Caution},
      {26, HeatLevel::Warning},        {30.49, HeatLevel::Warning},     {30.5, HeatLevel::SevereWarning},
      {32.99, HeatLevel::SevereWarning}, {33, HeatLevel::Danger},
      // The default boundaries no longer apply.
      {21, HeatLevel::AlmostSafe},     {28, HeatLevel::Warning},        {31, HeatLevel::SevereWarning},
  };
  for (const Boundary& b : table) {
    SCOPED_TRACE(b.Wbgt);
    MeasurementRecord record;
    record.WbgtOutdoor = 0;
    record.WbgtIndoor = static_cast<float>(b.Wbgt);
    EXPECT_EQ(LevelOf(SelectedWbgt(record, settings), settings), b.Expected);
  }
}

// ---- settings -------------------------------------------------------------------------------

void ExpectThresholds(const HeatStressSettings& s, double a, double b, double c, double d) {
  EXPECT_DOUBLE_EQ(s.Thresholds[0], a);
  EXPECT_DOUBLE_EQ(s.Thresholds[1], b);
  EXPECT_DOUBLE_EQ(s.Thresholds[2], c);
  EXPECT_DOUBLE_EQ(s.Thresholds[3], d);
}

TEST(HeatStressSettingsTest, FileContentsGiveSettingsOrDefaults) {
  struct Case {
    const char* Name;
    const char* Section;  // "" for no file at all
    bool Indoor;
    double T[4];
  };
  const Case cases[] = {
      {"no file", "", false, {31, 28, 25, 21}},
      {"empty section", "[HeatStress]\r\n", false, {31, 28, 25, 21}},
      {"indoor any case", "[heatstress]\r\n index = InDoor \r\n", true, {31, 28, 25, 21}},
      {"unknown index", "[HeatStress]\r\nIndex=inside\r\n", false, {31, 28, 25, 21}},
      {"explicit outdoor", "[HeatStress]\r\nIndex=outdoor\r\nDanger=32\r\n", false, {32, 28, 25, 21}},
      {"one bad value", "[HeatStress]\r\nDanger=hot\r\nSevereWarning=29\r\nWarning=26\r\nCaution=22\r\n",
       false, {31, 29, 26, 22}},
      {"comma decimal", "[HeatStress]\r\nCaution=21,5\r\n", false, {31, 28, 25, 21}},
      {"not descending", "[HeatStress]\r\nDanger=30\r\nSevereWarning=29\r\nWarning=29\r\nCaution=20\r\n",
       false, {31, 28, 25, 21}},
      {"bad value breaks order", "[HeatStress]\r\nDanger=x\r\nSevereWarning=32\r\n", false, {31, 28, 25, 21}},
      {"reversed", "[HeatStress]\r\nDanger=21\r\nSevereWarning=25\r\nWarning=28\r\nCaution=31\r\n", false,
       {31, 28, 25, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempFolder folder;
    if (*c.Section != '\0') folder.Write("BaseSetpoint.ini", c.Section);
    // Start from non-default values so that "left as it was" cannot pass for "defaults".
    HeatStressSettings s;
    s.UseIndoor = !c.Indoor;
    s.Thresholds[0] = 40;
    s.Thresholds[1] = 39;
    s.Thresholds[2] = 38;
    s.Thresholds[3] = 37;
    LoadHeatStressSettings(folder.Path() / "BaseSetpoint.ini", s);
    EXPECT_EQ(s.UseIndoor, c.Indoor);
    ExpectThresholds(s, c.T[0], c.T[1], c.T[2], c.T[3]);
  }
}

TEST(HeatStressSettingsTest, SavedSettingsReadBackAndOtherLinesStay) {
  test::TempFolder folder;
  const auto path = folder.Path() / "BaseSetpoint.ini";
  folder.Write("BaseSetpoint.ini", "; site notes\r\n[Record]\r\nSecRec=1\r\n[HeatStress]\r\nIndex=outdoor\r\n");
  HeatStressSettings saved;
  saved.UseIndoor = true;
  saved.Thresholds[0] = 32.5;
  saved.Thresholds[1] = 29;
  saved.Thresholds[2] = 26.25;
  saved.Thresholds[3] = 20;
  SaveHeatStressSettings(path, saved);

  HeatStressSettings read;
  LoadHeatStressSettings(path, read);
  EXPECT_TRUE(read.UseIndoor);
  ExpectThresholds(read, 32.5, 29, 26.25, 20);
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadString("HeatStress", "Index", ""), "indoor");
  EXPECT_EQ(ini.ReadString("HeatStress", "Warning", ""), "26.25");
  EXPECT_EQ(ini.ReadString("Record", "SecRec", ""), "1");
  EXPECT_EQ(folder.Read("BaseSetpoint.ini").rfind("; site notes\r\n", 0), 0u);

  saved.UseIndoor = false;
  SaveHeatStressSettings(path, saved);
  LoadHeatStressSettings(path, read);
  EXPECT_FALSE(read.UseIndoor);
}

// The alarm's tone is on unless the file says Sound=0; anything unreadable leaves it on.
TEST(HeatStressSettingsTest, SoundIsOnUnlessTurnedOff) {
  struct Case {
    const char* Name;
    const char* Section;  // "" for no file at all
    bool Sound;
  };
  const Case cases[] = {
      {"no file", "", true},
      {"no key", "[HeatStress]\r\nIndex=indoor\r\n", true},
      {"off", "[HeatStress]\r\nSound=0\r\n", false},
      {"on", "[HeatStress]\r\nSound=1\r\n", true},
      {"off in another case with blanks", "[heatstress]\r\n sound = 0 \r\n", false},
      {"unreadable", "[HeatStress]\r\nSound=off\r\n", true},
      {"in another section", "[Record]\r\nSound=0\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempFolder folder;
    if (*c.Section != '\0') folder.Write("BaseSetpoint.ini", c.Section);
    HeatStressSettings s;
    s.Sound = !c.Sound;
    LoadHeatStressSettings(folder.Path() / "BaseSetpoint.ini", s);
    EXPECT_EQ(s.Sound, c.Sound);
  }
}

TEST(HeatStressSettingsTest, SoundSurvivesASaveAndOtherKeysStay) {
  test::TempFolder folder;
  const auto path = folder.Path() / "BaseSetpoint.ini";
  folder.Write("BaseSetpoint.ini", "[HeatStress]\r\nSound=0\r\nDanger=32\r\n[Report]\r\nStation=Gym\r\n");
  HeatStressSettings loaded;
  LoadHeatStressSettings(path, loaded);
  ASSERT_FALSE(loaded.Sound);
  // Saving the index choice must not switch the tone back on.
  loaded.UseIndoor = true;
  SaveHeatStressSettings(path, loaded);
  HeatStressSettings again;
  LoadHeatStressSettings(path, again);
  EXPECT_FALSE(again.Sound);
  EXPECT_TRUE(again.UseIndoor);
  EXPECT_EQ(again.Thresholds[0], 32);
  EXPECT_EQ(IniFile(path).ReadString("HeatStress", "Sound", ""), "0");
  EXPECT_EQ(IniFile(path).ReadString("Report", "Station", ""), "Gym");
  again.Sound = true;
  SaveHeatStressSettings(path, again);
  LoadHeatStressSettings(path, loaded);
  EXPECT_TRUE(loaded.Sound);
}

// Saving the index choice writes the thresholds too; written to fifteen digits, two a hair apart
// came back equal and the next start replaced all four by the defaults.
TEST(HeatStressSettingsTest, ThresholdsAHairApartSurviveASave) {
  test::TempFolder folder;
  const auto path = folder.Path() / "BaseSetpoint.ini";
  folder.Write("BaseSetpoint.ini", "[HeatStress]\r\nDanger=30\r\nSevereWarning=28.0000000000000036\r\nWarning=28\r\n"
                                   "Caution=21\r\n");
  HeatStressSettings loaded;
  LoadHeatStressSettings(path, loaded);
  ASSERT_GT(loaded.Thresholds[1], 28.0);  // read as two different thresholds

  SaveHeatStressSettings(path, loaded);
  HeatStressSettings again;
  LoadHeatStressSettings(path, again);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(again.Thresholds[i], loaded.Thresholds[i]) << i;
  EXPECT_EQ(IniFile(path).ReadString("HeatStress", "Danger", ""), "30");
}

// ---- exposure -------------------------------------------------------------------------------

struct Minutes {
  int Day, Hour, Minute;
  int Count;  // consecutive minutes from there
  double Wbgt, Air;
  int ExpectContinuous, ExpectToday;
  bool ExpectContinuousLimit, ExpectDailyLimit;
};

TEST(ExposureCounterTest, ScriptedDay) {
  const double hot = 28, cool = 27.99, warmAir = 30.99, hotAir = 31;
  // Each step feeds Count minutes and then checks the counter.
  const Minutes script[] = {
      // A cool morning counts nothing.
      {1, 6, 0, 120, 22, 25, 0, 0, false, false},
      // 59 hot minutes: not yet an hour.
      {1, 8, 0, 59, hot, warmAir, 59, 59, false, false},
      // One cool minute (just below both marks) ends the run.
      {1, 8, 59, 1, cool, warmAir, 0, 59, false, false},
      // Then a full hour: the limit is reached at the 60th minute.
      {1, 9, 0, 59, hot, 20, 59, 118, false, false},
      {1, 9, 59, 1, hot, 20, 60, 119, true, false},
      // Air temperature alone makes a minute hot.
      {1, 10, 0, 1, 20, hotAir, 61, 120, true, false},
      // A missing minute (10:01) neither adds to the run nor ends it.
      {1, 10, 2, 30, hot, 20, 91, 150, true, false},
      // Total reaches exactly 4 hours: not yet past.
      {1, 13, 0, 90, hot, 20, 90, 240, true, false},
      // One minute more passes it.
      {1, 14, 30, 1, hot, 20, 91, 241, true, true},
      // Cool minutes end the run; the total stays past the limit.
      {1, 14, 31, 10, cool, 20, 0, 241, false, true},
      // Hot up to midnight.
      {1, 23, 50, 10, hot, 20, 10, 251, false, true},
      // The first minute of the next day starts both counts again, although it follows directly.
      {2, 0, 0, 1, hot, 20, 1, 1, false, false},
      // A day with no rows at all in between also starts anew.
      {4, 12, 0, 2, hot, 20, 2, 2, false, false},
  };
  ExposureCounter counter;
  for (const Minutes& step : script) {
    for (int i = 0; i < step.Count; ++i)
      counter.AddMinute(At(step.Day, step.Hour, step.Minute) + i / 1440.0, step.Wbgt, step.Air);
    SCOPED_TRACE(std::to_string(step.Day) + " " + std::to_string(step.Hour) + ":" + std::to_string(step.Minute));
    EXPECT_EQ(counter.ContinuousMinutes(), step.ExpectContinuous);
    EXPECT_EQ(counter.TodayMinutes(), step.ExpectToday);
    EXPECT_EQ(counter.ContinuousLimitReached(), step.ExpectContinuousLimit);
    EXPECT_EQ(counter.DailyLimitPassed(), step.ExpectDailyLimit);
  }
}

TEST(ExposureCounterTest, MinuteFedTwiceOrOutOfOrderIsIgnored) {
  ExposureCounter counter;
  counter.AddMinute(At(1, 12, 0), 30, 20);
  counter.AddMinute(At(1, 12, 1), 30, 20);
  counter.AddMinute(At(1, 12, 1), 30, 20);
  counter.AddMinute(At(1, 11, 0), 30, 20);
  EXPECT_EQ(counter.ContinuousMinutes(), 2);
  EXPECT_EQ(counter.TodayMinutes(), 2);
  // A time a few seconds into the minute is still that minute, and the next one follows it.
  counter.AddMinute(At(1, 12, 2) + 7.0 / 86400, 30, 20);
  EXPECT_EQ(counter.ContinuousMinutes(), 3);
}

TEST(ExposureCounterTest, GapsAndMinutesWithAMissingValue) {
  const std::optional<double> none;
  struct Step {
    int Hour, Minute;
    std::optional<double> Wbgt, Air;
    int ExpectContinuous, ExpectToday;
  };
  const Step steps[] = {
      {10, 0, 29, 20, 1, 1},
      // Ten minutes without a row (10:01-10:10) leave the run as it was.
      {10, 11, 29, 20, 2, 2},
      // Eleven (10:12-10:22) end it.
      {10, 23, 29, 20, 1, 3},
      // WBGT missing and the air cool: no verdict, nothing changes.
      {10, 24, none, 25, 1, 3},
      // WBGT missing, the air hot: a hot minute.
      {10, 25, none, 32, 2, 4},
      // Nothing measured at all, then a cool WBGT with no air temperature: still no verdict.
      {10, 26, none, none, 2, 4},
      {10, 27, 27, none, 2, 4},
      // WBGT hot, air missing: hot.
      {10, 28, 28.5, none, 3, 5},
      // Both there and cool: the run ends.
      {10, 29, 27, 25, 0, 5},
  };
  ExposureCounter counter;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.Hour) + ":" + std::to_string(step.Minute));
    counter.AddMinute(At(1, step.Hour, step.Minute), step.Wbgt, step.Air);
    EXPECT_EQ(counter.ContinuousMinutes(), step.ExpectContinuous);
    EXPECT_EQ(counter.TodayMinutes(), step.ExpectToday);
  }
}

TEST(ExposureCounterTest, TheClockEndsAStaleRunAndStartsANewDay) {
  ExposureCounter counter;
  for (int m = 0; m < 30; ++m) counter.AddMinute(At(1, 10, m), 29, 20);
  // The 10:40 row (written at 10:40:06) could still carry the run on; at 10:41 it cannot.
  counter.AdvanceTo(At(1, 10, 40) + 59.0 / 86400);
  EXPECT_EQ(counter.ContinuousMinutes(), 30);
  counter.AdvanceTo(At(1, 10, 41));
  EXPECT_EQ(counter.ContinuousMinutes(), 0);
  EXPECT_EQ(counter.TodayMinutes(), 30);
  counter.AdvanceTo(At(1, 23, 59));
  EXPECT_EQ(counter.TodayMinutes(), 30);
  counter.AdvanceTo(At(2, 0, 0) + 1.0 / 86400);
  EXPECT_EQ(counter.TodayMinutes(), 0) << "midnight starts the day's count again";
}

TEST(ExposureCounterTest, Text) {
  struct Case {
    int Continuous, Today;
    const char* Expected;
  };
  const Case cases[] = {
      {0, 0, "WBGT28/気温31以上 連続 0:00 / 本日 0:00"},
      {45, 190, "WBGT28/気温31以上 連続 0:45 / 本日 3:10"},
      {65, 605, "WBGT28/気温31以上 連続 1:05 / 本日 10:05"},
  };
  for (const Case& c : cases) {
    // Hot minutes, one cool minute, then the run.
    ExposureCounter counter;
    int minute = 0;
    for (int i = 0; i < c.Today - c.Continuous; ++i) counter.AddMinute(At(1, 0, 0) + minute++ / 1440.0, 29, 20);
    counter.AddMinute(At(1, 0, 0) + minute++ / 1440.0, 20, 20);
    for (int i = 0; i < c.Continuous; ++i) counter.AddMinute(At(1, 0, 0) + minute++ / 1440.0, 29, 20);
    ASSERT_EQ(counter.ContinuousMinutes(), c.Continuous);
    ASSERT_EQ(counter.TodayMinutes(), c.Today);
    EXPECT_EQ(counter.Text(), c.Expected);
  }
}

// ---- rebuilding from a minute record file ---------------------------------------------------

struct RowValues {
  int Hour, Minute;
  double Air, Outdoor, Indoor;
};

// A row whose maxima and minima are far from the averages, so reading the wrong column shows.
std::string Row(RecordLayout layout, const RowValues& v) {
  MeasurementRecord avg, max, min;
  avg.AirTemp = static_cast<float>(v.Air);
  avg.WbgtOutdoor = static_cast<float>(v.Outdoor);
  avg.WbgtIndoor = static_cast<float>(v.Indoor);
  max.AirTemp = 45;
  max.WbgtOutdoor = 40;
  max.WbgtIndoor = 40;
  max.GlobeTemp = 45;
  max.Humidity = 99;
  min.AirTemp = min.WbgtOutdoor = min.WbgtIndoor = 5;
  avg.GlobeTemp = 33;  // a hot globe next to the WBGT columns
  avg.Humidity = 60;
  avg.AbsHumidity = avg.DewPoint = 35;
  avg.ShtTemp = avg.WetBulbTemp = avg.InternalTemp = 36;
  return MinuteRow(layout, At(1, v.Hour, v.Minute), avg, max, min);
}

std::string Cp932Lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToCp932(line) + "\r\n";
  return bytes;
}

std::vector<std::string> Header(RecordLayout layout) {
  const auto& pair = MinuteHeaderPair(layout);
  return {pair[0], pair[1]};
}

// 10:00-10:02 outdoor hot only, 10:03 indoor hot only, 10:04 air hot only, 10:05 nothing hot,
// 10:06-10:07 both hot.
const RowValues kRows[] = {
    {10, 0, 25, 29, 20}, {10, 1, 25, 28.5, 20}, {10, 2, 25, 30, 20}, {10, 3, 25, 20, 28},
    {10, 4, 31.5, 20, 20}, {10, 5, 25, 27.5, 27.5}, {10, 6, 25, 29, 29}, {10, 7, 25, 29, 29},
};

TEST(ExposureRebuildTest, EachLayoutWithEitherIndex) {
  struct Case {
    RecordLayout Layout;
    bool Indoor;
    int Continuous, Today;
  };
  const Case cases[] = {
      {RecordLayout::Short, false, 2, 6},
      {RecordLayout::Short, true, 2, 4},
      {RecordLayout::Long, false, 2, 6},
      {RecordLayout::Long, true, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Layout == RecordLayout::Long ? "long" : "short") + (c.Indoor ? " indoor" : " outdoor"));
    test::TempFolder folder;
    std::vector<std::string> lines = Header(c.Layout);
    for (const RowValues& v : kRows) lines.push_back(Row(c.Layout, v));
    folder.Write("RT_20250701.RCD", Cp932Lines(lines));
    ExposureCounter counter;
    EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, c.Indoor, At(1, 10, 8)), 8);
    EXPECT_EQ(counter.ContinuousMinutes(), c.Continuous);
    EXPECT_EQ(counter.TodayMinutes(), c.Today);
  }
}

TEST(ExposureRebuildTest, LayoutChangesInTheSameFile) {
  test::TempFolder folder;
  std::vector<std::string> lines = Header(RecordLayout::Short);
  for (int m = 0; m < 40; ++m) lines.push_back(Row(RecordLayout::Short, {9, 20 + m, 25, 29, 20}));
  const auto longHeader = Header(RecordLayout::Long);
  lines.insert(lines.end(), longHeader.begin(), longHeader.end());
  for (int m = 0; m < 20; ++m) lines.push_back(Row(RecordLayout::Long, {10, m, 25, 29, 20}));
  const auto shortHeader = Header(RecordLayout::Short);
  lines.insert(lines.end(), shortHeader.begin(), shortHeader.end());
  lines.push_back(Row(RecordLayout::Short, {10, 20, 25, 29, 20}));
  folder.Write("RT_20250701.RCD", Cp932Lines(lines));

  ExposureCounter counter;
  EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, At(1, 10, 21)), 61);
  // 09:20 to 10:20 without a break across both changes.
  EXPECT_EQ(counter.ContinuousMinutes(), 61);
  EXPECT_TRUE(counter.ContinuousLimitReached());
}

TEST(ExposureRebuildTest, RowsSpelledAsFileBytes) {
  // Two short rows as the file holds them, independent of the row writer: WBGT(外) 28.5 hot,
  // WBGT(内) 27 cool, then both cool with air 31.2 hot.
  const std::string header =
      ",\x8B\x43\x89\xB7,,,\x8E\xBC\x93\x78,,,\x8D\x95\x8B\x85\x89\xB7\x93\x78,,,WBGT(\x8A\x4F)"
      ",,,WBGT(\x93\xE0),,,\x90\xE2\x91\xCE\x8E\xBC\x93\x78,,,\x98\x49\x93\x5F\x89\xB7\x93\x78,,,\r\n"
      "\x8E\x9E\x8D\x8F,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min,Avg,Max,Min"
      ",Avg,Max,Min,\r\n";
  const std::string rows =
      "2025/07/01 13:00,26,27,25,60,61,59,33,34,32,28.5,29,28,27,31,26,15,16,14,20,21,19,\r\n"
      "2025/07/01 13:01,31.2,32,30,60,61,59,33,34,32,27,29,26,26,31,25,15,16,14,20,21,19,\r\n";
  for (bool indoor : {false, true}) {
    SCOPED_TRACE(indoor);
    test::TempFolder folder;
    folder.Write("RT_20250701.RCD", header + rows);
    ExposureCounter counter;
    EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, indoor, At(1, 13, 2)), 2);
    EXPECT_EQ(counter.TodayMinutes(), indoor ? 1 : 2);
    EXPECT_EQ(counter.ContinuousMinutes(), indoor ? 1 : 2);
  }
}

TEST(ExposureRebuildTest, BrokenLastLineIsSkipped) {
  for (RecordLayout layout : {RecordLayout::Short, RecordLayout::Long}) {
    std::vector<std::string> lines = Header(layout);
    for (int m = 0; m < 5; ++m) lines.push_back(Row(layout, {11, m, 25, 29, 29}));
    const std::string whole = Cp932Lines(lines);
    const std::string last = Cp932Lines({Row(layout, {11, 5, 25, 29, 29})});
    // Cut inside the time, inside the average WBGT, just before the final comma, and without
    // only the line break: a row that looks whole but did not get its line break was cut too.
    struct Cut {
      std::size_t Keep;
      int Fed;
    };
    const std::size_t wbgtAt = Utf8ToCp932(Row(layout, {11, 5, 25, 29, 29})).find(",29,") + 2;
    const Cut cuts[] = {{10, 5}, {wbgtAt, 5}, {last.size() - 3, 5}, {last.size() - 2, 5}, {last.size(), 6}};
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::to_string(cut.Keep) + (layout == RecordLayout::Long ? " long" : " short"));
      test::TempFolder folder;
      folder.Write("RT_20250701.RCD", whole + last.substr(0, cut.Keep));
      ExposureCounter counter;
      EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, At(1, 11, 6)), cut.Fed);
      EXPECT_EQ(counter.TodayMinutes(), cut.Fed);
    }
  }
}

TEST(ExposureRebuildTest, BrokenLineFollowedByMoreRows) {
  // A crash mid-row, then the restarted program appends its rows on a fresh line.
  test::TempFolder folder;
  std::vector<std::string> lines = Header(RecordLayout::Short);
  lines.push_back(Row(RecordLayout::Short, {12, 0, 25, 29, 20}));
  const std::string cut = Utf8ToCp932(Row(RecordLayout::Short, {12, 1, 25, 29, 20})).substr(0, 40);
  const std::string after = Cp932Lines({Row(RecordLayout::Short, {12, 3, 25, 29, 20})});
  folder.Write("RT_20250701.RCD", Cp932Lines(lines) + cut + "\r\n" + after);
  ExposureCounter counter;
  EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, At(1, 12, 4)), 2);
  EXPECT_EQ(counter.TodayMinutes(), 2);
  EXPECT_EQ(counter.ContinuousMinutes(), 2);  // 12:01 and 12:02 are missing: a gap, not an end
}

TEST(ExposureRebuildTest, MissingFileFeedsNothing) {
  test::TempFolder folder;
  ExposureCounter counter;
  counter.AddMinute(At(1, 8, 0), 29, 20);
  EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, At(1, 8, 1)), 0);
  EXPECT_EQ(counter.TodayMinutes(), 1);
}

TEST(ExposureRebuildTest, OnlyTodaysRowsUpToNowAndALaterRowIsLogged) {
  // A clock that was ahead left a 15:00 row; yesterday's row stands in today's file too.
  test::TempFolder folder;
  std::vector<std::string> lines = Header(RecordLayout::Short);
  lines.push_back(MinuteRow(RecordLayout::Short, EncodeDateTime({2025, 6, 30, 23, 59, 0, 0}), {}, {}, {}));
  for (int m = 0; m < 6; ++m) lines.push_back(Row(RecordLayout::Short, {10, m, 25, 29, 20}));
  lines.push_back(Row(RecordLayout::Short, {15, 0, 25, 29, 20}));
  folder.Write("RT_20250701.RCD", Cp932Lines(lines));
  ExposureCounter counter;
  std::vector<std::string> log;
  EXPECT_EQ(RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, At(1, 10, 6),
                                       [&](const std::string& line) { log.push_back(line); }),
            6);
  EXPECT_EQ(counter.TodayMinutes(), 6);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("15:00"), std::string::npos) << log[0];
  // The minutes of the rest of the day count as they come.
  counter.AddMinute(At(1, 10, 6), 29, 20);
  EXPECT_EQ(counter.TodayMinutes(), 7);
  EXPECT_EQ(counter.ContinuousMinutes(), 7);
}

TEST(ExposureRebuildTest, ARunThatEndedLongAgoIsNotCurrent) {
  test::TempFolder folder;
  std::vector<std::string> lines = Header(RecordLayout::Short);
  for (int m = 0; m < 61; ++m) lines.push_back(Row(RecordLayout::Short, {8 + m / 60, m % 60, 25, 29, 20}));
  folder.Write("RT_20250701.RCD", Cp932Lines(lines));
  for (const auto& [now, continuous] : {std::pair{At(1, 9, 11), 61}, std::pair{At(1, 12, 0), 0}}) {
    ExposureCounter counter;
    RebuildExposureFromDayFile(folder.Path() / "RT_20250701.RCD", counter, false, now);
    EXPECT_EQ(counter.ContinuousMinutes(), continuous);
    EXPECT_EQ(counter.TodayMinutes(), 61);
  }
}

// ---- alert ----------------------------------------------------------------------------------

TEST(HeatAlertTest, OncePerCrossing) {
  struct Step {
    HeatLevel Level;
    bool Continuous, Daily;
    bool Expected;
  };
  const auto D = HeatLevel::Danger, S = HeatLevel::SevereWarning, W = HeatLevel::Warning;
  const Step steps[] = {
      {W, false, false, false},
      {S, false, false, false},
      {D, false, false, true},   // rises into Danger
      {D, false, false, false},  // stays
      {D, true, false, true},    // the hour is reached while in Danger
      {S, true, false, false},   // falls below Danger, limit still on
      {D, true, false, true},    // rises again
      {D, true, true, true},     // the day's total passes
      {D, true, true, false},
      {S, false, true, false},   // a cool minute resets the run
      {S, true, true, true},     // another hour
      {W, false, false, false},  // midnight
      {W, false, true, true},
      {D, true, true, true},     // several at once: still one alert
      {D, true, true, false},
  };
  HeatAlert alert;
  int index = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(alert.Update(s.Level, s.Continuous, s.Daily), s.Expected);
  }
}

TEST(HeatAlertTest, AlreadyInDangerAtStartAlertsOnce) {
  HeatAlert alert;
  EXPECT_TRUE(alert.Update(HeatLevel::Danger, false, false));
  EXPECT_FALSE(alert.Update(HeatLevel::Danger, false, false));
}

}  // namespace
}  // namespace orb
