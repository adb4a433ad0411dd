// The site office's logic with a clock the test sets and messages made by the station's own
// payload code: what each row of the table says, its order, the alert lines (once per crossing),
// the archive, and the names that are refused.
#include "site/site_core.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/clock.h"
#include "monitor/day_file.h"
#include "publish/payloads.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

DayCount Jul1(int hour, int minute, int second = 0) { return EncodeDateTime({2026, 7, 1, hour, minute, second, 0}); }

MeasurementRecord Values(double wbgt, double air = 27.0) {
  MeasurementRecord r;
  r.Measuring = 1;
  r.AirTemp = static_cast<float>(air);
  r.Humidity = 55.5f;
  r.GlobeTemp = static_cast<float>(air + 4);
  r.WbgtOutdoor = static_cast<float>(wbgt);
  r.WbgtIndoor = static_cast<float>(wbgt - 1);
  r.AbsHumidity = 12.5f;
  r.DewPoint = 17.5f;
  return r;
}

IncomingMessage Live(const std::string& station, double wbgt, DayCount time, bool retained = false) {
  return {"orb/" + station + "/live", *LivePayload(Values(wbgt), HeatStressSettings{}, time, 540), retained};
}

IncomingMessage Status(const std::string& station, const std::string& link, const std::string* recordError = nullptr) {
  return {"orb/" + station + "/status", OnlinePayload(link, Jul1(10, 0), 540, recordError), true};
}

IncomingMessage Offline(const std::string& station) { return {"orb/" + station + "/status", OfflinePayload(), false}; }

IncomingMessage MinuteOf(const std::string& station, DayCount minute, double wbgt, double air = 27.0) {
  const MeasurementRecord v = Values(wbgt, air);
  return {"orb/" + station + "/minute", MinutePayload(minute, 540, false, 60, v, v, v), false};
}

IncomingMessage AlertOf(const std::string& station, DayCount time, double wbgt) {
  ExposureCounter none;
  return {"orb/" + station + "/alert",
          AlertPayload(time, 540, LevelOf(wbgt, HeatStressSettings{}), wbgt, HeatStressSettings{}, none), false};
}

class SiteCoreTest : public ::testing::Test {
 protected:
  SiteCore& Core() {
    if (!core_) core_ = std::make_unique<SiteCore>(folder.Path(), "orb", HeatStressSettings{}, clock);
    return *core_;
  }
  void Restart() { core_.reset(); }
  void Seconds(double s) { clock.AdvanceSeconds(s); }
  const StationView& RowOf(const std::string& station) {
    rows_ = Core().Rows();
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const StationView& v) { return v.Station == station; });
    if (it == rows_.end()) throw std::runtime_error("no row " + station);
    return *it;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const StationView& v : Core().Rows()) out.push_back(v.Station);
    return out;
  }
  std::vector<std::string> AlertTexts() {
    std::vector<std::string> out;
    for (const SiteAlertLine& a : Core().TakeNewAlerts())
      out.push_back(FormatDateTime("hh:nn:ss", a.Time) + " " + a.Station + " " + a.What);
    return out;
  }

  test::TempFolder folder;
  TestClock clock{Jul1(10, 0, 30)};

 private:
  std::unique_ptr<SiteCore> core_;
  std::vector<StationView> rows_;
};

TEST(StationOrderTest, NamesSortByTheirDigitsAsNumbersAndWithoutRegardToCase) {
  const std::vector<std::string> sorted = {"A", "b", "st1", "st2", "St3", "st10", "st10a", "st010b", "x", "東"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(StationNameBefore(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    }
  }
}

TEST_F(SiteCoreTest, RowsSortByLevelDangerFirstThenByNameAndRowsWithoutCurrentValuesLast) {
  Core().Take({Live("st10", 22.0, Jul1(10, 0, 29)), Live("st2", 22.5, Jul1(10, 0, 29)),
               Live("north", 31.5, Jul1(10, 0, 29)), Live("East", 29.0, Jul1(10, 0, 29)),
               Live("south", 26.0, Jul1(10, 0, 29)), Live("calm", 18.0, Jul1(10, 0, 29)),
               Live("old", 33.0, Jul1(9, 50), true), Live("Alpha", 32.0, Jul1(10, 0, 29))});
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "north", "East", "south", "st2", "st10", "calm", "old"}));
  // Eleven seconds on, a station still sending stays in its place; the others fall to the end.
  Seconds(11);
  Core().Take({Live("st10", 31.0, Jul1(10, 0, 41))});
  EXPECT_EQ(Names(), (std::vector<std::string>{"st10", "Alpha", "calm", "East", "north", "old", "south", "st2"}));
}

