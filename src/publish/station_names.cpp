/*
 * Decides whether the bytes of a station name can serve as a folder name, and renders such bytes
 * for a log line. Both public functions walk the text with the same UTF-8 decoder, which returns a
 * sequence length and a code point; one stops at the first thing it refuses, the other escapes it
 * and goes on. The refusal checks run from size and encoding to whole-name rules, so the later
 * ones can count on a short, non-empty, well-formed name.
 */
#include "publish/station_names.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "publish/name_rules.h"

namespace orb {
namespace {

// The length of the UTF-8 sequence that starts at text[at] and its code point; 0 when the bytes
// there are not well-formed UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before the loop reads it, since byte()
  // checks no bounds.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, a '/', which is below 0x80 and so
  // refused.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsDeviceName(std::string_view name) {
  // The part before the first dot is what Windows looks at: "CON.txt" is the console too.
  const std::string stem = Upper(name.substr(0, name.find('.')));
  static const std::array<const char*, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kPlain) {
    if (stem == device) return true;
  }
  // Exactly four characters: "com1.log" has the stem "COM1" and matches, while "COM0" and "COM10"
  // do not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::optional<std::string> UnsafeStationNameReason(std::string_view name) {
  if (name.empty()) return "empty name";
  if (name.size() > kMaxStationNameBytes) {
    return "longer than " + std::to_string(kMaxStationNameBytes) + " bytes";
  }
  for (std::size_t at = 0; at < name.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(name, at, code);
    if (length == 0) return "not UTF-8 text";
    if (IsControl(code)) return "a control character";
    // The length test must come first: U+013C cut down to a char is 0x3C, which would pass for
    // '<'.
    if (length == 1 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(code)) != std::string_view::npos) {
      return std::string("the character '") + static_cast<char>(code) + "'";
    }
    at += length;
  }
  if (name.find("..") != std::string_view::npos) return "\"..\"";
  if (name.front() == ' ' || name.back() == ' ' || name.front() == '.' || name.back() == '.') {
    return "a blank or a dot at its start or end";
  }
  if (IsDeviceName(name)) return "a device name";
  // One that may pass for another station's name, or hides what it is.
  if (std::string problem = UnicodeNameProblem(name); !problem.empty()) return problem;
  return std::nullopt;
}

std::string PrintableStationName(std::string_view name) {
  std::string out;
  // The limit is tested only where a sequence starts, so a character is never split: one of four
  // bytes starting at byte 79 is still written whole.
  for (std::size_t at = 0; at < name.size() && at < kMaxStationNameBytes;) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(name, at, code);
    // The backslash is escaped too, so a name that spells out "\x41" cannot be mistaken for an
    // escaped byte.
    if (length == 0 || IsControl(code) || code == '\\') {
      // Malformed input advances by one byte, so decoding picks up again at the next one. A
      // control character is well-formed and is escaped whole: U+0085 becomes \xC2\x85.
      const std::size_t count = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < count; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[at + i]));
        out += hex;
      }
      at += count;
    } else {
      out.append(name.substr(at, length));
      at += length;
    }
  }
  if (name.size() > kMaxStationNameBytes) out += "...";
  return out;
}

}  // namespace orb
