/*
 * Moves calibration values between a TSetpointSet, ini files and edit texts, driven by one table
 * that ties a member pointer to its section, key, default and number format. Resetting, loading,
 * saving and text conversion walk or index that table, so they agree on order and keys. File
 * exceptions are caught here, so callers see only values or an empty result.
 */
#include "settings/setpoints.h"

#include <exception>
#include <vector>

#include "common/inifile.h"
#include "common/numtext.h"

namespace orb {

// The write sequence picks rows by index: it sends row 4, ORB_Coef, to register E01. Reordering
// the rows would put values into the wrong registers.
const std::array<SetpointField, kSetpointCount> kSetpointFields = {{
    {&TSetpointSet::AT_Revice0, "Early-ORB", "AT_Revice0", "E16", 0, 3, 1},
    {&TSetpointSet::AT_Revice1, "Early-ORB", "AT_Revice1", "E17", 0, 3, 1},
    {&TSetpointSet::ORB_Revice0, "Early-ORB", "ORB_Revice0", "E11", 0, 3, 1},
    {&TSetpointSet::ORB_Revice1, "Early-ORB", "ORB_Revice1", "E12", 0, 3, 1},
    {&TSetpointSet::ORB_Coef, "Early-ORB", "ORB_Coef", "E01", 3, 3, 1},
    {&TSetpointSet::ChipStdV, "System", "ChipStdV", "P32", 2500, 0, 4},
}};

void ResetSetpoints(TSetpointSet& set) {
  for (const SetpointField& f : kSetpointFields) set.*f.Field = f.Default;
}

void LoadSetpointFile(TSetpointSet& set, const std::filesystem::path& path) {
  try {
    const IniFile ini(path);
    for (const SetpointField& f : kSetpointFields) {
      const std::optional<float> value = ParseSingle(ini.ReadString(f.Section, f.Key, ""));
      set.*f.Field = value ? *value : f.Default;
    }
  } catch (const std::exception&) {
    // Fields read so far keep their new values, the rest their old ones.
  }
}

void SaveSetpointFile(const TSetpointSet& set, const std::filesystem::path& path) {
  std::vector<IniEntry> entries;
  for (const SetpointField& f : kSetpointFields) {
    entries.push_back({f.Section, f.Key, FormatGeneral(static_cast<double>(set.*f.Field))});
  }
  try {
    IniFile(path).WriteStrings(entries);
  } catch (const std::exception&) {
    // Silent, as every settings-file error here: the file keeps its earlier contents.
  }
}

// at() throws std::out_of_range for an index of 6 or more.
std::string SetpointText(const TSetpointSet& set, std::size_t index) {
  const SetpointField& f = kSetpointFields.at(index);
  return FormatFixed(static_cast<double>(set.*f.Field), f.Decimals, f.MinWidth);
}

// A bad third text returns 2 with the first two fields already overwritten, so a caller that wants
// all or nothing must pass a copy.
std::optional<std::size_t> TakeSetpointTexts(TSetpointSet& set, const std::array<std::string, kSetpointCount>& texts) {
  for (std::size_t i = 0; i < kSetpointCount; ++i) {
    const std::optional<float> value = ParseSingle(texts[i]);
    if (!value) return i;
    set.*kSetpointFields[i].Field = *value;
  }
  return std::nullopt;
}

std::optional<std::string> ReadWriteKey(const std::filesystem::path& baseSetpointPath) {
  try {
    const std::string key = IniFile(baseSetpointPath).ReadString("Sensor", "WriteKey", "");
    if (key.size() != 4) return std::nullopt;
    for (char c : key) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // Handed on as text, so a key with leading zeros keeps its four digits.
    return key;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orb