TEST_F(SiteCoreTest, ARowShowsTheValuesWhileCurrentAndDataNashiGreyedOnceTheyAreOlderThanTenSeconds) {
  Core().Take({Live("st1", 28.4, Jul1(10, 0, 30)), Status("st1", "collecting")});
  const StationView& now = RowOf("st1");
  EXPECT_TRUE(now.Current);
  EXPECT_EQ(now.Level, HeatLevel::SevereWarning);
  EXPECT_EQ(now.LevelText, "厳重警戒");
  EXPECT_EQ(now.WbgtText, "28.4 ℃ (外)");
  EXPECT_EQ(now.AirText, "27.0 ℃");
  EXPECT_EQ(now.HumidityText, "55.5 %");
  EXPECT_EQ(now.LinkText, "収集中");
  EXPECT_EQ(now.AgeText, "0秒前");
  Seconds(10);
  EXPECT_TRUE(RowOf("st1").Current);
  EXPECT_EQ(RowOf("st1").AgeText, "10秒前");
  Seconds(1);
  const StationView& stale = RowOf("st1");
  EXPECT_FALSE(stale.Current);
  EXPECT_FALSE(stale.Level);
  for (const std::string* text : {&stale.LevelText, &stale.WbgtText, &stale.AirText, &stale.HumidityText})
    EXPECT_EQ(*text, "データなし");
  EXPECT_EQ(stale.AgeText, "11秒前");
  Seconds(3600);
  EXPECT_EQ(RowOf("st1").AgeText, "1時間前");
}

TEST_F(SiteCoreTest, TheBrokersStoredCopyIsNeverShownAsCurrent) {
  // What the broker kept from a station that went away five minutes ago.
  Core().Take({Live("gone", 29.0, Jul1(9, 55, 30), true)});
  EXPECT_FALSE(RowOf("gone").Current);
  EXPECT_EQ(RowOf("gone").LevelText, "データなし");
  EXPECT_EQ(RowOf("gone").AgeText, "5分前");
}

TEST_F(SiteCoreTest, TheLinkStateIsSaidInJapaneseAndAnOfflineStationShowsOffline) {
  struct Case {
    const char* Link;
    const char* Shown;
  };
  for (const Case& c : {Case{"collecting", "収集中"}, Case{"reconnecting", "再接続待ち"},
                        Case{"sensor silent", "センサー応答なし"}, Case{"stopped", "停止"}}) {
    Core().Take({Status("st1", c.Link)});
    EXPECT_EQ(RowOf("st1").LinkText, c.Shown);
  }
  const std::string problem = "記録できません: /r/RT_20260701.RCD: No space left on device";
  Core().Take({Status("st1", "collecting", &problem)});
  EXPECT_EQ(RowOf("st1").LinkText, "収集中・記録できません");
  EXPECT_NE(RowOf("st1").Detail.find("No space left"), std::string::npos);
  // Offline: the values just received are not current any more.
  Core().Take({Live("st1", 25.0, Jul1(10, 0, 30)), Offline("st1")});
  EXPECT_EQ(RowOf("st1").LinkText, "オフライン");
  EXPECT_FALSE(RowOf("st1").Current);
  EXPECT_EQ(RowOf("st1").LevelText, "データなし");
  // Back: a live message after the offline one is current again.
  Seconds(2);
  Core().Take({Status("st1", "collecting"), Live("st1", 25.0, Jul1(10, 0, 32))});
  EXPECT_TRUE(RowOf("st1").Current);
  EXPECT_EQ(RowOf("st1").LinkText, "収集中");
}

