// The per-second recording switch in BaseSetpoint.ini.
// Properties: the switch is on exactly when its value is an integer other than zero (checked here
// by hand); what is saved loads back and every other key is kept.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>

#include "common/inifile.h"
#include "fuzz_support.h"
#include "monitor/record_switch.h"

using orb::fuzz::Check;

namespace {

// Whether the text is an integer other than zero; nullopt when it is not an integer in the forms
// the settings files use, or too long to judge by hand here.
std::optional<bool> NonZeroInteger(const std::string& raw) {
  const std::optional<std::string> digits = orb::fuzz::IntegerDigits(raw);
  if (!digits || digits->size() > 12) return std::nullopt;
  return digits->find_first_not_of('0') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool initial = in.ConsumeBool();
  const std::string content = in.ConsumeRemainingBytesAsString();
  const auto path = orb::fuzz::WriteScratchFile("BaseSetpoint.ini", content);
  const orb::IniFile file(path);

  bool secRec = initial;
  orb::LoadRecordSwitch(path, secRec);
  const std::string raw = file.ReadString("Record", "SecRec", "\x01");
  if (raw == "\x01") {
    Check(!secRec, "a missing switch reads as on");
  } else if (const auto on = NonZeroInteger(raw)) {
    Check(secRec == *on, "the switch does not follow its integer");
  } else if (raw.size() <= 14) {
    Check(!secRec, "a switch that is not an integer reads as on");
  }

  const auto candidates = orb::fuzz::Candidates(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : candidates) before.push_back(file.ReadString(s, k, "\x01"));
  orb::SaveRecordSwitch(path, !secRec);
  bool again = secRec;
  orb::LoadRecordSwitch(path, again);
  Check(again == !secRec, "a saved switch loads back differently");
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto& [s, k] = candidates[c];
    if (orb::fuzz::Lower(orb::fuzz::Trim(s)) == "record" && orb::fuzz::Lower(orb::fuzz::Trim(k)) == "secrec") continue;
    Check(file.ReadString(s, k, "\x01") == before[c], "saving the switch changed another key");
  }
  return 0;
}
