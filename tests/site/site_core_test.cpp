// The site office's logic with a clock the test sets and messages made by the station's own
// payload code: what each row of the table says, its order, the alert lines (once per crossing),
// the archive, and the names that are refused.
#include "site/site_core.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/clock.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "publish/payloads.h"
#include "publish/station_names.h"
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

// stored: the broker's retained copy, sent as the office subscribes (not news).
IncomingMessage Status(const std::string& station, const std::string& link, const std::string* recordError = nullptr,
                       bool stored = false) {
  return {"orb/" + station + "/status", OnlinePayload(link, Jul1(10, 0), 540, recordError), stored};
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
    if (!core_) core_ = std::make_unique<SiteCore>(folder.Path(), "orb", HeatStressSettings{}, clock, registry);
    return *core_;
  }
  SiteRegistry registry;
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

IncomingMessage JournalOf(const std::string& station, DayCount time, std::string_view kind, std::string text,
                          std::string value = {}, std::string person = {}, int occurrence = 1) {
  JournalEvent e;
  e.Time = time;
  e.Kind = std::string(kind);
  e.Text = std::move(text);
  e.Value = std::move(value);
  e.Source = std::string(journal_source::kMainWindow);
  e.Person = std::move(person);
  return {"orb/" + station + "/journal", JournalPayload(e, JournalLine(e), occurrence, 540), false};
}

TEST_F(SiteCoreTest, AStationsAlarmsAndNotesAreAlertLinesOnceWithTheStationAndItsTime) {
  const IncomingMessage alarm =
      JournalOf("st1", Jul1(9, 58, 12), journal_kind::kAlarmDanger, "暑さ指数が「危険」になりました", "31.2");
  const IncomingMessage note =
      JournalOf("st2", Jul1(9, 40), journal_kind::kNote, "休憩と水分補給を指示", {}, "山田");
  Core().Take({alarm, JournalOf("st1", Jul1(9, 58, 30), journal_kind::kAlarmAcknowledged, "確認: 危険"),
               JournalOf("st1", Jul1(9, 59), journal_kind::kLevel, "暑さ指数のレベル: 危険", "31.2"), note,
               JournalOf("st2", Jul1(10, 0, 1), journal_kind::kAlarmHour, "厳重警戒以上が1時間続きました", "60")});
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"09:58:12 st1 [観測点の警報] 暑さ指数が「危険」になりました (31.2)",
                                                    "09:40:00 st2 [メモ] 休憩と水分補給を指示 (山田)",
                                                    "10:00:01 st2 [観測点の警報] 厳重警戒以上が1時間続きました (60)"}));
  // Delivered again (QoS 1), also after the office restarted: no line, and the archive keeps one copy.
  Core().Take({alarm, note});
  EXPECT_TRUE(AlertTexts().empty());
  Restart();
  Core().Take({alarm});
  EXPECT_TRUE(AlertTexts().empty());
  const JournalContents st1 = ReadJournal(folder.Path() / "Site" / "st1" / "EV_20260701.CSV");
  ASSERT_EQ(st1.Events.size(), 3u);
  EXPECT_EQ(st1.Events[0].Kind, journal_kind::kAlarmDanger);
  // A message that is not a station's journal line is logged, and nothing is written of it.
  Core().Take({{"orb/st3/journal", R"({"time":"2026-07-01T10:00:00+09:00","day":"2026-07-01","line":"x"})", false}});
  const std::vector<std::string> log = Core().TakeLog();
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find("journal"), std::string::npos) << log[0];
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Site" / "st3" / "EV_20260701.CSV"));
  EXPECT_TRUE(AlertTexts().empty());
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


// A live message as anyone on the broker could write it: the values, the level word and the
// index WBGT all chosen by the sender.
IncomingMessage RawLive(const std::string& station, const std::string& wbgtOutdoor, const std::string& wbgtIndoor,
                        const std::string& level, const std::string& index, const std::string& indexWbgt,
                        const std::string& time = "2026-07-01T10:00:30+09:00") {
  return {"orb/" + station + "/live",
          "{\"time\":\"" + time + "\",\"air_temp_c\":27.0,\"humidity_pct\":55.5,\"globe_temp_c\":31.0,\"wbgt_outdoor_c\":" +
              wbgtOutdoor + ",\"wbgt_indoor_c\":" + wbgtIndoor +
              ",\"abs_humidity_g_kg\":12.5,\"dew_point_c\":17.5,\"level\":\"" + level + "\",\"index\":\"" + index +
              "\",\"index_wbgt_c\":" + indexWbgt + "}",
          false};
}