TEST_F(SiteCoreTest, TodaysExposureComesFromTheMinuteRowsAndEachLimitGivesOneLine) {
  clock.Set(Jul1(14, 0, 30));
  // An hour and a minute of hot minutes from 9:00, one of them delivered twice.
  std::vector<IncomingMessage> minutes;
  for (int m = 0; m < 61; ++m) minutes.push_back(MinuteOf("st1", Jul1(9, 0) + m / 1440.0, 28.5));
  minutes.push_back(minutes[30]);
  Core().Take(minutes);
  EXPECT_EQ(RowOf("st1").ExposureText, "連続 1:01 / 本日 1:01");
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"09:59:00 st1 WBGT28/気温31以上が連続1時間に達しました (連続 1:00)"}));
  // The run goes on: no second line. A cool minute ends it; a new hour on end is a new crossing.
  Core().Take({MinuteOf("st1", Jul1(10, 1), 29.0), MinuteOf("st1", Jul1(10, 2), 20.0)});
  EXPECT_TRUE(AlertTexts().empty());
  std::vector<IncomingMessage> more;
  for (int m = 0; m < 180; ++m) more.push_back(MinuteOf("st1", Jul1(10, 3) + m / 1440.0, 24.0, 31.5));
  Core().Take(more);
  EXPECT_EQ(RowOf("st1").ExposureText, "連続 3:00 / 本日 4:02");
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"11:02:00 st1 WBGT28/気温31以上が連続1時間に達しました (連続 1:00)",
                                                    "13:01:00 st1 WBGT28/気温31以上が本日4時間を超えました (本日 4:01)"}));
  Core().Take({MinuteOf("st1", Jul1(13, 3), 29.0)});
  EXPECT_TRUE(AlertTexts().empty()) << "four hours once a day";
  // The rows are in the archive, as the station wrote them.
  const std::filesystem::path file = folder.Path() / "Site" / "st1" / "RT_20260701.RCD";
  EXPECT_EQ(ReadDayFile(file).Minutes.size(), 61u + 2 + 180 + 1);
}

// Minute rows of another day (a backlog replayed after midnight, a station clock a day off) are
// archived but are not today's: they add no hot minute, raise no hour-on-end line, and today's
// later rows count as if they had never come.
TEST_F(SiteCoreTest, MinutesOfAnotherDayLeaveTodaysExposureAlone) {
  struct Case {
    const char* Name;
    DayCount First;  // the first of an hour and a minute of hot rows
  };
  const Case cases[] = {
      {"yesterday", EncodeDateTime({2026, 6, 30, 22, 0, 0, 0})},
      {"tomorrow", EncodeDateTime({2026, 7, 2, 9, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    clock.Set(Jul1(14, 0, 30));
    const std::string station = std::string("st-") + c.Name;
    std::vector<IncomingMessage> other;
    for (int m = 0; m < 61; ++m) other.push_back(MinuteOf(station, c.First + m / 1440.0, 29.0));
    Core().Take(other);
    EXPECT_EQ(RowOf(station).ExposureText, "連続 0:00 / 本日 0:00");
    EXPECT_TRUE(AlertTexts().empty()) << "no line for another day's hour";

    std::vector<IncomingMessage> today;
    for (int m = 0; m < 61; ++m) today.push_back(MinuteOf(station, Jul1(12, 0) + m / 1440.0, 29.0));
    Core().Take(today);
    EXPECT_EQ(RowOf(station).ExposureText, "連続 1:01 / 本日 1:01");
    EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"12:59:00 " + station +
                                                      " WBGT28/気温31以上が連続1時間に達しました (連続 1:00)"}));
  }
}

TEST_F(SiteCoreTest, AfterARestartTodaysExposureIsRebuiltFromTheArchiveAndOldCrossingsAreNotNews) {
  clock.Set(Jul1(10, 5, 30));
  std::vector<IncomingMessage> minutes;
  for (int m = 0; m < 61; ++m) minutes.push_back(MinuteOf("st1", Jul1(9, 0) + m / 1440.0, 28.5));
  Core().Take(minutes);
  EXPECT_EQ(AlertTexts().size(), 1u);
  Restart();
  // Known from its folder before it is heard again.
  EXPECT_EQ(RowOf("st1").AgeText, "受信なし");
  EXPECT_EQ(RowOf("st1").ExposureText, "連続 1:01 / 本日 1:01");
  Core().Take({MinuteOf("st1", Jul1(10, 1), 28.6)});
  EXPECT_EQ(RowOf("st1").ExposureText, "連続 1:02 / 本日 1:02");
  EXPECT_TRUE(AlertTexts().empty());
}

