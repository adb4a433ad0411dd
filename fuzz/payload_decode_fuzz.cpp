// libFuzzer target for reading back what stations publish: any bytes as a live, minute, status or
// alert or journal payload, and minute payloads the station's own code writes from records of any
// values. Properties: no decoder crashes or throws; a value it gives is one the quantity can have;
// a journal line it gives is one event of its day in the journal's own form, which the office may
// write as it is; and a minute message the station writes decodes to exactly its records: every
// plausible float back bit for bit, everything else missing, so that an archive row equals the
// station's own row.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "common/ansifile.h"
#include "fuzz_support.h"
#include "monitor/statistics.h"
#include "publish/payload_decode.h"
#include "publish/payloads.h"

using orb::fuzz::Check;
using orb::MeasurementRecord;

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every value a decoded record holds is plausible for its quantity.
void CheckPlausible(const MeasurementRecord& record) {
  for (const orb::AccumulatedQuantity& q : orb::kAccumulatedQuantities) {
    std::visit(
        [&](auto field) {
          if (record.Has(field)) Check(orb::Plausible(field, static_cast<double>(record.*field)), "an implausible value decoded");
        },
        q.Field);
  }
}

// What the station would have published for the record: plausible values as they are; a value
// that is missing or implausible comes back missing.
// Every quantity of the long layout, or the seven main ones that a short minute carries.
void CheckRoundTrip(const MeasurementRecord& sent, const MeasurementRecord& got, bool longLayout) {
  for (std::size_t index = 0; index < orb::kAccumulatedQuantities.size(); ++index) {
    const auto& main = orb::MainQuantityIndices();
    if (!longLayout && std::find(main.begin(), main.end(), index) == main.end()) continue;
    const orb::AccumulatedQuantity& q = orb::kAccumulatedQuantities[index];
    std::visit(
        [&](auto field) {
          const auto value = sent.*field;
          const bool expected = sent.Has(field) && orb::Plausible(field, static_cast<double>(value));
          Check(got.Has(field) == expected, "a value came back present or missing unlike it went");
          if (!expected) return;
          if constexpr (std::is_same_v<decltype(value), const float>) {
            Check(SameBits(got.*field, value), "a float came back as another float");
          } else {
            Check(got.*field == value, "a whole number came back changed");
          }
        },
        q.Field);
  }
}

MeasurementRecord RandomRecord(FuzzedDataProvider& in) {
  MeasurementRecord r;
  r.Missing = in.ConsumeIntegral<std::uint32_t>();
  for (const orb::AccumulatedQuantity& q : orb::kAccumulatedQuantities) {
    std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(r.*field)>;
          if constexpr (std::is_same_v<T, float>) {
            // Half the time a value of the quantity's own range, else any bits at all.
            r.*field = in.ConsumeBool() ? static_cast<float>(in.ConsumeFloatingPointInRange<double>(-60.0, 130.0))
                                        : in.ConsumeFloatingPoint<float>();
          } else {
            r.*field = in.ConsumeIntegral<std::int32_t>();
          }
        },
        q.Field);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    // Bytes as they may come from a broker.
    const std::string payload = in.ConsumeRemainingBytesAsString();
    if (const auto live = orb::DecodeLivePayload(payload)) CheckPlausible(live->Values);
    if (const auto minute = orb::DecodeMinutePayload(payload)) {
      CheckPlausible(minute->Average);
      CheckPlausible(minute->Maximum);
      CheckPlausible(minute->Minimum);
    }
    (void)orb::DecodeStatusPayload(payload);
    (void)orb::DecodeAlertPayload(payload);
    if (const auto journal = orb::DecodeJournalPayload(payload)) {
      Check(journal->Line.find_first_of("\r\n") == std::string::npos, "a journal line with a line break");
      const std::string bytes = orb::Utf8ToCp932(journal->Line);
      Check(bytes.size() <= orb::kMaxJournalLine, "a journal line beyond the limit");
      const orb::JournalContents again = orb::ParseJournal(bytes + "\r\n", journal->Day);
      Check(again.Events.size() == 1 && again.SkippedLines == 0, "a journal line that is not one event of its day");
      Check(orb::JournalLine(again.Events.front()) == journal->Line, "a journal line not in the journal's form");
      Check(journal->Occurrence >= 1, "a journal occurrence below one");
    }
    return 0;
  }
  // A minute the station writes, back through the decoder.
  const bool longLayout = in.ConsumeBool();
  const MeasurementRecord average = RandomRecord(in);
  const MeasurementRecord maximum = RandomRecord(in);
  const MeasurementRecord minimum = RandomRecord(in);
  const orb::DayCount minute = 45000 + in.ConsumeIntegralInRange<int>(0, 40000) + in.ConsumeIntegralInRange<int>(0, 1439) / 1440.0;
  const std::string payload = orb::MinutePayload(minute, 540, longLayout, 60, average, maximum, minimum);
  std::string error;
  const auto decoded = orb::DecodeMinutePayload(payload, &error);
  Check(decoded.has_value(), "the station's own minute message was refused");
  Check(decoded->LongLayout == longLayout && decoded->Samples == 60, "layout or samples changed");
  CheckRoundTrip(average, decoded->Average, longLayout);
  CheckRoundTrip(maximum, decoded->Maximum, longLayout);
  CheckRoundTrip(minimum, decoded->Minimum, longLayout);
  return 0;
}
