#pragma once
// The six calibration setpoints of the sensor, their defaults and text forms, and the ini layout
// they share between BaseSetpoint.ini and the technician's ".orb" files.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orb {

struct TSetpointSet {
  float AT_Revice0 = 0;
  float AT_Revice1 = 0;
  float ORB_Revice0 = 0;
  float ORB_Revice1 = 0;
  float ORB_Coef = 3;
  float ChipStdV = 2500;

  bool operator==(const TSetpointSet&) const = default;
};

struct SetpointField {
  float TSetpointSet::*Field;
  const char* Section;
  const char* Key;
  const char* Code;  // the sensor's register
  float Default;
  int Decimals;  // "%1.3f" or "%4.0f"
  int MinWidth;
};

inline constexpr std::size_t kSetpointCount = 6;
// In the order of the file, the edits and the takes.
extern const std::array<SetpointField, kSetpointCount> kSetpointFields;

void ResetSetpoints(TSetpointSet& set);
// Every field from its key; a missing file, section or key, an empty value or one that is not a
// number gives that field's default. Nothing is reported.
void LoadSetpointFile(TSetpointSet& set, const std::filesystem::path& path);
// The six keys in one rewrite of the file, keeping every other line; a failure is silent.
void SaveSetpointFile(const TSetpointSet& set, const std::filesystem::path& path);

// The field's text as shown in its edit and sent to the sensor: "%1.3f", or "%4.0f" for the
// reference voltage.
std::string SetpointText(const TSetpointSet& set, std::size_t index);
// Takes the six texts in order up to the first that is not a number, and returns its index
// (nullopt when all six were taken). Fields from the bad one on keep their values.
std::optional<std::size_t> TakeSetpointTexts(TSetpointSet& set, const std::array<std::string, kSetpointCount>& texts);

// The sensor's write key from BaseSetpoint.ini, section "Sensor", key "WriteKey": exactly four
// decimal digits, or nullopt. The program reads it and never writes it.
std::optional<std::string> ReadWriteKey(const std::filesystem::path& baseSetpointPath);

}  // namespace orb
