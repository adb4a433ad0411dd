// Reading back what the station publishes: a minute row written from a decoded minute message has
// the bytes of the station's own row, missing values stay missing, and anything that is not a
// station's message is refused or read as missing, never as a number.
#include "publish/payload_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <cmath>
#include <limits>
#include <random>

#include "common/ansifile.h"
#include "monitor/record_files.h"
#include "monitor/statistics.h"
#include "publish/payloads.h"

namespace orb {
namespace {

// Most tests here send values through the station's own writers (MinutePayload, LivePayload,
// JournalPayload and so on) and compare what the matching decoder returns with what went in; the
// rest give a decoder hand-written or altered JSON. Minute messages start in MinuteWith, and
// StationRow and RowFromPayload both end in MinuteRow, so two rows can differ only through the
// trip by JSON. At fixes the date to 1 July 2026, which the literal times and lines in the tests
// rely on. Every test builds its own values, so they can run in any order.
DayCount At(int hour, int minute, int second = 0) { return EncodeDateTime({2026, 7, 1, hour, minute, second, 0}); }

// Copies the bit pattern, where a cast would convert the number; memcpy is also the way to do this
// without breaking the aliasing rules.
float FloatOfBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A minute as the statistics publish it: every quantity distinct, some of them missing.
struct Minute {
  MeasurementRecord Average;
  MeasurementRecord Maximum;
  MeasurementRecord Minimum;
};

// The index i of a quantity goes into its value, so two quantities swapped on the way give a
// different row. With base 21.3 and i = 3 the average is 22.3, the maximum about 22.44 and the
// minimum about 22.16.
Minute MinuteWith(float base, std::uint32_t missing) {
  Minute m;
  int i = 0;
  for (const AccumulatedQuantity& q : kAccumulatedQuantities) {
    // Field is a variant of member pointers; the generic lambda is compiled once for each pointer
    // type, and T is the type of the field behind it.
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(m.Average.*member)>;
          // Whole-number fields get ranges 1000 apart, so the three records cannot be confused: i
          // = 2 gives 41002, 42002 and 40002.
          if constexpr (std::is_integral_v<T>) {
            m.Average.*member = 41000 + i;
            m.Maximum.*member = 42000 + i;
            m.Minimum.*member = 40000 + i;
          } else {
            // Thirds and sevenths: floats whose 15-digit text is long, as real averages are.
            m.Average.*member = base + static_cast<float>(i) / 3.0f;
            m.Maximum.*member = base + static_cast<float>(i) / 3.0f + 1.0f / 7.0f;
            m.Minimum.*member = base + static_cast<float>(i) / 3.0f - 1.0f / 7.0f;
          }
        },
        q.Field);
    ++i;
  }
  // The same mask goes into all three records, and the numbers written above stay underneath it. A
  // missing quantity must therefore be left out because of its bit, not because its field happens
  // to be zero.
  m.Average.Missing = m.Maximum.Missing = m.Minimum.Missing = missing;
  return m;
}

// The expected side of the comparison: the original records, never turned into JSON.
std::string StationRow(RecordLayout layout, DayCount time, const Minute& m) {
  return MinuteRow(layout, time, m.Average, m.Maximum, m.Minimum);
}

// The layout and the time come from the decoded message and not from the caller, so a wrong one
// shows up as a different row.
std::string RowFromPayload(const std::string& payload) {
  std::string error;
  const std::optional<MinuteMessage> decoded = DecodeMinutePayload(payload, &error);
  // ASSERT_TRUE cannot be used in a function that returns a value. The failure is recorded here
  // with the decoder's reason, and the next line returns before the empty optional is read.
  EXPECT_TRUE(decoded) << error << "\n" << payload;
  if (!decoded) return {};
  return MinuteRow(decoded->LongLayout ? RecordLayout::Long : RecordLayout::Short, decoded->Time.Local,
                   decoded->Average, decoded->Maximum, decoded->Minimum);
}