std::size_t LinesWith(const std::vector<std::string>& log, const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The office shows what the values say, by its own reckoning: a sender's level word and index
// WBGT are never shown, and a value no sensor can give is missing.
TEST_F(SiteCoreTest, HostileLiveValuesAreCheckedAndTheLevelIsComputedFromThem) {
  struct Case {
    const char* Station;
    const char* Outdoor;
    const char* Indoor;
    const char* Level;
    const char* Index;
    const char* IndexWbgt;
    const char* Wbgt;   // shown
    const char* Shown;  // level shown
    bool Danger;        // an alert line
  };
  const Case cases[] = {
      {"h1", "24.6", "23.6", "danger", "outdoor", "-999999", "24.6 ℃ (外)", "注意", false},
      {"h2", "35.5", "34.5", "almost_safe", "outdoor", "1e30", "35.5 ℃ (外)", "危険", true},
      {"h3", "-999999", "20.0", "danger", "outdoor", "31.5", "---", "---", false},
      {"h4", "1e30", "1e30", "danger", "outdoor", "1e30", "---", "---", false},
      {"h5", "null", "null", "danger", "outdoor", "40", "---", "---", false},
      {"h6", "20.0", "31.5", "almost_safe", "indoor", "20.0", "31.5 ℃ (内)", "危険", true},
      {"h7", "\"nan\"", "\"inf\"", "danger", "outdoor", "\"31\"", "---", "---", false},
      {"h8", "28.0", "27.0", "no_such_level", "outdoor", "28.0", "28.0 ℃ (外)", "厳重警戒", false},
  };
  std::vector<IncomingMessage> messages;
  for (const Case& c : cases) messages.push_back(RawLive(c.Station, c.Outdoor, c.Indoor, c.Level, c.Index, c.IndexWbgt));
  Core().Take(messages);
  Core().Take(messages);  // twice: the disagreement is said once
  const std::vector<std::string> alerts = AlertTexts();
  const std::vector<std::string> log = Core().TakeLog();
  for (const Case& c : cases) {
    const StationView& row = RowOf(c.Station);
    EXPECT_EQ(row.WbgtText, c.Wbgt) << c.Station;
    EXPECT_EQ(row.LevelText, c.Shown) << c.Station;
    EXPECT_EQ(LinesWith(alerts, std::string(" ") + c.Station + " 危険"), c.Danger ? 1u : 0u)
        << c.Station << ::testing::PrintToString(alerts);
    EXPECT_LE(LinesWith(log, "観測点 " + std::string(c.Station) + " の live の level"), 1u) << c.Station;
  }
  EXPECT_EQ(LinesWith(log, "観測点 h1 の live の level (danger)"), 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(LinesWith(log, "観測点 h2 の live の level (almost_safe)"), 1u) << ::testing::PrintToString(log);
  EXPECT_EQ(RowOf("h2").AirText, "27.0 ℃");
}

// A station's alert message says "danger" in a flag; the office goes by the WBGT it carries.
TEST_F(SiteCoreTest, AnAlertMessageIsJudgedByItsWbgtNotByItsFlag) {
  const auto alert = [](const std::string& station, const std::string& wbgt) {
    return IncomingMessage{"orb/" + station + "/alert",
                           "{\"time\":\"2026-07-01T10:00:20+09:00\",\"level\":\"danger\",\"index\":\"outdoor\","
                           "\"index_wbgt_c\":" + wbgt + ",\"danger\":true}",
                           false};
  };
  Core().Take({alert("a1", "22.0"), alert("a2", "1e30"), alert("a3", "null"), alert("a4", "31.2")});
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"10:00:20 a4 危険になりました (WBGT(外) 31.2 ℃)"}));
}

