#include "polling/poll_cycle.h"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "common/clock.h"
#include "common/numtext.h"
#include "link/link_controller.h"
#include "polling/measurement.h"
#include "polling/transactions.h"

namespace orb {

const std::array<std::string, 31> CommandTable = {
    kVersionText,
    "M01", "M02", "M05", "M11", "M12",  // group 1
    "M21", "M22", "M31", "M32", "M33",  // group 2
    "C11", "C12", "C16", "C17", "C21",  // group 3
    "C22", "C32", "C50", "C51", "C52",  // group 4
    "S00", "S01", "S11", "S12", "S13",  // group 5
    "M00", "M00", "M00", "M00", "M00",  // never requested, fill nothing
};

namespace {

constexpr int kGroupSize = 5;
constexpr int kGroupCount = 5;
constexpr std::size_t kDecodedReplyEntries = 5;
// The first command index of the group requested for each remainder of the group counter: the
// first step after start-up (counter 1) asks for group 2.
constexpr std::array<std::size_t, kGroupCount> kFirstIndexOfRemainder = {1, 6, 11, 16, 21};

using SingleField = float MeasurementRecord::*;
using IntegerField = std::int32_t MeasurementRecord::*;
using Field = std::variant<std::monostate, SingleField, IntegerField>;

// The live-record field that each command-table index fills; index 0 and 26-30 fill none.
const std::array<Field, 31> kFieldOfIndex = {
    std::monostate{},
    &MeasurementRecord::AirTemp,         &MeasurementRecord::Humidity,
    &MeasurementRecord::GlobeTemp,       &MeasurementRecord::ShtTemp,
    &MeasurementRecord::ShtHumidity,     &MeasurementRecord::WbgtOutdoor,
    &MeasurementRecord::WbgtIndoor,      &MeasurementRecord::AbsHumidity,
    &MeasurementRecord::DewPoint,        &MeasurementRecord::WetBulbTemp,
    &MeasurementRecord::InternalTemp,    &MeasurementRecord::GlobeTempRaw,
    &MeasurementRecord::AirProbeTemp1,   &MeasurementRecord::AirProbeTemp2,
    &MeasurementRecord::GlobeProbeTemp1, &MeasurementRecord::GlobeProbeTemp2,
    &MeasurementRecord::GlobeTempDiff,   &MeasurementRecord::CpuLoad,
    &MeasurementRecord::SupplyVoltage,   &MeasurementRecord::AdRate,
    &MeasurementRecord::SensorModel,     &MeasurementRecord::SensorVersion,
    &MeasurementRecord::SystemState,     &MeasurementRecord::HardwareState,
    &MeasurementRecord::SoftwareState,
    std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
};

// Whole-number items arrive as decimal text too; they are truncated toward zero. A value that
// does not fit the field is treated like text that does not convert.
std::optional<std::int32_t> ParseTruncatedInt(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  const double whole = std::trunc(*value);
  if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(whole);
}

std::uint32_t BitOf(const Field& field) {
  if (const auto* single = std::get_if<SingleField>(&field)) return MeasurementRecord::FieldBit(*single);
  if (const auto* integer = std::get_if<IntegerField>(&field)) return MeasurementRecord::FieldBit(*integer);
  return 0;
}

// Converts the text into the field. A value that does not convert, or lies outside what the
// quantity can be, leaves the field as it was and returns false: the field is then missing.
bool Store(MeasurementRecord& record, const Field& field, std::string_view text) {
  if (const auto* single = std::get_if<SingleField>(&field)) {
    const std::optional<float> value = ParseSingle(text);
    if (!value || !Plausible(*single, static_cast<double>(*value))) return false;
    record.*(*single) = *value;
  } else if (const auto* integer = std::get_if<IntegerField>(&field)) {
    const std::optional<std::int32_t> value = ParseTruncatedInt(text);
    if (!value || !Plausible(*integer, static_cast<double>(*value))) return false;
    record.*(*integer) = *value;
  }
  return true;
}

constexpr double kNever = -std::numeric_limits<double>::infinity();
constexpr std::size_t kLastPolledIndex = 25;

}  // namespace

PollCycle::PollCycle(LinkController& link, RegisterTransactions& transactions, MeasurementStore& store,
                     const Clock& clock)
    : link_(link), transactions_(transactions), store_(store), clock_(clock), resumedAt_(kNever),
      lastReplyAt_(kNever) {
  heardAt_.fill(kNever);
  // Nothing has been heard yet: no field holds a measurement.
  store_.LiveRecord.Missing = kAllFieldsMissing;
}

void PollCycle::MainTimerTimer() {
  if (!link_.Connected() || PollEnabled != 1) {
    store_.LiveRecord.Measuring = 0;
    running_ = false;
    return;
  }
  // A clock set back (a time correction, a change of season) makes every earlier reply look
  // newer than now: begin again as after a resume, so that nothing stale passes for fresh.
  const double now = clock_.Now();
  if (running_ && (now < resumedAt_ || (lastReplyAt_ != kNever && now < lastReplyAt_))) running_ = false;
  if (!running_) {
    // A start, a reconnection or the end of a write: nothing heard before counts any more.
    running_ = true;
    resumedAt_ = now;
    heardAt_.fill(kNever);
    lastReplyAt_ = kNever;
  }
  PollStep();
  RefreshMissing();
  store_.LiveRecord.Measuring = Measured() ? 1 : 0;
  pushCounter_ = (pushCounter_ + 1) % kGroupCount;
  if (pushCounter_ != 0) return;
  PushHistory(store_, clock_, store_.LiveRecord.Measuring);
  if (UpdateDisplay) UpdateDisplay();
}

bool PollCycle::Fresh(double arrivedAt) const {
  // Compared in whole milliseconds, so that day-count rounding cannot move the edge.
  const double ageMs = std::round((clock_.Now() - arrivedAt) * 86400000.0);
  return arrivedAt != kNever && ageMs >= 0 && ageMs <= kFreshReplySeconds * 1000.0;
}

bool PollCycle::SensorAnswering() const { return Fresh(lastReplyAt_); }

bool PollCycle::Measured() const {
  if (!SensorAnswering()) return false;
  for (std::size_t index = 1; index <= kLastPolledIndex; ++index) {
    if (heardAt_[index] == kNever) return false;
  }
  return true;
}

void PollCycle::RefreshMissing() {
  std::uint32_t missing = invalid_ | MeasurementRecord::FieldBit(&MeasurementRecord::DaOutput);
  for (std::size_t index = 1; index <= kLastPolledIndex; ++index) {
    if (!Fresh(heardAt_[index])) missing |= BitOf(kFieldOfIndex[index]);
  }
  store_.LiveRecord.Missing = missing;
}

void PollCycle::PollStep() {
  // The counter wraps at 256, which is not a multiple of five: group 1 then comes twice in a row.
  ++groupCounter_;
  const std::size_t first = kFirstIndexOfRemainder[groupCounter_ % kGroupCount];
  for (std::size_t i = 0; i < static_cast<std::size_t>(kGroupSize); ++i) {
    transactions_.RequestTable[i].Name = CommandTable[first + i];
  }
  // A reply left in the table from before a stop (or from before the clock was set back) is old
  // news, not an answer to this run.
  if (transactions_.ReplyReceived == 1 && transactions_.ReplyTime >= resumedAt_ &&
      transactions_.ReplyTime <= clock_.Now()) {
    DecodeReply();
  }
  transactions_.SendReadRequest();
}

void PollCycle::DecodeReply() {
  const double arrived = transactions_.ReplyTime;
  lastReplyAt_ = std::max(lastReplyAt_, arrived);
  MeasurementRecord& live = store_.LiveRecord;
  // Matched by code, not by position: a reply may list its items in any order, and a late reply
  // to an earlier group still lands in its own fields.
  for (std::size_t entry = 0; entry < kDecodedReplyEntries; ++entry) {
    const NamedValue& pair = transactions_.ReplyTable[entry];
    for (std::size_t index = 1; index < CommandTable.size(); ++index) {
      if (pair.Name != CommandTable[index]) continue;
      const std::uint32_t bit = BitOf(kFieldOfIndex[index]);
      if (bit == 0) continue;
      heardAt_[index] = std::max(heardAt_[index], arrived);
      if (Store(live, kFieldOfIndex[index], pair.Value)) invalid_ &= ~bit;
      else invalid_ |= bit;
      live.Missing = (live.Missing & ~bit) | (invalid_ & bit);
    }
  }
}

}  // namespace orb