TEST(PayloadDecodeTest, AMinuteRowFromTheMessageHasTheBytesOfTheStationsRow) {
  const std::uint32_t air = MeasurementRecord::FieldBit(&MeasurementRecord::AirTemp);
  const std::uint32_t indoor = MeasurementRecord::FieldBit(&MeasurementRecord::WbgtIndoor);
  const std::uint32_t adRate = MeasurementRecord::FieldBit(&MeasurementRecord::AdRate);
  const std::uint32_t daOutput = MeasurementRecord::FieldBit(&MeasurementRecord::DaOutput);
  struct Case {
    bool Long;
    float Base;
    std::uint32_t Missing;
    float Air;  // a value of its own (below zero), or NaN for the base's
  };
  const float base = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {false, 21.3f, 0, base},
      {false, 3.7f, 0, -12.45f},
      {false, 3.7f, air, base},                // a missing quantity: three empty fields
      {false, 25.3f, air | indoor, base},
      {true, 30.1f, daOutput, -0.35f},         // as the long layout always has it
      {true, 0.1f, adRate | daOutput | air, base},
  };
  for (const Case& c : cases) {
    Minute m = MinuteWith(c.Base, c.Missing);
    // NaN is unequal even to itself, so only isnan can recognise the marker.
    if (!std::isnan(c.Air)) {
      // All three values move together so that the order holds below zero too: -12.45 gets a
      // maximum of -12.35 and a minimum of -12.55.
      m.Average.AirTemp = c.Air;
      m.Maximum.AirTemp = c.Air + 0.1f;
      m.Minimum.AirTemp = c.Air - 0.1f;
    }
    // The station writes its row at second 7 under the minute; the message carries the minute.
    const DayCount written = At(10, 5, 7);
    // 540 is the offset from UTC in minutes, +09:00, and 60 the number of samples.
    const std::string payload =
        MinutePayload(written, 540, c.Long, 60, m.Average, m.Maximum, m.Minimum);
    const RecordLayout layout = c.Long ? RecordLayout::Long : RecordLayout::Short;
    // The expected row is made from 10:05:07 and the other from the message's 10:05:00, so
    // equality also needs MinuteRow to give the same text for both.
    EXPECT_EQ(RowFromPayload(payload), StationRow(layout, written, m)) << payload;
  }
}

TEST(PayloadDecodeTest, EveryFloatComesBackExactlyAlsoTheOneADetourThroughDoubleRoundsAway) {
  // The one positive float whose shortest text, read as double and then narrowed, lands on the
  // neighbouring float: found by running every finite float through the payload once. Read
  // straight as single precision it comes back exact.
  const float awkward = FloatOfBits(0x15ae43fdu);
  {
    Minute m = MinuteWith(20.0f, 0);
    m.Average.Humidity = awkward;
    // The JSON library keeps a fractional number as a double, so the cast below rounds a second
    // time. The check proves that this float still shows the difference; otherwise the loop
    // further down could pass with a decoder that takes the detour.
    const auto plain = nlohmann::json::parse(MinutePayload(At(10, 5, 7), 540, false, 60, m.Average, m.Maximum, m.Minimum));
    EXPECT_NE(static_cast<float>(plain["humidity_pct"]["avg"].get<double>()), awkward)
        << "the detour the decoder must not take";
  }
  // The fixed seed gives the same values on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(23);
  std::uniform_real_distribution<float> humidity(0.0f, 105.0f);
  // The picked values add the ends of the humidity range, a very small number and one that needs
  // many digits to the random ones.
  std::vector<float> values = {awkward, 0.0f, 105.0f, 1e-30f, 45.2f, 99.99999f};
  for (int i = 0; i < 5000; ++i) values.push_back(humidity(random));
  for (float value : values) {
    Minute m = MinuteWith(20.0f, 0);
    m.Average.Humidity = m.Maximum.Humidity = m.Minimum.Humidity = value;
    const std::string payload = MinutePayload(At(10, 5, 7), 540, false, 60, m.Average, m.Maximum, m.Minimum);
    const std::optional<MinuteMessage> decoded = DecodeMinutePayload(payload);
    ASSERT_TRUE(decoded);
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    // Compared as bits, because == would also accept -0.0 for 0.0.
    std::memcpy(&in, &value, sizeof in);
    std::memcpy(&out, &decoded->Average.Humidity, sizeof out);
    // ASSERT ends the test at the first wrong value instead of reporting thousands.
    ASSERT_EQ(out, in) << payload;
    ASSERT_EQ(RowFromPayload(payload), StationRow(RecordLayout::Short, At(10, 5, 7), m));
  }
}

