/*
 * Turns the JSON text a station publishes back into typed messages, the reverse of payloads.cpp.
 * Each decoder sends the text through ParseObject, then picks out what it needs with small readers
 * that answer nothing, zero or false when a key is absent or has the wrong type. A flaw in what
 * the message is built on, such as no object or no layout, refuses it and puts the reason in
 * error, while a bad measured value only leaves its own field missing. The journal decoder is
 * stricter: it parses the line again and refuses at the first disagreement. Nothing is kept
 * between calls.
 */
#include "publish/payload_decode.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/ansifile.h"
#include "monitor/statistics.h"
#include "publish/payloads.h"

namespace orb {
namespace {

// Numbers with a fraction are read as float, straight from their text: the station's values are
// floats, and a detour through double could round twice.
using FloatJson =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

// The error pointer may be null. On success the string stays as it was, so it tells something only
// after an empty result.
void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::optional<FloatJson> ParseObject(std::string_view payload, std::string* error) {
  // Checked before parsing, so an oversized payload costs no parse. The limit is inclusive: 65536
  // bytes are still read.
  if (payload.size() > kMaxPayloadBytes) {
    SetError(error, "payload too long (" + std::to_string(payload.size()) + " bytes)");
    return std::nullopt;
  }
  // The last argument turns parse exceptions off: broken text comes back as a discarded value,
  // which the next test catches.
  FloatJson j = FloatJson::parse(payload.begin(), payload.end(), nullptr, false);
  if (j.is_discarded()) {
    SetError(error, "not JSON");
    return std::nullopt;
  }
  // A bare array or number is valid JSON too. Stopping it here lets the member readers take an
  // object for granted.
  if (!j.is_object()) {
    SetError(error, "not a JSON object");
    return std::nullopt;
  }
  return j;
}

// The pointer leads into j and is good only while j lives unchanged. A key that holds null gives a
// pointer to a JSON null, not nullptr, so callers must test the type as well.
const FloatJson* Member(const FloatJson& j, const char* key) {
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// An absent key and a value of another type give the same answer, so the null that stands for "no
// level" needs no case of its own.
std::optional<std::string> StringMember(const FloatJson& j, const char* key) {
  const FloatJson* v = Member(j, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only a JSON true counts; 1 and "true" read as false.
bool BoolMember(const FloatJson& j, const char* key) {
  const FloatJson* v = Member(j, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// For counts, which cannot be negative: -5 becomes 0 and 3000000000 becomes 2147483647. 12.0 and
// "12" are not JSON integers and give 0.
int IntMember(const FloatJson& j, const char* key) {
  const FloatJson* v = Member(j, key);
  if (v == nullptr) return 0;
  if (v->is_number_integer()) {
    const std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? 0 : n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
  }
  return 0;
}

std::optional<float> FloatValue(const FloatJson* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_float()) return v->get<float>();
  // A whole number written without a fraction: exact as long as it is, and a station's float
  // that is a whole number of this size always has the fraction anyway.
  if (v->is_number_integer()) return static_cast<float>(v->get<std::int64_t>());
  return std::nullopt;
}

// The index WBGT, when it is a number a WBGT can be.
std::optional<float> WbgtMember(const FloatJson& j) {
  // The outdoor field's range serves for both indices, since the payload has one key whether the
  // level is taken indoors or outdoors.
  const std::optional<float> v = FloatValue(Member(j, "index_wbgt_c"));
  if (!v || !Plausible(&MeasurementRecord::WbgtOutdoor, static_cast<double>(*v))) return std::nullopt;
  return v;
}

// Fills error itself in both failing cases, so a caller can return at once without adding a
// reason.
std::optional<PayloadTime> TimeMember(const FloatJson& j, std::string* error) {
  const std::optional<std::string> text = StringMember(j, "time");
  if (!text) {
    SetError(error, "no time");
    return std::nullopt;
  }
  std::optional<PayloadTime> t = ParseIsoLocalTime(*text);
  if (!t) SetError(error, "unreadable time \"" + text->substr(0, 40) + "\"");
  return t;
}

// One quantity of a record from a payload value: the number when it is one and plausible,
// missing otherwise.
void SetQuantity(MeasurementRecord& record, std::size_t index, const FloatJson* value) {
  // Field is a variant of member pointers of different types. The visitor is compiled once for
  // each, with T the type of the field, so one function fills both float and integer fields.
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(record.*member)>;
        // Set first, so that each early return below leaves the field missing whatever the record
        // held before. The flag is cleared only after a value has been stored.
        record.SetMissing(member, true);
        if constexpr (std::is_integral_v<T>) {
          if (value == nullptr || !value->is_number()) return;
          double n = 0;
          if (value->is_number_integer()) n = static_cast<double>(value->get<std::int64_t>());
          else if (value->is_number_unsigned()) n = static_cast<double>(value->get<std::uint64_t>());
          else n = static_cast<double>(value->get<float>());
          // 12.0 is taken as 12, while 12.5 is refused. Plausibility is judged on the double,
          // before the cast, because converting a double that does not fit T is undefined.
          if (n != std::trunc(n) || !Plausible(member, n)) return;
          record.*member = static_cast<T>(n);
        } else {
          const std::optional<float> f = FloatValue(value);
          if (!f || !Plausible(member, static_cast<double>(*f))) return;
          record.*member = *f;
        }
        record.SetMissing(member, false);
      },
      kAccumulatedQuantities[index].Field);
}

// Signs and blanks are refused, unlike with the library's number parsers. After a false return out
// may hold part of the number and must not be used.
bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// "2026-07-01", on the calendar.
std::optional<DayCount> ParseIsoDay(std::string_view text) {
  DateTimeFields f;
  if (text.size() != 10 || !ReadDigits(text, 0, 4, f.Year) || text[4] != '-' || !ReadDigits(text, 5, 2, f.Month) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, f.Day)) {
    return std::nullopt;
  }
  // The tests above look at digits and dashes only, so month 13 gets this far. An exception from
  // EncodeDateTime becomes an empty result.
  try {
    return EncodeDateTime(f);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Two times of the same second (a day count holds a second only to within a hair).
bool SameSecond(DayCount a, DayCount b) { return std::llround(a * 86400.0) == std::llround(b * 86400.0); }

// Identical lines of a day beyond this are not a station's.
constexpr std::int64_t kMaxOccurrence = 100000;

}  // namespace

// Walks the text with one position. In "2026-07-01T10:00:00.250+09:00" the fixed part ends at 19,
// the fraction moves the position to 23 and the offset to 29, which must be the length of the
// text.
std::optional<PayloadTime> ParseIsoLocalTime(std::string_view text) {
  DateTimeFields f;
  // 20 is the shortest form, 19 characters and a "Z". Testing the length first keeps the fixed
  // positions read here inside the text.
  if (text.size() < 20 || !ReadDigits(text, 0, 4, f.Year) || text[4] != '-' || !ReadDigits(text, 5, 2, f.Month) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, f.Day) || text[10] != 'T' || !ReadDigits(text, 11, 2, f.Hour) ||
      text[13] != ':' || !ReadDigits(text, 14, 2, f.Minute) || text[16] != ':' || !ReadDigits(text, 17, 2, f.Second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point needs at least one digit after it, so "10:00:00.Z" is refused.
    if (at == digits) return std::nullopt;
  }
  PayloadTime out;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else {
    int hours = 0;
    int minutes = 0;
    // The length is compared first: exactly six characters must be left, so the sign and the colon
    // can be read without running past the end.
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || !ReadDigits(text, at + 1, 2, hours) ||
        text[at + 3] != ':' || !ReadDigits(text, at + 4, 2, minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: "-09:30" is -570, not -510.
    out.UtcOffsetMinutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
    at += 6;
  }
  if (at != text.size()) return std::nullopt;
  // Second 60, a leap second, is refused as well.
  if (f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Hour > 23 || f.Minute > 59 || f.Second > 59) return std::nullopt;
  try {
    out.Local = EncodeDateTime(f);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

// Searches with HeatLevelCode itself, so the words are spelled in one place for writing and
// reading. A new level must be added to this list too, or its word reads as unknown.
std::optional<HeatLevel> HeatLevelFromCode(std::string_view code) {
  for (HeatLevel level : {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                          HeatLevel::AlmostSafe}) {
    if (code == HeatLevelCode(level)) return level;
  }
  return std::nullopt;
}

std::optional<LiveMessage> DecodeLivePayload(std::string_view payload, std::string* error) {
  const std::optional<FloatJson> j = ParseObject(payload, error);
  if (!j) return std::nullopt;
  LiveMessage out;
  const std::optional<PayloadTime> time = TimeMember(*j, error);
  if (!time) return std::nullopt;
  out.Time = *time;
  // Everything starts missing, so that a field the live message does not carry cannot be taken for
  // a measured zero.
  out.Values.Missing = kAllFieldsMissing;
  for (std::size_t index : MainQuantityIndices()) SetQuantity(out.Values, index, Member(*j, QuantityKey(index)));
  // LivePayload makes no message while Measuring is 0, so a live message that arrived stands for a
  // measuring station.
  out.Values.Measuring = 1;
  if (const std::optional<std::string> level = StringMember(*j, "level")) out.Level = HeatLevelFromCode(*level);
  // An absent or different word compares unequal and means outdoor.
  out.Indoor = StringMember(*j, "index") == "indoor";
  out.IndexWbgt = WbgtMember(*j);
  return out;
}

std::optional<MinuteMessage> DecodeMinutePayload(std::string_view payload, std::string* error) {
  const std::optional<FloatJson> j = ParseObject(payload, error);
  if (!j) return std::nullopt;
  MinuteMessage out;
  const std::optional<PayloadTime> time = TimeMember(*j, error);
  if (!time) return std::nullopt;
  out.Time = *time;
  const std::optional<std::string> layout = StringMember(*j, "layout");
  // An empty optional is unequal to both words, so an absent layout is refused here and the
  // dereference below always has a value.
  if (layout != "short" && layout != "long") {
    SetError(error, "no layout");
    return std::nullopt;
  }
  out.LongLayout = *layout == "long";
  out.Samples = IntMember(*j, "samples");
  out.Average.Missing = out.Maximum.Missing = out.Minimum.Missing = kAllFieldsMissing;
  auto read = [&](std::size_t index) {
    const FloatJson* q = Member(*j, QuantityKey(index));
    // A quantity that is null or a plain number gives three missing values. With {"avg": 30.5}
    // only the average is filled, and the message still stands.
    const bool object = q != nullptr && q->is_object();
    SetQuantity(out.Average, index, object ? Member(*q, "avg") : nullptr);
    SetQuantity(out.Maximum, index, object ? Member(*q, "max") : nullptr);
    SetQuantity(out.Minimum, index, object ? Member(*q, "min") : nullptr);
  };
  if (out.LongLayout) {
    for (std::size_t index = 0; index < kAccumulatedCount; ++index) read(index);
  } else {
    for (std::size_t index : MainQuantityIndices()) read(index);
  }
  return out;
}

std::optional<StatusMessage> DecodeStatusPayload(std::string_view payload, std::string* error) {
  const std::optional<FloatJson> j = ParseObject(payload, error);
  if (!j) return std::nullopt;
  const std::optional<std::string> state = StringMember(*j, "state");
  if (state != "online" && state != "offline") {
    SetError(error, "no state");
    return std::nullopt;
  }
  StatusMessage out;
  out.Online = *state == "online";
  // Link and error text are taken only in the state they belong to: a link sent along with
  // "offline" is ignored.
  if (out.Online) out.Link = StringMember(*j, "link").value_or("");
  out.RecordingFailing = StringMember(*j, "recording") == "failing";
  if (out.RecordingFailing) out.RecordError = StringMember(*j, "record_error").value_or("");
  // Time is optional here, because OfflinePayload sends none. An unreadable time also just leaves
  // it empty, without setting error.
  if (const std::optional<std::string> time = StringMember(*j, "time")) out.Time = ParseIsoLocalTime(*time);
  return out;
}

// Only the time is required. Flags that are absent read as false and minutes as 0, so a sparse
// alert is still delivered.
std::optional<AlertMessage> DecodeAlertPayload(std::string_view payload, std::string* error) {
  const std::optional<FloatJson> j = ParseObject(payload, error);
  if (!j) return std::nullopt;
  AlertMessage out;
  const std::optional<PayloadTime> time = TimeMember(*j, error);
  if (!time) return std::nullopt;
  out.Time = *time;
  if (const std::optional<std::string> level = StringMember(*j, "level")) out.Level = HeatLevelFromCode(*level);
  out.Indoor = StringMember(*j, "index") == "indoor";
  out.IndexWbgt = WbgtMember(*j);
  out.Danger = BoolMember(*j, "danger");
  out.ContinuousHotMinutes = IntMember(*j, "continuous_hot_minutes");
  out.TodayHotMinutes = IntMember(*j, "today_hot_minutes");
  out.ContinuousLimitReached = BoolMember(*j, "continuous_limit_reached");
  out.DailyLimitPassed = BoolMember(*j, "daily_limit_passed");
  return out;
}

std::optional<JournalMessage> DecodeJournalPayload(std::string_view payload, std::string* error) {
  const std::optional<FloatJson> j = ParseObject(payload, error);
  if (!j) return std::nullopt;
  auto refuse = [&](const std::string& why) -> std::optional<JournalMessage> {
    SetError(error, why);
    return std::nullopt;
  };
  const std::optional<PayloadTime> time = TimeMember(*j, error);
  if (!time) return std::nullopt;
  const std::optional<std::string> dayText = StringMember(*j, "day");
  const std::optional<DayCount> day = dayText ? ParseIsoDay(*dayText) : std::nullopt;
  if (!day) return refuse("no day");
  const std::optional<std::string> line = StringMember(*j, "line");
  if (!line) return refuse("no line");
  // Must come before the line end is added below: the parser is to be given exactly one line.
  if (line->find_first_of("\r\n") != std::string::npos) return refuse("more than one line");
  std::string bytes;
  try {
    bytes = Utf8ToCp932(*line);
  } catch (const std::exception&) {
    return refuse("the line does not fit the journal's encoding");
  }
  // Counted in CP932 bytes and before the line end is added. A kanji that takes three bytes in
  // UTF-8 takes two there, so the length of the JSON string would be the wrong measure.
  if (bytes.size() > kMaxJournalLine) return refuse("line too long (" + std::to_string(bytes.size()) + " bytes)");
  bytes += "\r\n";
  JournalContents parsed = ParseJournal(bytes, *day);
  // Both counts matter: one good event next to a skipped line is refused as well.
  if (parsed.Events.size() != 1 || parsed.SkippedLines != 0) return refuse("the line is not one journal event of its day");
  JournalMessage out;
  out.Day = *day;
  out.UtcOffsetMinutes = time->UtcOffsetMinutes;
  out.Event = std::move(parsed.Events.front());
  out.Line = *line;
  // Only the form the station writes: the bytes on disk must be what JournalLine makes of them.
  if (JournalLine(out.Event) != out.Line) return refuse("the line is not in the journal's own form");
  // The fields say what the line says.
  const JournalEvent& e = out.Event;
  if (!SameSecond(time->Local, e.Time)) return refuse("time and line disagree");
  if (StringMember(*j, "kind") != e.Kind) return refuse("kind and line disagree");
  // An absent key is unequal even to an empty string, so a field the event leaves empty must still
  // be sent as "".
  if (StringMember(*j, "text") != e.Text || StringMember(*j, "value") != e.Value ||
      StringMember(*j, "source") != e.Source || StringMember(*j, "person") != e.Person) {
    return refuse("fields and line disagree");
  }
  const FloatJson* written = Member(*j, "written");
  // Null and absent both mean "no written time" and pass only when the line has none either.
  // Otherwise both sides need a time, equal to the second.
  if (written != nullptr && !written->is_null()) {
    const std::optional<PayloadTime> w =
        written->is_string() ? ParseIsoLocalTime(written->get<std::string>()) : std::nullopt;
    if (!w || !e.Written || !SameSecond(w->Local, *e.Written)) return refuse("written and line disagree");
  } else if (e.Written) {
    return refuse("written and line disagree");
  }
  const FloatJson* occurrence = Member(*j, "occurrence");
  // The range is tested on the 64-bit value, before the cast to int below could cut it. 1.0 and
  // "1" are refused, as they are not JSON integers.
  if (occurrence == nullptr || !occurrence->is_number_integer() || occurrence->get<std::int64_t>() < 1 ||
      occurrence->get<std::int64_t>() > kMaxOccurrence) {
    return refuse("no occurrence");
  }
  out.Occurrence = static_cast<int>(occurrence->get<std::int64_t>());
  return out;
}

}  // namespace orb
