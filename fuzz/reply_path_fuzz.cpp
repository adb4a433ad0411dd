// The reply path: bytes from the port, through the frame check and the read transaction, into
// the live record at the next poll step.
// Properties: a field changes only to the value of a reply pair that parses to exactly that
// value, so a value that does not parse never changes a field; the time stamp and the measuring
// flag are never touched by decoding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/numtext.h"
#include "fuzz_support.h"
#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "polling/measurement.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"
#include "support/fake_serial_port.h"

using orb::MeasurementRecord;
using orb::fuzz::Check;

namespace {

constexpr float MeasurementRecord::*kSingleFields[] = {
    &MeasurementRecord::AirTemp,         &MeasurementRecord::Humidity,        &MeasurementRecord::GlobeTemp,
    &MeasurementRecord::AirProbeTemp1,   &MeasurementRecord::AirProbeTemp2,   &MeasurementRecord::GlobeProbeTemp1,
    &MeasurementRecord::GlobeProbeTemp2, &MeasurementRecord::ShtTemp,         &MeasurementRecord::ShtHumidity,
    &MeasurementRecord::GlobeTempDiff,   &MeasurementRecord::WbgtIndoor,      &MeasurementRecord::WbgtOutdoor,
    &MeasurementRecord::AbsHumidity,     &MeasurementRecord::DewPoint,        &MeasurementRecord::WetBulbTemp,
    &MeasurementRecord::InternalTemp,    &MeasurementRecord::GlobeTempRaw,    &MeasurementRecord::CpuLoad,
    &MeasurementRecord::SupplyVoltage,   &MeasurementRecord::DaOutput,        &MeasurementRecord::SensorModel,
    &MeasurementRecord::SensorVersion,
};
constexpr std::int32_t MeasurementRecord::*kIntegerFields[] = {
    &MeasurementRecord::AdRate, &MeasurementRecord::SystemState, &MeasurementRecord::HardwareState,
    &MeasurementRecord::SoftwareState,
};
constexpr float kUnsetSingle = -1234.5625f;
constexpr std::int32_t kUnsetInteger = -77777;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string WireFrame(const std::string& payload) {
  const std::string marked = "<" + payload + ">";
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(orb::FrameChecksum(marked)));
  return marked + digits + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  orb::test::FakeSerialPort port;
  orb::LinkController link{port, {}};
  orb::TestClock clock{45000.5};
  orb::RegisterTransactions transactions{link, clock};
  orb::MeasurementStore store;
  orb::PollCycle cycle{link, transactions, store, clock};
  link.OpenLink();
  cycle.PollStep();  // sends the first read request

  MeasurementRecord& live = store.LiveRecord;
  for (auto field : kSingleFields) live.*field = kUnsetSingle;
  for (auto field : kIntegerFields) live.*field = kUnsetInteger;
  live.Time = 123.25;
  live.Measuring = 7;

  // Mostly a well-framed reply, so that decoding is reached; sometimes raw bytes.
  const bool framed = in.ConsumeBool();
  const std::string body = in.ConsumeRandomLengthString(400);
  const std::string stream = framed ? WireFrame("AD," + body) : body;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, stream.size() - at);
    port.Receive(std::string_view(stream).substr(at, n));
    at += n;
  }

  // What decoding may use: the values of the first five reply pairs.
  std::vector<std::optional<float>> singles;
  std::vector<std::optional<double>> numbers;
  if (transactions.ReplyReceived == 1) {
    for (std::size_t i = 0; i < 5; ++i) {
      singles.push_back(orb::ParseSingle(transactions.ReplyTable[i].Value));
      numbers.push_back(orb::ParseNumber(transactions.ReplyTable[i].Value));
    }
  }
  cycle.PollStep();

  for (auto field : kSingleFields) {
    const float now = live.*field;
    if (SameBits(now, kUnsetSingle)) continue;
    bool backed = false;
    for (const auto& v : singles) backed = backed || (v && SameBits(*v, now));
    Check(backed, "a field changed to a value no reply pair holds");
  }
  for (auto field : kIntegerFields) {
    const std::int32_t now = live.*field;
    if (now == kUnsetInteger) continue;
    bool backed = false;
    for (const auto& v : numbers) backed = backed || (v && std::trunc(*v) == static_cast<double>(now));
    Check(backed, "a whole-number field changed to a value no reply pair holds");
  }
  Check(live.Time == 123.25 && live.Measuring == 7, "decoding touched the time or the measuring flag");
  return 0;
}