// The JSON is put together by hand because the average must take forms such as text, a boolean or
// an array. Only that one member changes; the good maximum beside it must still be read.
TEST(PayloadDecodeTest, ValuesThatAreNotMeasurementsAreMissingNotNumbers) {
  struct Case {
    const char* AirTemp;  // the JSON of air_temp_c's average
    bool Missing;
    float Value;
  };
  // A number without a decimal point counts as a measurement, but a number in quotes does not. The
  // lower limit itself is accepted: -50.0 is a value and -50.5 is missing. 150.0 is already above
  // the upper limit.
  const Case cases[] = {
      {"21.5", false, 21.5f},  {"21", false, 21.0f},    {"null", true, 0},   {"\"21.5\"", true, 0},
      {"true", true, 0},       {"[21.5]", true, 0},     {"150.0", true, 0},  {"-50.0", false, -50.0f},
      {"-50.5", true, 0},      {"1e-3", false, 0.001f},
  };
  for (const Case& c : cases) {
    const std::string payload = std::string("{\"time\":\"2026-07-01T10:05:00+09:00\",\"layout\":\"short\",\"samples\":60,"
                                            "\"air_temp_c\":{\"avg\":") +
                                c.AirTemp + ",\"max\":22.0,\"min\":21.0}}";
    std::string error;
    const std::optional<MinuteMessage> m = DecodeMinutePayload(payload, &error);
    // A bad value must not cost the whole message: it is accepted, and only the field is marked
    // missing.
    ASSERT_TRUE(m) << error << " " << payload;
    EXPECT_EQ(!m->Average.Has(&MeasurementRecord::AirTemp), c.Missing) << c.AirTemp;
    if (!c.Missing) EXPECT_EQ(m->Average.AirTemp, c.Value) << c.AirTemp;
    EXPECT_EQ(m->Maximum.AirTemp, 22.0f);
    // Quantities the message does not have are missing, not zero.
    EXPECT_FALSE(m->Average.Has(&MeasurementRecord::Humidity));
    EXPECT_FALSE(m->Average.Has(&MeasurementRecord::ShtTemp));
  }
}

