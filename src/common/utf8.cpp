/*
 * Decodes sequence by sequence and returns at the first malformed one, so Invalid outranks Control
 * wherever the control character stands; empty text is Valid.
 */
#include "common/utf8.h"

#include <cstddef>
#include <cstdint>

namespace orb {

Utf8Check CheckUtf8(std::string_view text) {
  bool control = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead < 0x80                  ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Tested before any continuation byte is read, which keeps byte(i + k) inside text.
    if (length == 0 || i + length > text.size()) return Utf8Check::Invalid;
    // The mask keeps the lead's payload bits: for E2 82 AC, 0xE2 & 0x0F gives 2, and the loop
    // builds 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0u) != 0x80u) return Utf8Check::Invalid;
      code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Two-byte overlongs need no test here: leads C0 and C1 already got length 0.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return Utf8Check::Invalid;
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) control = true;
    i += length;
  }
  return control ? Utf8Check::Control : Utf8Check::Valid;
}

bool ValidUtf8(std::string_view text) { return CheckUtf8(text) != Utf8Check::Invalid; }

}  // namespace orb
