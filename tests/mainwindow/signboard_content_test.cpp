/*
 * Checks how a SignboardInput becomes the texts and colours of the board, without opening a
 * window. Most tests start from the complete input made by Collecting, change the few fields they
 * are about, and compare the SignboardContent that MakeSignboardContent returns. The rest check
 * that text colours contrast with their backgrounds, that state words map to a CollectionState,
 * and that dates carry the right weekday.
 */
#include "mainwindow/signboard_content.h"

#include <gtest/gtest.h>

#include <string>

#include "monitor/colour_contrast.h"

namespace orb {
namespace {

// Builds a current measurement with nothing missing, so a test can spoil one thing at a time. The
// level is handed in separately from the WBGT, and the caller has to pass a pair that suits its
// test.
SignboardInput Collecting(HeatLevel level, float wbgt) {
  SignboardInput in;
  in.Collection = CollectionState::Collecting;
  in.Level = level;
  in.Live.Measuring = 1;
  in.Live.Missing = 0;
  in.Live.WbgtOutdoor = wbgt;
  // Differs from the outdoor values the tests pass in, so a board reading the wrong index shows a
  // different number.
  in.Live.WbgtIndoor = 19.5f;
  in.Live.AirTemp = 33.14f;
  in.Live.Humidity = 61.96f;
  in.Trend = WbgtTrend::Rising;
  in.ContinuousMinutes = 45;
  // 190 minutes is 3 hours and 10 minutes, shown as 3:10 against the limit of 4:00.
  in.TodayMinutes = 190;
  in.Now = EncodeDateTime({2025, 8, 5, 14, 7, 30, 0});
  in.Station = "Gym-North";
  return in;
}

TEST(SignboardContentTest, ACurrentLevelWithItsValuesOnItsColour) {
  // The inputs carry two decimals and the board shows one: 29.06 becomes 29.1, 33.14 becomes 33.1
  // and 61.96 becomes 62.0. The clock drops the 30 seconds of 14:07:30 instead of rounding up.
  const SignboardContent c = MakeSignboardContent(Collecting(HeatLevel::SevereWarning, 29.06f));
  EXPECT_TRUE(c.ValuesShown);
  EXPECT_EQ(c.LevelName, "厳重警戒");
  EXPECT_EQ(c.Background, HeatLevelBackground(HeatLevel::SevereWarning));
  EXPECT_EQ(c.Foreground, HeatLevelText(HeatLevel::SevereWarning));
  EXPECT_EQ(c.IndexCaption, "暑さ指数 WBGT(外)");
  EXPECT_EQ(c.Wbgt, "29.1");
  EXPECT_EQ(c.WbgtUnit, "℃");
  EXPECT_EQ(c.TrendArrow, "↑");
  EXPECT_EQ(c.TrendWords, "上昇");
  EXPECT_EQ(c.AirTemp, "気温 33.1 ℃");
  EXPECT_EQ(c.Humidity, "湿度 62.0 %");
  EXPECT_EQ(c.Continuous, "連続 0:45 / 1:00");
  EXPECT_EQ(c.Today, "本日 3:10 / 4:00");
  EXPECT_EQ(c.Clock, "14:07");
  EXPECT_EQ(c.Date, "2025/08/05 (火)");
  EXPECT_EQ(c.Station, "Gym-North");
  EXPECT_EQ(c.Notice, "");
}

TEST(SignboardContentTest, ATitleStandsInTheStationsPlaceAndNoneLeavesTheStation) {
  // A default input is enough here, because the heading must not depend on a measurement. The
  // first check relies on Title starting out unset.
  SignboardInput in;
  in.Station = "Gym-North";
  EXPECT_EQ(MakeSignboardContent(in).Heading, "Gym-North");
  in.Title = "熱中症に注意";
  const SignboardContent c = MakeSignboardContent(in);
  EXPECT_EQ(c.Heading, "熱中症に注意");
  EXPECT_EQ(c.Station, "Gym-North");
}

TEST(SignboardContentTest, TheIndoorIndexAndAMissingAirTemperature) {
  SignboardInput in = Collecting(HeatLevel::AlmostSafe, 29.06f);
  in.UseIndoor = true;
  // Marks just the air temperature as missing while its number stays in the record, so the dashes
  // must come from the mark and not from the value. The index still shows, now 19.5 from the
  // indoor field.
  in.Live.SetMissing(&MeasurementRecord::AirTemp, true);
  in.Trend = WbgtTrend::Unknown;
  const SignboardContent c = MakeSignboardContent(in);
  EXPECT_EQ(c.IndexCaption, "暑さ指数 WBGT(内)");
  EXPECT_EQ(c.Wbgt, "19.5");
  EXPECT_EQ(c.AirTemp, "気温 ---");
  EXPECT_EQ(c.TrendArrow, "");
  EXPECT_EQ(c.TrendWords, "傾向 --");
}

TEST(SignboardContentTest, LimitsReachedAreSaidInWords) {
  SignboardInput in = Collecting(HeatLevel::Danger, 31.2f);
  // Exactly 60 minutes counts as reached, while 241 minutes, or 4:01, is past the daily limit. The
  // minutes and the two flags are separate inputs, so the test sets them to agree.
  in.ContinuousMinutes = 60;
  in.TodayMinutes = 241;
  in.ContinuousReached = true;
  in.DailyPassed = true;
  const SignboardContent c = MakeSignboardContent(in);
  EXPECT_EQ(c.Continuous, "連続 1:00 / 1:00 到達");
  EXPECT_EQ(c.Today, "本日 4:01 / 4:00 超過");
}

// Whatever is not a current measurement gives words in place of every value, never an old one.
TEST(SignboardContentTest, WordsReplaceTheValuesWhenTheyAreNotCurrentOrNotRecorded) {
  struct Case {
    const char* Name;
    CollectionState Collection;
    bool Level;  // a level from the live record
    bool RecordFails;
    // True for a record failure during collection; in the other cases the level goes too, even
    // where the input still holds one, as for stopped and reconnecting.
    bool LevelShown;
    std::string Notice;
  };
  // The notice must repeat this text unchanged. When the sensor is silent as well, the sensor's
  // message comes first and this one follows on a new line.
  const std::string problem = "記録できません: /data/Record/RT_20250805.RCD: No space left on device";
  const Case cases[] = {
      {"stopped", CollectionState::Stopped, true, false, false, "データ収集は停止しています"},
      {"reconnecting", CollectionState::Reconnecting, true, false, false,
       "センサーとの接続が切れています（再接続を待っています）"},
      {"silent", CollectionState::SensorSilent, false, false, false, "センサーから測定値が届いていません"},
      {"collecting without the WBGT", CollectionState::Collecting, false, false, false,
       "暑さ指数 WBGT(外) が測定できていません"},
      {"recording fails", CollectionState::Collecting, true, true, true, problem},
      {"silent and recording fails", CollectionState::SensorSilent, false, true, false,
       "センサーから測定値が届いていません\n" + problem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The live record keeps its valid numbers in each case, so the empty texts below prove that
    // the values were withheld, not that there were none to show.
    SignboardInput in = Collecting(HeatLevel::Danger, 31.2f);
    in.Collection = c.Collection;
    // The helper always sets a level, so a case without one has to clear it.
    if (!c.Level) in.Level.reset();
    if (c.RecordFails) in.RecordProblem = problem;
    const SignboardContent content = MakeSignboardContent(in);
    EXPECT_FALSE(content.ValuesShown);
    EXPECT_EQ(content.Notice, c.Notice);
    EXPECT_EQ(content.Wbgt, "");
    EXPECT_EQ(content.AirTemp, "");
    EXPECT_EQ(content.Humidity, "");
    EXPECT_EQ(content.TrendArrow, "");
    if (c.LevelShown) {
      // The level is measured now: its name and colour stay, the numbers give way to the words.
      EXPECT_EQ(content.LevelName, "危険");
      EXPECT_EQ(content.Background, HeatLevelBackground(HeatLevel::Danger));
    } else {
      EXPECT_EQ(content.LevelName, "");
      EXPECT_EQ(content.Background, SignboardNeutralBackground());
      EXPECT_EQ(content.Foreground, SignboardNeutralText());
    }
    // The counts of the day are not live values: they stay.
    EXPECT_EQ(content.Today, "本日 3:10 / 4:00");
  }
}

TEST(SignboardContentTest, EveryTextColourOfTheBoardReadsOnItsBackground) {
  struct Pair {
    const char* Name;
    Rgb Text, Background;
  };
  // These three pairs do not depend on a level; the loop below adds one pair for each of the five
  // levels.
  std::vector<Pair> pairs = {{"no level", SignboardNeutralText(), SignboardNeutralBackground()},
                             {"alarm band", SignboardAlarmText(), SignboardAlarmBackground()},
                             {"acknowledge button", SignboardButtonText(), SignboardButtonBackground()}};
  for (HeatLevel level : {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                          HeatLevel::AlmostSafe}) {
    // The same WBGT serves all five levels, since the colours follow the level given and not the
    // number.
    const SignboardContent c = MakeSignboardContent(Collecting(level, 25));
    pairs.push_back({"level", c.Foreground, c.Background});
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.Name);
    EXPECT_GE(ContrastRatio(p.Text, p.Background), kMinimumTextContrast);
  }
}

TEST(SignboardContentTest, CollectionStateFromTheCoresWords) {
  EXPECT_EQ(CollectionStateOf("collecting"), CollectionState::Collecting);
  EXPECT_EQ(CollectionStateOf("sensor silent"), CollectionState::SensorSilent);
  EXPECT_EQ(CollectionStateOf("reconnecting"), CollectionState::Reconnecting);
  EXPECT_EQ(CollectionStateOf("stopped"), CollectionState::Stopped);
  // An unknown word falls back to Stopped, the state that shows no values, so a word nobody mapped
  // cannot make old readings look current.
  EXPECT_EQ(CollectionStateOf("anything else"), CollectionState::Stopped);
}

TEST(SignboardContentTest, WeekdaysAcrossAWeek) {
  const char* const expected[] = {"2025/08/03 (日)", "2025/08/04 (月)", "2025/08/05 (火)", "2025/08/06 (水)",
                                  "2025/08/07 (木)", "2025/08/08 (金)", "2025/08/09 (土)"};
  // Runs from Sunday 3 August to Saturday 9 August; i = 2 gives the 5th, a Tuesday. At 23:59 a
  // weekday rounded to the nearest day would already be the next one and fail.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(DateWithWeekday(EncodeDateTime({2025, 8, 3 + i, 23, 59, 0, 0})), expected[i]);
}

}  // namespace
}  // namespace orb