TEST(PayloadDecodeTest, WhatIsNotAStationsMessageIsRefusedWithAReason) {
  // Where the text is a JSON object, one thing is wrong or absent: the time, its offset, the
  // layout, a day that does not exist. The last has 1e39, beyond the largest float (about 3.4e38),
  // and is refused whole, while 150.0 in the test above is only read as missing.
  const char* const minutes[] = {
      "", "not json", "[1,2]", "42", "{\"layout\":\"short\"}",
      "{\"time\":\"2026-07-01 10:05:00\",\"layout\":\"short\"}",
      "{\"time\":\"2026-07-01T10:05:00+09:00\"}",
      "{\"time\":\"2026-07-01T10:05:00+09:00\",\"layout\":\"wide\"}",
      "{\"time\":\"2026-02-30T10:05:00+09:00\",\"layout\":\"short\"}",
      "{\"time\":\"2026-07-01T10:05:00+09:00\",\"layout\":\"short\",\"air_temp_c\":{\"avg\":1e39}}",
  };
  for (const char* payload : minutes) {
    std::string error;
    EXPECT_FALSE(DecodeMinutePayload(payload, &error)) << payload;
    EXPECT_FALSE(error.empty()) << payload;
  }
  // The filler alone is as long as the limit, so the message must exceed it. The JSON is otherwise
  // well formed, which leaves length as the cause, and the reason is checked for it.
  const std::string huge = "{\"time\":\"2026-07-01T10:05:00+09:00\",\"layout\":\"short\",\"x\":\"" +
                           std::string(kMaxPayloadBytes, 'x') + "\"}";
  std::string error;
  EXPECT_FALSE(DecodeMinutePayload(huge, &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  // The error argument may be left out, as it is in these three calls.
  EXPECT_FALSE(DecodeStatusPayload("{\"state\":\"sleeping\"}"));
  EXPECT_FALSE(DecodeLivePayload("{\"level\":\"danger\"}"));
  EXPECT_FALSE(DecodeAlertPayload("{}"));
}

TEST(PayloadDecodeTest, IsoTimesReadBackAsTheStationsLocalTimeAndOffset) {
  struct Case {
    const char* Text;
    bool Valid;
    int Offset;
  };
  // The sign of the offset covers its minutes as well: -03:30 is -(3 * 60 + 30) = -210. The
  // refused texts have no offset, hour 24, month 13, an offset without its colon, a trailing
  // space, and a full-width digit in the year.
  const Case cases[] = {
      {"2026-07-01T10:05:07+09:00", true, 540},  {"2026-07-01T10:05:07-03:30", true, -210},
      {"2026-07-01T10:05:07Z", true, 0},         {"2026-07-01T10:05:07.250+09:00", true, 540},
      {"2026-07-01T10:05:07", false, 0},         {"2026-07-01T24:05:07+09:00", false, 0},
      {"2026-13-01T10:05:07+09:00", false, 0},   {"2026-07-01T10:05:07+0900", false, 0},
      {"2026-07-01T10:05:07+09:00 ", false, 0},  {"２026-07-01T10:05:07+09:00", false, 0},
  };
  for (const Case& c : cases) {
    const std::optional<PayloadTime> t = ParseIsoLocalTime(c.Text);
    ASSERT_EQ(t.has_value(), c.Valid) << c.Text;
    // A refused text has no time to look at; the assertion above has already confirmed that it
    // should be refused.
    if (!t) continue;
    EXPECT_EQ(t->UtcOffsetMinutes, c.Offset) << c.Text;
    // Local is the time as written, not moved to UTC, so the accepted texts all print 10:05:07
    // whatever their offset. The quarter of a second in one of them must not round it up.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", t->Local), "2026/07/01 10:05:07") << c.Text;
  }
  // What the station writes reads back as the same text.
  EXPECT_EQ(IsoLocalTime(ParseIsoLocalTime("2026-07-01T10:05:07+09:00")->Local, 540), "2026-07-01T10:05:07+09:00");
}

TEST(PayloadDecodeTest, LiveStatusAndAlertCarryWhatTheStationSaid) {
  MeasurementRecord live;
  // Without this LivePayload returns nothing, and the dereference further down would read an empty
  // optional.
  live.Measuring = 1;
  live.AirTemp = 30.1f;
  live.Humidity = 61.3f;
  live.WbgtOutdoor = 31.2f;
  live.WbgtIndoor = 27.9f;
  live.SetMissing(&MeasurementRecord::DewPoint, true);
  HeatStressSettings heat;
  // The two WBGT values lie in different levels: 31.2 outdoors would be Danger, 27.9 indoors is
  // Warning. A level taken from the wrong one is therefore noticed.
  heat.UseIndoor = true;
  const std::optional<LiveMessage> l = DecodeLivePayload(*LivePayload(live, heat, At(10, 5, 3), 540));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Values.AirTemp, 30.1f);
  EXPECT_EQ(l->Values.Humidity, 61.3f);
  EXPECT_FALSE(l->Values.Has(&MeasurementRecord::DewPoint));
  EXPECT_EQ(l->Level, HeatLevel::Warning) << "taken from the indoor WBGT the station chose";
  EXPECT_TRUE(l->Indoor);
  EXPECT_EQ(l->IndexWbgt, 27.9f);
  // Without the WBGT of the index there is no level.
  live.SetMissing(&MeasurementRecord::WbgtIndoor, true);
  // The message is still published and decoded; only the level and its index value are empty,
  // although the outdoor WBGT is present.
  const std::optional<LiveMessage> noLevel = DecodeLivePayload(*LivePayload(live, heat, At(10, 5, 4), 540));
  ASSERT_TRUE(noLevel);
  EXPECT_FALSE(noLevel->Level);
  EXPECT_FALSE(noLevel->IndexWbgt);

  const std::string failing = "記録できません: /x/RT_20260701.RCD: No space left on device";
  // Passing the address of a text is what makes the payload report failing recording; the text
  // must come back unchanged, Japanese and path included.
  const std::optional<StatusMessage> s = DecodeStatusPayload(OnlinePayload("sensor silent", At(10, 5, 3), 540, &failing));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Online);
  EXPECT_EQ(s->Link, "sensor silent");
  EXPECT_TRUE(s->RecordingFailing);
  EXPECT_EQ(s->RecordError, failing);
  const std::optional<StatusMessage> off = DecodeStatusPayload(OfflinePayload());
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->Online);

  ExposureCounter exposure;
  // Minutes run from 0 to 59, so the 61st step goes back to minute 0 and adds an hour as 1/24 of a
  // day: m = 60 becomes 10:00. The run is thus unbroken from 9:00 to 10:00.
  for (int m = 0; m < 61; ++m) exposure.AddMinute(At(9, m % 60) + (m / 60) / 24.0, 29.0, 30.0);
  heat.UseIndoor = false;
  // The level and the index value are handed over by the caller, so Danger and 31.5 need not match
  // the minutes counted above.
  const std::optional<AlertMessage> a =
      DecodeAlertPayload(AlertPayload(At(10, 1, 7), 540, HeatLevel::Danger, 31.5, heat, exposure));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Danger);
  EXPECT_EQ(a->Level, HeatLevel::Danger);
  EXPECT_EQ(a->IndexWbgt, 31.5f);
  EXPECT_EQ(a->ContinuousHotMinutes, 61);
  EXPECT_TRUE(a->ContinuousLimitReached);
  EXPECT_FALSE(a->DailyLimitPassed);
}