// Names that look like another station's or hide what they are, refused with their reason; names
// of people's own scripts (Japanese, a katakana that resembles a slash) are taken.
TEST_F(SiteCoreTest, NamesThatCanPassForAnotherStationAreRefusedWithTheirReason) {
  struct Case {
    std::string Name;
    const char* Reason;
  };
  const std::vector<Case> refused = {
      {"real\u200B1", "U+200B"},             // zero-width space
      {"\uFEFFreal1", "U+FEFF"},             // byte-order mark
      {"\u202Ereal1", "U+202E"},             // right-to-left override
      {"real1\u00A0", "U+00A0"},             // non-breaking space at the end
      {"\u3000real1", "U+3000"},             // ideographic (full-width) space
      {"cafe\u0301", "NFC"},                 // a second spelling of "café"
      {"real\u22151", "\"/\" に見える"},      // division slash
      {"real\u29F81", "\"/\" に見える"},      // big solidus
      {"real\uFF0F1", "\"/\" に見える"},      // full-width solidus
      {"Real1", "\"real1\" と大文字"},        // case only
      {"\uFF52\uFF45\uFF41\uFF4C\uFF11", "\"real1\" と大文字"},  // full-width letters
      {"real1 ", "blank"},
  };
  Core().Take({Live("real1", 25.0, Jul1(10, 0, 30))});
  std::vector<IncomingMessage> messages;
  for (const Case& c : refused) {
    messages.push_back(Live(c.Name, 31.5, Jul1(10, 0, 30)));
    messages.push_back(MinuteOf(c.Name, Jul1(10, 0), 31.5));
  }
  const std::vector<std::string> fine = {"第2 ホール", "ノース棟", "caf\u00E9", "st-07"};
  for (const std::string& name : fine) messages.push_back(Live(name, 25.0, Jul1(10, 0, 30)));
  Core().Take(messages);
  Core().Take(messages);
  const std::vector<std::string> log = Core().TakeLog();
  for (const Case& c : refused) {
    EXPECT_EQ(LinesWith(log, "\"" + PrintableStationName(c.Name) + "\""), 1u) << c.Name << ::testing::PrintToString(log);
    EXPECT_EQ(LinesWith(log, c.Reason), static_cast<std::size_t>(std::count_if(
                                            refused.begin(), refused.end(),
                                            [&](const Case& o) { return std::string(o.Reason) == c.Reason; })))
        << c.Name << ::testing::PrintToString(log);
  }
  std::vector<std::string> expected = {"real1", "第2 ホール", "ノース棟", "caf\u00E9", "st-07"};
  std::vector<std::string> names = Names();
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(AlertTexts().empty()) << "no refused name raised an alert";
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Site")) << "no refused name reached the archive";
}

