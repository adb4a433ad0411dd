// The heat-stress settings in BaseSetpoint.ini, edited by hand.
// Properties: the thresholds are always strictly descending and finite; each is the number its
// key holds or its default, unless the four together were unusable and all are the defaults;
// the index is indoor only when the file says so; what is saved loads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <optional>
#include <string>

#include "common/inifile.h"
#include "common/numtext.h"
#include "fuzz_support.h"
#include "monitor/heat_stress.h"

using orb::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const auto path = orb::fuzz::WriteScratchFile("BaseSetpoint.ini", content);
  const orb::IniFile file(path);
  const orb::HeatStressSettings defaults;
  const char* keys[4] = {"Danger", "SevereWarning", "Warning", "Caution"};

  orb::HeatStressSettings s;
  orb::LoadHeatStressSettings(path, s);
  bool allDefault = true;
  bool eachFromItsKey = true;
  for (int i = 0; i < 4; ++i) {
    Check(std::isfinite(s.Thresholds[i]), "a threshold that is not a number");
    if (i > 0) Check(s.Thresholds[i] < s.Thresholds[i - 1], "thresholds not strictly descending");
    allDefault = allDefault && s.Thresholds[i] == defaults.Thresholds[i];
    const std::optional<double> parsed = orb::ParseNumber(file.ReadString("HeatStress", keys[i], ""));
    eachFromItsKey = eachFromItsKey && s.Thresholds[i] == (parsed ? *parsed : defaults.Thresholds[i]);
  }
  Check(allDefault || eachFromItsKey, "a threshold from nowhere");
  if (s.UseIndoor) {
    Check(orb::fuzz::Lower(file.ReadString("HeatStress", "Index", "")) == "indoor", "indoor chosen without the file saying so");
  }

  orb::SaveHeatStressSettings(path, s);
  orb::HeatStressSettings again;
  orb::LoadHeatStressSettings(path, again);
  Check(again.UseIndoor == s.UseIndoor, "the saved index loads back differently");
  for (int i = 0; i < 4; ++i) Check(again.Thresholds[i] == s.Thresholds[i], "a saved threshold loads back differently");
  return 0;
}