// A journal event as the station's journal hands it to the publisher: cleaned, with its line.
std::pair<JournalEvent, std::string> StationEvent(JournalEvent event) {
  // The line has to be made before the return moves the event away.
  const std::string line = JournalLine(event);
  return {std::move(event), line};
}

TEST(PayloadDecodeTest, AJournalEventComesBackAsTheStationsLineAndFields) {
  JournalEvent note;
  note.Time = At(14, 30);
  note.Kind = std::string(journal_kind::kNote);
  // The comma and the quotation marks have to be quoted in the line and restored when it is read
  // back.
  note.Text = "水分補給を指示, \"休憩\" 15分";
  note.Source = std::string(journal_source::kMainWindow);
  note.Person = "山田";
  // Only this event has a Written time, so the loop sees the field both present and absent.
  note.Written = At(15, 2, 9);
  JournalEvent alarm;
  alarm.Time = At(13, 4, 5) + 0.4 / 86400.0;  // the clock's fraction of a second is not in the line
  alarm.Kind = std::string(journal_kind::kAlarmDanger);
  alarm.Text = "暑さ指数が「危険」になりました";
  alarm.Value = "31.2";
  alarm.Source = std::string(journal_source::kHeadless);
  JournalEvent midnight;
  // The last second of the day: the Day checked below must not move on to 2 July.
  midnight.Time = EncodeDateTime({2026, 7, 1, 23, 59, 59, 0});
  midnight.Kind = std::string(journal_kind::kProgramEnd);
  midnight.Text = "プログラム終了";
  for (const JournalEvent& sent : {note, alarm, midnight}) {
    const auto [event, line] = StationEvent(sent);
    std::string error;
    const std::optional<JournalMessage> got = DecodeJournalPayload(JournalPayload(event, line, 2, 540), &error);
    ASSERT_TRUE(got) << error << "\n" << line;
    EXPECT_EQ(got->Line, line);
    // The line is built again from the decoded fields, which proves that they hold everything the
    // line does, down to the byte.
    EXPECT_EQ(JournalLine(got->Event), line);
    EXPECT_EQ(got->Event.Kind, event.Kind);
    EXPECT_EQ(got->Event.Text, event.Text);
    EXPECT_EQ(got->Event.Person, event.Person);
    EXPECT_EQ(got->Event.Written.has_value(), event.Written.has_value());
    EXPECT_EQ(got->Day, EncodeDateTime({2026, 7, 1, 0, 0, 0, 0}));
    EXPECT_EQ(got->UtcOffsetMinutes, 540);
    EXPECT_EQ(got->Occurrence, 2);
  }
}

