#pragma once
// The JSON of every message the station publishes. Times are ISO 8601 local time with the UTC
// offset; each value's unit is part of its key (air_temp_c, humidity_pct, abs_humidity_g_kg).
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"
#include "polling/measurement.h"
#include "publish/publish_settings.h"

namespace orb {

// "2026-07-01T10:00:00+09:00" (seconds, no fraction).
std::string IsoLocalTime(DayCount local, int utcOffsetMinutes);
// The system's offset from UTC at that local time, in minutes east.
int LocalUtcOffsetMinutes(DayCount local);
// "danger", "severe_warning", "warning", "caution", "almost_safe".
const char* HeatLevelCode(HeatLevel level);
// The publishing key of each accumulated quantity, by its index in kAccumulatedQuantities
// ("air_temp_c" ... "da_output").
const char* QuantityKey(std::size_t index);
// The seven main quantities as indices into kAccumulatedQuantities, in the order of the short
// minute row.
const std::array<std::size_t, 7>& MainQuantityIndices();

// The seven main values, the level and the WBGT it is taken from; nothing while the record is
// not fresh (a silent sensor's last values are never published as current). A value without a
// measurement is null, and so is the level when its WBGT is.
std::optional<std::string> LivePayload(const MeasurementRecord& live, const HeatStressSettings& heat, DayCount now,
                                       int utcOffsetMinutes);
// A minute row: averages, maxima and minima of the seven main quantities, or of all 21 in the
// long layout. time is the minute the row is written under in the day file.
std::string MinutePayload(DayCount rowTime, int utcOffsetMinutes, bool longLayout, int samples,
                          const MeasurementRecord& average, const MeasurementRecord& maximum,
                          const MeasurementRecord& minimum);
// "online" and the link's state: "collecting", "reconnecting", "sensor silent" or "stopped";
// "recording": "ok", or "failing" with the reason in "record_error" while rows cannot be written.
std::string OnlinePayload(std::string_view link, DayCount now, int utcOffsetMinutes,
                          const std::string* recordError = nullptr);
// The broker's last will, and what a station that closes says.
std::string OfflinePayload();
// A heat-stress alert: the level (null without fresh data) and today's hot minutes.
std::string AlertPayload(DayCount now, int utcOffsetMinutes, std::optional<HeatLevel> level, double wbgt,
                         const HeatStressSettings& heat, const ExposureCounter& exposure);

// A journal event: its line exactly as the station's day journal holds it (so that the office's
// copy has the same bytes), the day of the file it went to, and its fields for readers that do not
// parse lines. occurrence counts identical lines of that day (1 for the first): an event said
// twice in the same second is two lines, a message delivered twice is one.
std::string JournalPayload(const JournalEvent& event, const std::string& line, int occurrence, int utcOffsetMinutes);

// The occurrence of each journal line: identical lines of the clock's day counted as they are
// published, forgotten when the day changes (a line carries its second, so no two days share one).
class JournalRepeats {
 public:
  int Next(const std::string& line, DayCount now);

 private:
  std::map<std::string, int> seen_;
  DayCount day_ = -1;
};

struct TopicMessage {
  std::string Topic;
  std::string Payload;
};
// Home Assistant discovery: one retained config message per read-out, the level and the link.
std::vector<TopicMessage> DiscoveryMessages(const PublishSettings& settings);

}  // namespace orb
