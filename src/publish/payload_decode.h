#pragma once
// Reading back what a station publishes (payloads.h), for a subscriber that must keep the values
// exactly: a number is read straight from its text as single precision, as the station held it
// (the payload carries each float's shortest text, which reads back as the same float), so that a
// minute row written from a decoded message has the bytes of the station's own row. A value that
// is null, not a number, or not plausible for its quantity is missing, as the station would have
// had it. A payload that is not one of these messages gives nothing and says why.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"
#include "polling/measurement.h"

namespace orb {

// Payloads longer than this are not read: no station message comes near it.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

struct PayloadTime {
  DayCount Local = 0;  // the station's local time, as its files label it
  int UtcOffsetMinutes = 0;
};
// "2026-07-01T10:00:00+09:00" (also "Z", and a fraction of a second, which is dropped); nothing
// for any other text or a date that is not in the calendar.
std::optional<PayloadTime> ParseIsoLocalTime(std::string_view text);

// "danger" ... "almost_safe"; nothing for any other word.
std::optional<HeatLevel> HeatLevelFromCode(std::string_view code);

struct LiveMessage {
  PayloadTime Time;
  // The seven main values; every other field is missing.
  MeasurementRecord Values;
  // The station's level (its own thresholds), nothing when it had no WBGT to take it from.
  std::optional<HeatLevel> Level;
  bool Indoor = false;  // which WBGT the level is taken from
  std::optional<float> IndexWbgt;
};

struct MinuteMessage {
  PayloadTime Time;  // the row's minute
  bool LongLayout = false;
  int Samples = 0;
  // The quantities of the layout; the others, and each value that was null, are missing.
  MeasurementRecord Average;
  MeasurementRecord Maximum;
  MeasurementRecord Minimum;
};

struct StatusMessage {
  bool Online = false;
  // "collecting", "reconnecting", "sensor silent", "stopped" (empty when offline).
  std::string Link;
  bool RecordingFailing = false;
  std::string RecordError;
  std::optional<PayloadTime> Time;
};

struct AlertMessage {
  PayloadTime Time;
  std::optional<HeatLevel> Level;
  bool Indoor = false;
  std::optional<float> IndexWbgt;
  bool Danger = false;
  int ContinuousHotMinutes = 0;
  int TodayHotMinutes = 0;
  bool ContinuousLimitReached = false;
  bool DailyLimitPassed = false;
};

struct JournalMessage {
  DayCount Day = 0;  // whole day: the file the line belongs in
  int UtcOffsetMinutes = 0;
  JournalEvent Event;
  // The line as the station wrote it (UTF-8, without its line end); it fits CP932 and the journal's
  // line limit, parses as Event and is exactly what JournalLine makes of it.
  std::string Line;
  int Occurrence = 1;
};

std::optional<LiveMessage> DecodeLivePayload(std::string_view payload, std::string* error = nullptr);
std::optional<MinuteMessage> DecodeMinutePayload(std::string_view payload, std::string* error = nullptr);
std::optional<StatusMessage> DecodeStatusPayload(std::string_view payload, std::string* error = nullptr);
std::optional<AlertMessage> DecodeAlertPayload(std::string_view payload, std::string* error = nullptr);
// Strict: the line must be one journal event of the day named, and every field must say what the
// line says; anything else is refused whole, since the line is written to disk as it came.
std::optional<JournalMessage> DecodeJournalPayload(std::string_view payload, std::string* error = nullptr);

}  // namespace orb