// Each case applies one change to a copy of a good message. Line and fields say the same thing
// twice, so a change to one side alone must be refused, while a change to both sides in step has
// to fail on a rule of its own.
TEST(PayloadDecodeTest, AJournalPayloadWhoseLineAndFieldsDisagreeIsRefusedWhole) {
  JournalEvent event;
  event.Time = At(9, 15, 30);
  event.Kind = std::string(journal_kind::kAlarmHour);
  event.Text = "厳重警戒以上が1時間続きました";
  event.Value = "60";
  event.Source = std::string(journal_source::kMainWindow);
  const std::string line = JournalLine(event);
  const nlohmann::json good = nlohmann::json::parse(JournalPayload(event, line, 1, 540));
  // The same event, but with quotation marks round a text that does not need them. The line has to
  // match byte for byte, not only in its fields.
  const std::string quoted = "2026/07/01 09:15:30,ALARM_1H,\"厳重警戒以上が1時間続きました\",60,メイン画面,,";
  struct Case {
    const char* Name;
    // A std::function, so that lambdas with and without captures fit in one table.
    std::function<void(nlohmann::json&)> Change;
    bool Valid;
  };
  const Case cases[] = {
      {"good", [](nlohmann::json&) {}, true},
      {"written null", [](nlohmann::json& j) { j["written"] = nullptr; }, true},
      {"day disagrees with the line", [](nlohmann::json& j) { j["day"] = "2026-07-02"; }, false},
      {"day not a date", [](nlohmann::json& j) { j["day"] = "2026-02-30"; }, false},
      {"no day", [](nlohmann::json& j) { j.erase("day"); }, false},
      {"time disagrees with the line", [](nlohmann::json& j) { j["time"] = "2026-07-01T09:15:31+09:00"; }, false},
      {"two lines", [&](nlohmann::json& j) { j["line"] = line + "\r\n" + line; }, false},
      {"a line feed inside", [&](nlohmann::json& j) { j["line"] = line + "\n"; }, false},
      {"a carriage return inside", [&](nlohmann::json& j) { j["line"] = line + "\r"; }, false},
      {"the header for a line", [](nlohmann::json& j) { j["line"] = JournalHeader(); }, false},
      {"empty line", [](nlohmann::json& j) { j["line"] = ""; }, false},
      {"no line", [](nlohmann::json& j) { j.erase("line"); }, false},
      {"bad kind in the line and fields",
       [&](nlohmann::json& j) {
         // Line and field get the same bad kind, so they agree and the refusal must come from the
         // kind itself. The 8 is the length of "ALARM_1H".
         std::string bad = line;
         bad.replace(bad.find("ALARM_1H"), 8, "alarm_1h");
         j["line"] = bad;
         j["kind"] = "alarm_1h";
       },
       false},
      {"kind disagrees with the line", [](nlohmann::json& j) { j["kind"] = "ALARM_4H"; }, false},
      {"text disagrees with the line", [](nlohmann::json& j) { j["text"] = "別の内容"; }, false},
      {"person added", [](nlohmann::json& j) { j["person"] = "誰か"; }, false},
      {"written not in the line", [](nlohmann::json& j) { j["written"] = "2026-07-01T10:00:00+09:00"; }, false},
      {"quoted where the journal quotes nothing",
       [&](nlohmann::json& j) { j["line"] = quoted; }, false},
      {"a character the file cannot hold",
       [&](nlohmann::json& j) {
         // Four bytes of UTF-8 for one character that CP932, the file's encoding, does not have.
         // The value field gets it too, so that disagreement is not the reason for the refusal.
         std::string bad = line;
         bad.replace(bad.find("60"), 2, "\xF0\x9F\x94\xA5");
         j["line"] = bad;
         j["value"] = "\xF0\x9F\x94\xA5";
       },
       false},
      {"too long",
       [&](nlohmann::json& j) {
         JournalEvent longer = event;
         // The text alone fills the limit, so the rest of the line takes it over.
         longer.Text = std::string(kMaxJournalLine, 'x');
         j["line"] = JournalLine(longer);
         j["text"] = longer.Text;
       },
       false},
      {"occurrence 0", [](nlohmann::json& j) { j["occurrence"] = 0; }, false},
      {"occurrence as text", [](nlohmann::json& j) { j["occurrence"] = "1"; }, false},
      {"no occurrence", [](nlohmann::json& j) { j.erase("occurrence"); }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy, so that no change carries over into the next case.
    nlohmann::json j = good;
    c.Change(j);
    std::string error;
    const std::optional<JournalMessage> got = DecodeJournalPayload(j.dump(), &error);
    EXPECT_EQ(got.has_value(), c.Valid) << c.Name << ": " << error << "\n" << j.dump();
    if (!c.Valid) {
      EXPECT_FALSE(error.empty()) << c.Name;
    }
    if (got) {
      EXPECT_EQ(got->Line, line) << c.Name;
    }
  }
  // A line just within the limit (in the file's bytes) is a station's; one byte more is not.
  JournalEvent atLimit = event;
  // The text is emptied first so that the line's other parts can be measured. The rest of the
  // limit is then filled with x, which is one byte in CP932 and needs no quoting: if the other
  // parts took 55 bytes, the text would get kMaxJournalLine - 55.
  atLimit.Text.clear();
  atLimit.Text = std::string(kMaxJournalLine - Utf8ToCp932(JournalLine(atLimit)).size(), 'x');
  // Confirms the sum before the limit is tested, since one byte either way would make the two
  // checks below meaningless.
  ASSERT_EQ(Utf8ToCp932(JournalLine(atLimit)).size(), kMaxJournalLine);
  EXPECT_TRUE(DecodeJournalPayload(JournalPayload(atLimit, JournalLine(atLimit), 1, 540)));
  atLimit.Text += 'x';
  std::string error;
  EXPECT_FALSE(DecodeJournalPayload(JournalPayload(atLimit, JournalLine(atLimit), 1, 540), &error));
  // The reason is checked too, because a refusal for some other cause would otherwise pass as the
  // limit working.
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_FALSE(DecodeJournalPayload("[\"not an object\"]"));
}

}  // namespace
}  // namespace orb