TEST_F(SiteCoreTest, RisingIntoDangerGivesOneLineWhetherTheLiveValueOrTheStationsAlertSaysSoFirst) {
  Core().Take({Live("st1", 30.9, Jul1(10, 0, 30))});
  Seconds(1);
  Core().Take({Live("st1", 31.2, Jul1(10, 0, 31)), AlertOf("st1", Jul1(10, 0, 31), 31.2)});
  Seconds(1);
  Core().Take({Live("st1", 31.4, Jul1(10, 0, 32))});
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"10:00:31 st1 危険になりました (WBGT(外) 31.2 ℃)"}));
  // Out of danger and back: a new crossing.
  Seconds(1);
  Core().Take({Live("st1", 30.0, Jul1(10, 0, 33))});
  Seconds(1);
  Core().Take({AlertOf("st1", Jul1(10, 0, 34), 31.1), Live("st1", 31.1, Jul1(10, 0, 34))});
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"10:00:34 st1 危険になりました (WBGT(外) 31.1 ℃)"}));
  // The broker's stored copy of a live value neither raises nor ends danger.
  Core().Take({Live("st2", 33.0, Jul1(10, 0, 20), true)});
  EXPECT_TRUE(AlertTexts().empty());
  // A station's alert that arrives late (the office was off) has its line with its own time.
  Core().Take({AlertOf("st3", Jul1(8, 15, 7), 31.8)});
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"08:15:07 st3 危険になりました (WBGT(外) 31.8 ℃)"}));
}

TEST_F(SiteCoreTest, AStationHeardAndThenQuietForMoreThanAMinuteGetsOneLine) {
  Core().Take({Status("st1", "collecting"), Live("st1", 25.0, Jul1(10, 0, 30)), Status("st2", "collecting"),
               Live("st2", 25.0, Jul1(10, 0, 30)), Live("stored", 25.0, Jul1(9, 0), true)});
  Core().Take({Status("st2", "sensor silent")});
  Seconds(60);
  Core().Tick();
  EXPECT_TRUE(AlertTexts().empty()) << "a minute is not more than a minute";
  Core().Take({Offline("st1")});
  Seconds(1);
  Core().Tick();
  Seconds(30);
  Core().Tick();
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"10:01:31 st1 1分以上データがありません (オフライン)",
                                                    "10:01:31 st2 1分以上データがありません (センサー応答なし)"}));
  // Heard again, quiet again: a new line.
  Core().Take({Live("st1", 25.0, Jul1(10, 2, 1))});
  Seconds(61);
  Core().Tick();
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"10:03:02 st1 1分以上データがありません (データなし)"}));
}

TEST_F(SiteCoreTest, UnsafeStationNamesAreRefusedWithOneLogLineAndNothingIsWritten) {
  for (int i = 0; i < 3; ++i) {
    Core().Take({MinuteOf("..", Jul1(10, i), 25.0), Live("..", 25.0, Jul1(10, 0, 30)), MinuteOf("CON", Jul1(10, i), 25.0),
                 MinuteOf("a\\b", Jul1(10, i), 25.0),
                 // Not of this site's prefix, or not a station's topic: not looked at.
                 MinuteOf("x/y", Jul1(10, i), 25.0), {"other/st1/minute", "{}", false}, {"orb/st1/config", "{}", false}});
  }
  const std::vector<std::string> log = Core().TakeLog();
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find("\"..\" は使えません"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("\"CON\""), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("a\\x5Cb"), std::string::npos) << log[2];
  EXPECT_EQ(Core().StationCount(), 0u);
  EXPECT_TRUE(folder.Empty()) << "nothing written, not even the Site folder";
}

TEST_F(SiteCoreTest, AMessageThatCannotBeReadIsLoggedOnceAndTheStationGoesOn) {
  for (int i = 0; i < 5; ++i) Core().Take({{"orb/st1/minute", "{\"time\":\"soon\"}", false}});
  Core().Take({{"orb/st1/live", "[]", false}, Live("st1", 25.0, Jul1(10, 0, 30))});
  const std::vector<std::string> log = Core().TakeLog();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find("minute メッセージを読めません"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("live メッセージを読めません"), std::string::npos) << log[1];
  EXPECT_TRUE(RowOf("st1").Current);
}

}  // namespace
}  // namespace orb
