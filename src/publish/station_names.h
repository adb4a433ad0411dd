#pragma once
// Station names come from the broker: anyone who may publish there chooses them. A name becomes
// a folder of the archive only when it is a safe file name on every system the office runs on.
#include <optional>
#include <string>
#include <string_view>

namespace orb {

// The longest station name taken, in bytes of UTF-8.
inline constexpr std::size_t kMaxStationNameBytes = 80;

// Why the name cannot be a folder name, in plain words; nothing when it can. Refused: an empty
// name, one longer than kMaxStationNameBytes, text that is not UTF-8, control characters, the
// characters Windows forbids in file names (< > : " / \ | ? *), "..", a blank or a dot at either
// end, and the names Windows keeps for devices (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an
// extension), and what UnicodeNameProblem refuses (format and non-ASCII space characters, text
// not in NFC, look-alikes of '/').
std::optional<std::string> UnsafeStationNameReason(std::string_view name);

// The name as a log line may show it: bytes that are not printable UTF-8 as \xNN, cut after
// kMaxStationNameBytes.
std::string PrintableStationName(std::string_view name);

}  // namespace orb
