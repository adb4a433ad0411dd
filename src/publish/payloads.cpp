/*
 * Builds the JSON texts a station publishes, and the discovery messages that describe them to Home
 * Assistant, from records, events and counters the caller passes in. Quantities are addressed by
 * their index in kAccumulatedQuantities, and the decoder takes its keys from the same table.
 * Values pass through QuantityValue and Number, which give null for what was not measured, and
 * times through IsoLocalTime with an offset the caller supplies. Only JournalRepeats remembers
 * anything between calls. Strings passed in must be valid UTF-8, because dump() throws on any
 * other bytes.
 */
#include "publish/payloads.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <variant>

#include "monitor/day_file.h"
#include "monitor/statistics.h"

namespace orb {

namespace {

using nlohmann::json;

// The publishing key of each accumulated quantity, in the order of kAccumulatedQuantities.
constexpr std::array<const char*, kAccumulatedCount> kQuantityKeys = {
    "air_temp_c",          "humidity_pct",        "globe_temp_c",        "sht_temp_c",
    "sht_humidity_pct",    "wbgt_outdoor_c",      "wbgt_indoor_c",       "abs_humidity_g_kg",
    "dew_point_c",         "wet_bulb_temp_c",     "internal_temp_c",     "globe_temp_raw_c",
    "air_probe1_temp_c",   "air_probe2_temp_c",   "globe_probe1_temp_c", "globe_probe2_temp_c",
    "globe_temp_diff_c",   "cpu_load_pct",        "supply_voltage_v",    "ad_conversions",
    "da_output",
};
// The seven main quantities, as the short minute row has them.
constexpr std::array<std::size_t, 7> kMainQuantities = {0, 1, 2, 5, 6, 7, 8};

// A float as the shortest decimal that reads back as the same float: 45.2, not 45.2000007629395.
json Number(float value) {
  // JSON has no form for NaN or infinity, so both become null, like a value that was not measured.
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  // The detour through text picks the double nearest to the short decimal: 45.2f gives "45.2",
  // which is read as the double 45.2 and dumped as 45.2. Widening the float directly would carry
  // its rounding error into the output.
  const auto written = std::to_chars(text, text + sizeof text, value);
  double out = 0;
  std::from_chars(text, written.ptr, out);
  return out;
}

// A quantity without a measurement is null, never a number that stands for nothing.
json QuantityValue(const MeasurementRecord& record, std::size_t index) {
  return std::visit(
      [&](auto field) -> json {
        if (!record.Has(field)) return nullptr;
        const auto value = record.*field;
        // value is a const copy, so the type to compare with is const float. Integer fields skip
        // Number and stay whole numbers in the JSON.
        if constexpr (std::is_same_v<decltype(value), const float>) {
          return Number(value);
        } else {
          return value;
        }
      },
      kAccumulatedQuantities[index].Field);
}

}  // namespace

std::string IsoLocalTime(DayCount local, int utcOffsetMinutes) {
  const DateTimeFields f = DecodeDateTime(local);
  // The sign is written on its own, so the division must work on a positive number: -570 gives
  // '-', 9 and 30, hence "-09:30". Zero is written "+00:00", not "Z".
  const int magnitude = std::abs(utcOffsetMinutes);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", f.Year, f.Month, f.Day, f.Hour, f.Minute,
                f.Second, utcOffsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

// Finds the offset by turning the local time into an instant, reading that instant as UTC and
// subtracting. For 10:00 local and 01:00 UTC the difference is 0.375 day, times 1440 is 540
// minutes.
int LocalUtcOffsetMinutes(DayCount local) {
  const DateTimeFields f = DecodeDateTime(local);
  std::tm t{};
  t.tm_year = f.Year - 1900;
  t.tm_mon = f.Month - 1;
  t.tm_mday = f.Day;
  t.tm_hour = f.Hour;
  t.tm_min = f.Minute;
  t.tm_sec = f.Second;
  // -1 leaves it to the C library to decide whether summer time applies on that date; 0 would
  // claim standard time all year.
  t.tm_isdst = -1;
  const std::time_t instant = std::mktime(&t);
  // A time the C library cannot represent gives offset 0 rather than an error.
  if (instant == static_cast<std::time_t>(-1)) return 0;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &instant);
#else
  gmtime_r(&instant, &utc);
#endif
  const DayCount asUtc = EncodeDateTime({utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                         utc.tm_sec, 0});
  // Rebuilt from f without the milliseconds, since the UTC side has whole seconds only. mktime may
  // have rewritten t.
  const DayCount asLocal = EncodeDateTime({f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, 0});
  return static_cast<int>(std::lround((asLocal - asUtc) * 1440.0));
}

// An index past the table throws std::out_of_range.
const char* QuantityKey(std::size_t index) { return kQuantityKeys.at(index); }

const std::array<std::size_t, 7>& MainQuantityIndices() { return kMainQuantities; }

// AlmostSafe leaves the switch and shares the final return with any value outside the enum, so the
// result is never null.
const char* HeatLevelCode(HeatLevel level) {
  switch (level) {
    case HeatLevel::Danger: return "danger";
    case HeatLevel::SevereWarning: return "severe_warning";
    case HeatLevel::Warning: return "warning";
    case HeatLevel::Caution: return "caution";
    case HeatLevel::AlmostSafe: break;
  }
  return "almost_safe";
}

std::optional<std::string> LivePayload(const MeasurementRecord& live, const HeatStressSettings& heat, DayCount now,
                                       int utcOffsetMinutes) {
  // No measurement gives no payload at all, rather than one full of nulls.
  if (live.Measuring == 0) return std::nullopt;
  json j;
  j["time"] = IsoLocalTime(now, utcOffsetMinutes);
  for (std::size_t index : kMainQuantities) j[kQuantityKeys[index]] = QuantityValue(live, index);
  // No level without the WBGT it is taken from.
  if (const std::optional<double> wbgt = MeasuredWbgt(live, heat)) {
    const HeatLevel level = LevelOf(*wbgt, heat);
    j["level"] = HeatLevelCode(level);
    j["level_name"] = HeatLevelName(level);
  } else {
    j["level"] = nullptr;
    j["level_name"] = nullptr;
  }
  j["index"] = heat.UseIndoor ? "indoor" : "outdoor";
  // 6 and 5 are the places of wbgt_indoor_c and wbgt_outdoor_c in the key table. Reordering the
  // quantities means changing these numbers and kMainQuantities with them.
  j["index_wbgt_c"] = QuantityValue(live, heat.UseIndoor ? 6 : 5);
  return j.dump();
}

std::string MinutePayload(DayCount rowTime, int utcOffsetMinutes, bool longLayout, int samples,
                          const MeasurementRecord& average, const MeasurementRecord& maximum,
                          const MeasurementRecord& minimum) {
  // The row's minute, as the day file labels it.
  const DateTimeFields f = DecodeDateTime(rowTime);
  json j;
  // Seconds and milliseconds are set to zero, so a row time of 10:05:37 is sent as 10:05:00.
  j["time"] = IsoLocalTime(EncodeDateTime({f.Year, f.Month, f.Day, f.Hour, f.Minute, 0, 0}), utcOffsetMinutes);
  j["layout"] = longLayout ? "long" : "short";
  j["samples"] = samples;
  auto add = [&](std::size_t index) {
    // The JSON library makes an object of a brace list when each element is a pair that starts
    // with a string; otherwise it would become an array.
    j[kQuantityKeys[index]] = {{"avg", QuantityValue(average, index)},
                               {"max", QuantityValue(maximum, index)},
                               {"min", QuantityValue(minimum, index)}};
  };
  if (longLayout) {
    for (std::size_t index = 0; index < kAccumulatedCount; ++index) add(index);
  } else {
    for (std::size_t index : kMainQuantities) add(index);
  }
  return j.dump();
}

std::string OnlinePayload(std::string_view link, DayCount now, int utcOffsetMinutes, const std::string* recordError) {
  json j;
  j["state"] = "online";
  j["link"] = link;
  j["time"] = IsoLocalTime(now, utcOffsetMinutes);
  // The pointer itself is the signal: null means recording works, while an empty string still
  // means it is failing, with no words to give.
  j["recording"] = recordError == nullptr ? "ok" : "failing";
  if (recordError != nullptr) j["record_error"] = *recordError;
  return j.dump();
}

// Depends on no clock or setting, so the text can be prepared long before it is needed.
std::string OfflinePayload() { return json{{"state", "offline"}}.dump(); }

std::string AlertPayload(DayCount now, int utcOffsetMinutes, std::optional<HeatLevel> level, double wbgt,
                         const HeatStressSettings& heat, const ExposureCounter& exposure) {
  json j;
  j["time"] = IsoLocalTime(now, utcOffsetMinutes);
  j["index"] = heat.UseIndoor ? "indoor" : "outdoor";
  // Without a level wbgt is ignored, whatever number was passed.
  if (level) {
    j["level"] = HeatLevelCode(*level);
    j["level_name"] = HeatLevelName(*level);
    // Narrowed to float first, so that Number finds the short decimal: a double of
    // 31.200000762939453 is sent as 31.2.
    j["index_wbgt_c"] = Number(static_cast<float>(wbgt));
  } else {
    j["level"] = nullptr;
    j["level_name"] = nullptr;
    j["index_wbgt_c"] = nullptr;
  }
  // An empty level compares unequal, so danger is false when there is nothing to judge.
  j["danger"] = level == HeatLevel::Danger;
  j["continuous_hot_minutes"] = exposure.ContinuousMinutes();
  j["today_hot_minutes"] = exposure.TodayMinutes();
  j["continuous_limit_reached"] = exposure.ContinuousLimitReached();
  j["daily_limit_passed"] = exposure.DailyLimitPassed();
  return j.dump();
}

std::string JournalPayload(const JournalEvent& event, const std::string& line, int occurrence, int utcOffsetMinutes) {
  json j;
  j["time"] = IsoLocalTime(event.Time, utcOffsetMinutes);
  // The file's day as its name has it.
  j["day"] = FormatDateTime("yyyy-mm-dd", event.Time);
  j["kind"] = event.Kind;
  j["text"] = event.Text;
  j["value"] = event.Value;
  j["source"] = event.Source;
  j["person"] = event.Person;
  // Both branches are wrapped in json to give the conditional one type. The written time uses the
  // event's offset.
  j["written"] = event.Written ? json(IsoLocalTime(*event.Written, utcOffsetMinutes)) : json(nullptr);
  j["line"] = line;
  j["occurrence"] = occurrence;
  return j.dump();
}

// Numbers identical lines within a day, so that two equal events can be told apart: the first gets
// 1, the same line again gets 2.
int JournalRepeats::Next(const std::string& line, DayCount now) {
  const DayCount day = DayOf(now);
  // Tests for a different day, not a later one, so a clock set back over midnight also starts the
  // count afresh.
  if (day != day_) {
    seen_.clear();
    day_ = day;
  }
  // A line not seen yet is inserted with 0 and raised to 1 before it is returned.
  return ++seen_[line];
}

std::vector<TopicMessage> DiscoveryMessages(const PublishSettings& settings) {
  struct Entity {
    const char* Key;
    const char* Name;
    const char* Unit;
    const char* DeviceClass;
  };
  static const std::array<Entity, 9> kEntities = {{
      {"air_temp_c", "Air temperature", "°C", "temperature"},
      {"humidity_pct", "Humidity", "%", "humidity"},
      {"globe_temp_c", "Black globe temperature", "°C", "temperature"},
      {"wbgt_outdoor_c", "WBGT outdoor", "°C", "temperature"},
      {"wbgt_indoor_c", "WBGT indoor", "°C", "temperature"},
      {"abs_humidity_g_kg", "Absolute humidity", "g/kg", nullptr},
      {"dew_point_c", "Dew point", "°C", "temperature"},
      {"level", "Heat-stress level", nullptr, nullptr},
      {"index_wbgt_c", "WBGT of the level", "°C", "temperature"},
  }};
  // The root of each unique_id and config topic: with prefix "orb" and station "real1" it is
  // "orb_real1". Another prefix or station name therefore shows up as a new device with new
  // sensors.
  const std::string id = settings.Prefix + "_" + settings.Station;
  const json device = {{"identifiers", json::array({id})},
                       {"name", "ORB " + settings.Station},
                       {"model", "ORB monitor"}};
  std::vector<TopicMessage> out;
  for (const Entity& e : kEntities) {
    json j;
    j["name"] = e.Name;
    j["unique_id"] = id + "_" + e.Key;
    j["object_id"] = id + "_" + e.Key;
    j["state_topic"] = settings.Topic("live");
    // The sensors share one live topic, and each template picks its own key from the message. Key
    // must therefore be spelled exactly as LivePayload writes it.
    j["value_template"] = std::string("{{ value_json.") + e.Key + " }}";
    // The level is a word, so it gets neither unit nor state class; Home Assistant expects numbers
    // from a sensor that has them.
    if (e.Unit != nullptr) {
      j["unit_of_measurement"] = e.Unit;
      j["state_class"] = "measurement";
    }
    if (e.DeviceClass != nullptr) j["device_class"] = e.DeviceClass;
    j["availability_topic"] = settings.Topic("status");
    // Reduces the status message to its state word, which is then compared with the two values
    // below. They must stay the words OnlinePayload and OfflinePayload send.
    j["availability_template"] = "{{ value_json.state }}";
    j["payload_available"] = "online";
    j["payload_not_available"] = "offline";
    j["expire_after"] = 30;  // live stops while the sensor is silent: the values then show unavailable
    // The same identifiers in each config make Home Assistant group the sensors under one device.
    j["device"] = device;
    out.push_back({"homeassistant/sensor/" + id + "/" + e.Key + "/config", j.dump()});
  }
  return out;
}

}  // namespace orb
