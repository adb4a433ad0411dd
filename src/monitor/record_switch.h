#pragma once
// The per-second recording switch in BaseSetpoint.ini, section "Record", key "SecRec".
#include <filesystem>

namespace orb {

// Reads the switch: an integer (decimal or 0x hexadecimal), non-zero is on; a missing file,
// section or key, or a value that is not an integer, is off. An unreadable file leaves secRec.
void LoadRecordSwitch(const std::filesystem::path& path, bool& secRec);
// Writes "1" or "0", keeping every other line of the file; a failure is ignored.
void SaveRecordSwitch(const std::filesystem::path& path, bool secRec);

}  // namespace orb