// A live message far from our clock is not shown as current, and its age is the one it carries;
// a minute for a day that cannot be the station's makes no file.
TEST_F(SiteCoreTest, TimesFarFromTheOfficeClockAreNotCurrentAndMinutesOutsideTheDaysTakenAreRefused) {
  struct LiveCase {
    const char* Station;
    const char* Time;
    bool Current;
    const char* Age;
  };
  const LiveCase lives[] = {
      {"t2001", "2001-01-01T00:00:00+09:00", false, "9312日前"},
      {"t9999", "9999-12-31T23:59:59+09:00", false, "日先"},
      {"t6min", "2026-07-01T09:54:30+09:00", false, "6分前"},
      {"t4min", "2026-07-01T10:04:30+09:00", true, "0秒前"},
      {"tnow", "2026-07-01T10:00:29+09:00", true, "0秒前"},
  };
  for (const LiveCase& c : lives) Core().Take({RawLive(c.Station, "31.5", "30.5", "danger", "outdoor", "31.5", c.Time)});
  for (const LiveCase& c : lives) {
    const StationView& row = RowOf(c.Station);
    EXPECT_EQ(row.Current, c.Current) << c.Station;
    EXPECT_NE(row.AgeText.find(c.Age), std::string::npos) << c.Station << " " << row.AgeText;
    if (!c.Current) {
      EXPECT_EQ(row.LevelText, "データなし") << c.Station;
    }
  }
  const std::vector<std::string> alerts = AlertTexts();
  EXPECT_EQ(alerts.size(), 2u) << "only the current ones are news: " << ::testing::PrintToString(alerts);

  struct MinuteCase {
    const char* Time;
    const char* File;
    bool Kept;
  };
  const MinuteCase minutes[] = {
      {"0001-01-01T00:00:00+09:00", "RT_00010101.RCD", false}, {"2001-01-01T00:00:00+09:00", "RT_20010101.RCD", false},
      {"9999-12-31T23:59:00+09:00", "RT_99991231.RCD", false}, {"2026-07-03T00:00:00+09:00", "RT_20260703.RCD", false},
      {"2025-05-26T12:00:00+09:00", "RT_20250526.RCD", false}, {"2025-05-27T12:00:00+09:00", "RT_20250527.RCD", true},
      {"2026-07-02T23:59:00+09:00", "RT_20260702.RCD", true},  {"2026-07-01T10:00:00+09:00", "RT_20260701.RCD", true},
  };
  for (const MinuteCase& c : minutes) {
    IncomingMessage m = MinuteOf("st1", Jul1(10, 0), 25.0);
    const std::string from = "2026-07-01T10:00:00+09:00";
    m.Payload.replace(m.Payload.find(from), from.size(), c.Time);
    Core().Take({m, m});
  }
  const std::vector<std::string> log = Core().TakeLog();
  for (const MinuteCase& c : minutes) {
    EXPECT_EQ(std::filesystem::exists(folder.Path() / "Site" / "st1" / c.File), c.Kept) << c.Time;
  }
  EXPECT_EQ(LinesWith(log, "観測点 st1 の minute ("), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(LinesWith(log, "この PC の時計と"), 3u) << ::testing::PrintToString(log);
}

// The broker's stored status of a station not heard live since the office started is old news.
TEST_F(SiteCoreTest, AStoredStatusOfAStationNotHeardLiveIsShownAsOldWithItsAge) {
  Core().Take({Status("st1", "collecting", nullptr, true)});
  EXPECT_EQ(RowOf("st1").LinkText, "収集中 (30秒前の情報)");
  EXPECT_EQ(RowOf("st1").LevelText, "データなし");
  Core().Take({Live("st1", 25.0, Jul1(10, 0, 30))});
  EXPECT_EQ(RowOf("st1").LinkText, "収集中");
}

// Ten thousand fake names cannot take a registered station's place, and one registered station
// is shown and archived whatever came before it; each name turned away is said once, and the log
// stays bounded.
TEST_F(SiteCoreTest, ARegisteredStationIsShownAndArchivedAfterAFloodOfFakeNames) {
  registry.Registered = {"real1"};
  registry.AcceptUnregistered = false;
  std::vector<IncomingMessage> flood;
  for (int i = 0; i < 12000; ++i) {
    const std::string name = "fake" + std::to_string(i);
    flood.push_back(Live(name, 31.5, Jul1(10, 0, 30)));
    flood.push_back(MinuteOf(name, Jul1(10, 0), 31.5));
  }
  Core().Take(flood);
  Core().Take({Live("real1", 25.0, Jul1(10, 0, 30)), MinuteOf("real1", Jul1(10, 0), 25.0)});
  EXPECT_TRUE(RowOf("real1").Current);
  EXPECT_TRUE(RowOf("real1").Registered);
  EXPECT_LE(Core().StationCount(), 1 + SiteCore::kMaxUnregistered);
  const std::filesystem::path day = folder.Path() / "Site" / "real1" / "RT_20260701.RCD";
  EXPECT_EQ(ReadDayFile(day).Minutes.size(), 1u);
  std::size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "Site")) folders += entry.is_directory();
  EXPECT_EQ(folders, 1u) << "unregistered stations are not archived on a site that does not accept them";
  const std::vector<std::string> log = Core().TakeLog();
  EXPECT_EQ(LinesWith(log, "\"fake0\""), 1u);
  EXPECT_LE(log.size(), SiteCore::kMaxRefusedNames + 2);
  EXPECT_EQ(LinesWith(log, "受け付けない観測点がほかにもあります"), 1u);
  EXPECT_TRUE(AlertTexts().empty()) << "stations not on the site's list raise no alarm of the site's";
  for (const StationView& v : Core().Rows()) {
    if (v.Station != "real1") {
      EXPECT_FALSE(v.Registered) << v.Station;
      EXPECT_FALSE(v.Archived) << v.Station;
    }
  }
}

