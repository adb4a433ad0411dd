// The setpoint file a technician picks, and the write key in BaseSetpoint.ini.
// Properties: every field is either the number its key holds or its default, never anything
// else; what is saved loads back bit for bit (but for the sign of a zero: number text never
// writes -0) and keeps every other key; the write key is exactly four decimal digits or nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "common/inifile.h"
#include "common/numtext.h"
#include "fuzz_support.h"
#include "settings/setpoints.h"

using orb::fuzz::Check;

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A saved -0 comes back as 0, the same number.
bool SameSaved(float saved, float loaded) {
  return saved == 0.0f ? loaded == 0.0f && !std::signbit(loaded) : SameBits(saved, loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const auto path = orb::fuzz::WriteScratchFile("fuzz.orb", content);
  const orb::IniFile file(path);

  orb::TSetpointSet set;
  set.AT_Revice0 = set.AT_Revice1 = set.ORB_Revice0 = set.ORB_Revice1 = set.ORB_Coef = set.ChipStdV = -4321.5f;
  orb::LoadSetpointFile(set, path);
  for (const orb::SetpointField& f : orb::kSetpointFields) {
    const float value = set.*f.Field;
    const std::optional<float> parsed = orb::ParseSingle(file.ReadString(f.Section, f.Key, ""));
    Check(parsed ? SameBits(value, *parsed) : SameBits(value, f.Default), "a setpoint is neither its number nor its default");
  }

  const std::optional<std::string> key = orb::ReadWriteKey(path);
  if (key) {
    Check(key->size() == 4 && key->find_first_not_of("0123456789") == std::string::npos, "a write key not of four digits");
    Check(*key == file.ReadString("Sensor", "WriteKey", ""), "a write key not from its key");
  }

  const auto candidates = orb::fuzz::Candidates(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : candidates) before.push_back(file.ReadString(s, k, "\x01"));
  orb::SaveSetpointFile(set, path);
  orb::TSetpointSet again;
  orb::LoadSetpointFile(again, path);
  for (const orb::SetpointField& f : orb::kSetpointFields) {
    Check(SameSaved(set.*f.Field, again.*f.Field), "a saved setpoint loads back differently");
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto& [s, k] = candidates[c];
    bool ours = false;
    for (const orb::SetpointField& f : orb::kSetpointFields) {
      ours = ours || (orb::fuzz::Lower(orb::fuzz::Trim(s)) == orb::fuzz::Lower(f.Section) &&
                      orb::fuzz::Lower(orb::fuzz::Trim(k)) == orb::fuzz::Lower(f.Key));
    }
    if (!ours) Check(file.ReadString(s, k, "\x01") == before[c], "saving setpoints changed another key");
  }
  return 0;
}
