// The JSON the station publishes: values, levels, freshness, times, layouts.
#include "publish/payloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orb {
namespace {

using nlohmann::json;

// The tests call the payload writers, parse the text again and look members up by name, so the
// order and spacing of the JSON do not matter. Live fills the record for both live and minute
// payloads, and Noon gives most of them their time. Where a test compares size() as well, an
// additional member fails it even if every expected one is right. Thresholds and the choice
// between indoor and outdoor WBGT come from a HeatStressSettings that each test sets up for
// itself.
MeasurementRecord Live(float wbgtOutdoor, float wbgtIndoor, std::uint8_t measuring = 1) {
  MeasurementRecord r;
  r.Measuring = measuring;
  r.AirTemp = 21.5f;
  r.Humidity = 45.2f;
  r.GlobeTemp = 30.25f;
  r.WbgtOutdoor = wbgtOutdoor;
  r.WbgtIndoor = wbgtIndoor;
  r.AbsHumidity = 7.25f;
  r.DewPoint = 9.5f;
  r.CpuLoad = 12;  // not one of the seven
  return r;
}

// A function, not a constant: the calendar's own tables may not be set up before main().
DayCount Noon() { return EncodeDateTime({2026, 7, 1, 12, 34, 56, 0}); }

TEST(PayloadsTest, LiveCarriesTheSevenValuesTheLevelAndItsIndexOnlyWhileFresh) {
  struct Case {
    float Outdoor;
    float Indoor;
    bool UseIndoor;
    std::uint8_t Measuring;
    const char* Level;  // nullptr: nothing published
    double IndexWbgt;
  };
  // A reading exactly on a threshold belongs to the higher level: 31.0 is danger and 30.9 is not,
  // 21.0 is caution and 20.9 is not. The third and fourth rows have the same readings and differ
  // only in UseIndoor, which moves the level from 25.0 to 29.0.
  const Case cases[] = {
      {31.0f, 20.0f, false, 1, "danger", 31.0},
      {30.9f, 20.0f, false, 1, "severe_warning", 30.9},
      {25.0f, 29.0f, false, 1, "warning", 25.0},
      {25.0f, 29.0f, true, 1, "severe_warning", 29.0},
      {21.0f, 0.0f, false, 1, "caution", 21.0},
      {20.9f, 0.0f, false, 1, "almost_safe", 20.9},
      {35.0f, 35.0f, false, 0, nullptr, 0},  // a silent sensor's last values are not current
  };
  for (const Case& c : cases) {
    HeatStressSettings heat;
    heat.UseIndoor = c.UseIndoor;
    const std::optional<std::string> text = LivePayload(Live(c.Outdoor, c.Indoor, c.Measuring), heat, Noon(), 540);
    // No text is the expected result here, so the loop goes on before anything is parsed.
    if (c.Level == nullptr) {
      EXPECT_FALSE(text) << c.Outdoor;
      continue;
    }
    ASSERT_TRUE(text);
    const json j = json::parse(*text);
    EXPECT_EQ(j["level"], c.Level) << c.Outdoor << " " << c.Indoor;
    EXPECT_EQ(j["index"], c.UseIndoor ? "indoor" : "outdoor");
    // 30.9f widened to double is about 30.8999996, too far off for this comparison. It passes
    // because the payload holds the short text 30.9, which is read straight as a double.
    EXPECT_DOUBLE_EQ(j["index_wbgt_c"].get<double>(), c.IndexWbgt);
    EXPECT_EQ(j["time"], "2026-07-01T12:34:56+09:00");
    EXPECT_DOUBLE_EQ(j["air_temp_c"].get<double>(), 21.5);
    EXPECT_DOUBLE_EQ(j["humidity_pct"].get<double>(), 45.2) << "the float's shortest text, not 45.2000007629395";
    EXPECT_DOUBLE_EQ(j["globe_temp_c"].get<double>(), 30.25);
    // The chosen WBGT appears twice, under its own name and as the index, and both must agree.
    EXPECT_DOUBLE_EQ(j[c.UseIndoor ? "wbgt_indoor_c" : "wbgt_outdoor_c"].get<double>(), c.IndexWbgt);
    EXPECT_DOUBLE_EQ(j["abs_humidity_g_kg"].get<double>(), 7.25) << "a mixing ratio, as on screen and in the files";
    EXPECT_DOUBLE_EQ(j["dew_point_c"].get<double>(), 9.5);
    EXPECT_FALSE(j.contains("cpu_load_pct"));
    // One time, the seven quantities, and four members about the index: level, level_name, index
    // and index_wbgt_c.
    EXPECT_EQ(j.size(), 1u + 7 + 4);
  }
}

TEST(PayloadsTest, AValueWithoutAMeasurementIsNullAndSoIsTheLevelWithoutItsWbgt) {
  MeasurementRecord live = Live(29.0f, 27.0f);
  live.SetMissing(&MeasurementRecord::AirTemp, true);
  // The default settings take the level from the outdoor WBGT, so this removes its basis while the
  // indoor value stays.
  live.SetMissing(&MeasurementRecord::WbgtOutdoor, true);
  HeatStressSettings heat;
  const json outdoor = json::parse(*LivePayload(live, heat, Noon(), 540));
  EXPECT_TRUE(outdoor["air_temp_c"].is_null());
  EXPECT_TRUE(outdoor["wbgt_outdoor_c"].is_null());
  EXPECT_TRUE(outdoor["index_wbgt_c"].is_null());
  EXPECT_TRUE(outdoor["level"].is_null()) << "no level without the WBGT it is taken from";
  EXPECT_TRUE(outdoor["level_name"].is_null());
  EXPECT_DOUBLE_EQ(outdoor["humidity_pct"].get<double>(), 45.2);
  // The same record with the other choice has a level again: indoors 27.0 is a warning, and the
  // missing outdoor value does not matter.
  heat.UseIndoor = true;
  const json indoor = json::parse(*LivePayload(live, heat, Noon(), 540));
  EXPECT_EQ(indoor["level"], "warning");
  EXPECT_DOUBLE_EQ(indoor["index_wbgt_c"].get<double>(), 27.0);

  MeasurementRecord avg = Live(24.75f, 23.5f);
  avg.SetMissing(&MeasurementRecord::Humidity, true);
  avg.SetMissing(&MeasurementRecord::DaOutput, true);
  // The long layout is needed because da_output is not among the seven quantities of the short
  // one, and looking up an absent key in a const json object is undefined.
  const json minute = json::parse(MinutePayload(Noon(), 540, true, 60, avg, avg, avg));
  for (const char* part : {"avg", "max", "min"}) {
    EXPECT_TRUE(minute["humidity_pct"][part].is_null()) << part;
    EXPECT_TRUE(minute["da_output"][part].is_null()) << part;
    EXPECT_DOUBLE_EQ(minute["air_temp_c"][part].get<double>(), 21.5) << part;
  }
}

TEST(PayloadsTest, LevelsFollowTheSitesThresholds) {
  HeatStressSettings heat;
  heat.Thresholds[0] = 33;  // a site with its own danger threshold
  // 32.0 would be danger with the default threshold of 31; with 33 it falls into the level below.
  const json j = json::parse(*LivePayload(Live(32.0f, 0), heat, Noon(), 0));
  EXPECT_EQ(j["level"], "severe_warning");
  EXPECT_EQ(j["level_name"], "厳重警戒");
}

TEST(PayloadsTest, MinuteRowsCarryAverageMaximumAndMinimumOfTheirLayout) {
  // The outdoor values are 24.5, 24.75 and 25.0, all different, so swapped parts are noticed. They
  // are also exact in binary.
  MeasurementRecord avg = Live(24.75f, 23.5f), max = Live(25.0f, 24.0f), min = Live(24.5f, 23.0f);
  avg.AdRate = 120;
  max.SupplyVoltage = 5.125f;
  // Seven seconds past the minute, so that the seconds have to be dropped from the time: 10:00:07
  // becomes 10:00:00.
  const DayCount written = EncodeDateTime({2026, 7, 1, 10, 0, 7, 0});
  const json shortRow = json::parse(MinutePayload(written, 540, false, 60, avg, max, min));
  EXPECT_EQ(shortRow["time"], "2026-07-01T10:00:00+09:00") << "the minute the day file labels the row with";
  EXPECT_EQ(shortRow["layout"], "short");
  EXPECT_EQ(shortRow["samples"], 60);
  EXPECT_EQ(shortRow.size(), 3u + 7);
  EXPECT_DOUBLE_EQ(shortRow["wbgt_outdoor_c"]["avg"].get<double>(), 24.75);
  EXPECT_DOUBLE_EQ(shortRow["wbgt_outdoor_c"]["max"].get<double>(), 25.0);
  EXPECT_DOUBLE_EQ(shortRow["wbgt_outdoor_c"]["min"].get<double>(), 24.5);
  EXPECT_DOUBLE_EQ(shortRow["wbgt_indoor_c"]["min"].get<double>(), 23.0);
  // A negative offset changes only the suffix: -300 minutes is -05:00, and the local time stays
  // 10:00:00.
  const json longRow = json::parse(MinutePayload(written, -300, true, 59, avg, max, min));
  EXPECT_EQ(longRow["time"], "2026-07-01T10:00:00-05:00");
  // The time, the layout and the samples, then the 21 quantities of the long layout.
  EXPECT_EQ(longRow.size(), 3u + 21);
  EXPECT_EQ(longRow["ad_conversions"]["avg"], 120);
  EXPECT_DOUBLE_EQ(longRow["supply_voltage_v"]["max"].get<double>(), 5.125);
  EXPECT_DOUBLE_EQ(longRow["cpu_load_pct"]["avg"].get<double>(), 12);
}

// The offset labels the local time and never shifts it. -210 must become -03:30: rounding the
// hours down would give -4, so the sign has to be split off before dividing by 60.
TEST(PayloadsTest, TimesAreLocalWithTheirOffset) {
  const struct {
    int Offset;
    const char* Text;
  } cases[] = {{0, "2026-07-01T12:34:56+00:00"}, {540, "2026-07-01T12:34:56+09:00"},
               {330, "2026-07-01T12:34:56+05:30"}, {-210, "2026-07-01T12:34:56-03:30"}};
  for (const auto& c : cases) EXPECT_EQ(IsoLocalTime(Noon(), c.Offset), c.Text);
}

TEST(PayloadsTest, StatusAlertAndTheLastWill) {
  // Without the optional error text recording counts as ok, and the record_error member is absent
  // rather than empty.
  const json online = json::parse(OnlinePayload("sensor silent", Noon(), 540));
  EXPECT_EQ(online["state"], "online");
  EXPECT_EQ(online["link"], "sensor silent");
  EXPECT_EQ(online["recording"], "ok");
  EXPECT_FALSE(online.contains("record_error"));
  const std::string problem = "記録できません: /data/Record/RT_20260701.RCD: No space left on device";
  const json failing = json::parse(OnlinePayload("collecting", Noon(), 540, &problem));
  EXPECT_EQ(failing["recording"], "failing");
  EXPECT_EQ(failing["record_error"], problem);
  EXPECT_EQ(json::parse(OfflinePayload())["state"], "offline");

  ExposureCounter exposure;
  const DayCount nine = EncodeDateTime({2026, 7, 1, 9, 0, 0, 0});
  // One minute is 1/1440 of a day, so the run goes from 9:00 to 9:59. Sixty minutes are exactly
  // enough to reach the continuous limit, which the flag below confirms.
  for (int m = 0; m < 60; ++m) exposure.AddMinute(nine + m / 1440.0, 29, 25);
  const json alert = json::parse(AlertPayload(Noon(), 540, HeatLevel::SevereWarning, 29.0, {}, exposure));
  EXPECT_EQ(alert["level"], "severe_warning");
  EXPECT_EQ(alert["continuous_hot_minutes"], 60);
  EXPECT_EQ(alert["continuous_limit_reached"], true);
  EXPECT_EQ(alert["daily_limit_passed"], false);
  // Without a level the member is still there, as null.
  const json stale = json::parse(AlertPayload(Noon(), 540, std::nullopt, 0, {}, exposure));
  EXPECT_TRUE(stale["level"].is_null());
}

TEST(PayloadsTest, DiscoveryDescribesEachReadoutWithItsUnitAndTheStationsTopics) {
  PublishSettings s;
  s.Host = "broker";
  // The hyphen in the name has to survive unchanged in the topics and in the unique id.
  s.Station = "hall-2";
  const std::vector<TopicMessage> messages = DiscoveryMessages(s);
  // The checks below pick messages by position, so a new or moved readout means new indexes here.
  ASSERT_EQ(messages.size(), 9u);
  const json humidity = json::parse(messages[1].Payload);
  EXPECT_EQ(messages[1].Topic, "homeassistant/sensor/orb_hall-2/humidity_pct/config");
  EXPECT_EQ(humidity["state_topic"], "orb/hall-2/live");
  EXPECT_EQ(humidity["unit_of_measurement"], "%");
  // The template must name the very key that LivePayload writes, and state_topic the topic it goes
  // to; otherwise Home Assistant finds no value. Renaming a key therefore means changing both
  // sides.
  EXPECT_EQ(humidity["value_template"], "{{ value_json.humidity_pct }}");
  EXPECT_EQ(humidity["availability_topic"], "orb/hall-2/status");
  EXPECT_EQ(humidity["unique_id"], "orb_hall-2_humidity_pct");
  const json absolute = json::parse(messages[5].Payload);
  EXPECT_EQ(absolute["value_template"], "{{ value_json.abs_humidity_g_kg }}");
  EXPECT_EQ(absolute["unit_of_measurement"], "g/kg");
}

}  // namespace
}  // namespace orb