// On an open site every station is taken, but the unregistered ones are capped: a flood makes
// room by dropping the station heard least recently, so a station that keeps sending stays and a
// new one after the flood is shown and archived; after a restart the flood's folders fill no
// more than the cap, and a registered station has its row before it is heard.
TEST_F(SiteCoreTest, UnregisteredStationsAreCappedTheLeastRecentlyHeardMakingRoom) {
  Core().Take({Live("steady", 25.0, Jul1(10, 0, 30))});
  for (int round = 0; round < 3; ++round) {
    Seconds(1);
    std::vector<IncomingMessage> flood;
    for (int i = 0; i < 400; ++i) {
      const std::string name = "fake" + std::to_string(round * 400 + i);
      flood.push_back(MinuteOf(name, Jul1(10, 0), 31.5));
    }
    flood.push_back(Live("steady", 25.0, clock.Now()));
    Core().Take(flood);
  }
  EXPECT_EQ(Core().StationCount(), SiteCore::kMaxUnregistered);
  EXPECT_TRUE(RowOf("steady").Current) << "heard every second, never the one to make room";
  Seconds(1);
  Core().Take({Live("late", 25.0, clock.Now()), MinuteOf("late", Jul1(10, 0), 25.0)});
  EXPECT_TRUE(RowOf("late").Current);
  EXPECT_EQ(ReadDayFile(folder.Path() / "Site" / "late" / "RT_20260701.RCD").Minutes.size(), 1u);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "fake0"), 0) << "the first heard went first";
  EXPECT_EQ(std::count(names.begin(), names.end(), "fake1199"), 1);
  const std::vector<std::string> log = Core().TakeLog();
  EXPECT_EQ(LinesWith(log, "\"fake0\""), 1u);
  EXPECT_EQ(LinesWith(log, "最も長く受信のない"), 202u);

  registry.Registered = {"real1"};
  registry.AcceptUnregistered = true;
  Restart();
  EXPECT_EQ(Core().StationCount(), 1 + SiteCore::kMaxUnregistered);
  EXPECT_TRUE(RowOf("real1").Registered);
  EXPECT_EQ(RowOf("real1").AgeText, "受信なし");
  Core().Take({Live("newcomer", 25.0, clock.Now())});
  EXPECT_TRUE(RowOf("newcomer").Current);
  EXPECT_EQ(Core().StationCount(), 1 + SiteCore::kMaxUnregistered);
}

// The window's two actions, and Site.ini keeping them.
TEST_F(SiteCoreTest, AStationIsRegisteredOrIgnoredWithOneActionAndSiteIniKeepsIt) {
  Core().Take({Live("st1", 25.0, Jul1(10, 0, 30)), Live("st2", 25.0, Jul1(10, 0, 30))});
  EXPECT_FALSE(RowOf("st1").Listed);
  Core().Register("st1");
  Core().Ignore("st2");
  EXPECT_TRUE(RowOf("st1").Listed);
  Core().Take({Live("st2", 25.0, Jul1(10, 0, 31)), MinuteOf("st2", Jul1(10, 0), 25.0)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"st1"}));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Site" / "st2"));
  const std::filesystem::path ini = folder.Path() / "Site.ini";
  SaveSiteRegistry(ini, Core().Registry());
  const SiteRegistry back = LoadSiteRegistry(ini);
  EXPECT_EQ(back.Registered, (std::vector<std::string>{"st1"}));
  EXPECT_EQ(back.Ignored, (std::vector<std::string>{"st2"}));
  EXPECT_TRUE(back.AcceptUnregistered) << "the first registration keeps archiving the others, as before";
  // A shorter list written over a longer one ends where it ends.
  SaveSiteRegistry(ini, SiteRegistry{{"a", "b", "c"}, {}, false});
  SaveSiteRegistry(ini, SiteRegistry{{"a"}, {}, false});
  EXPECT_EQ(LoadSiteRegistry(ini).Registered, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(LoadSiteRegistry(ini).AcceptUnregistered);
  // Without the switch: open while nothing is listed, closed once something is.
  folder.Write("plain.ini", "[Stations]\r\nStation1=x\r\n");
  EXPECT_FALSE(LoadSiteRegistry(folder.Path() / "plain.ini").AcceptUnregistered);
  folder.Write("open.ini", "[Broker]\r\nHost=b\r\n");
  EXPECT_TRUE(LoadSiteRegistry(folder.Path() / "open.ini").AcceptUnregistered);
}

}  // namespace
}  // namespace orb
