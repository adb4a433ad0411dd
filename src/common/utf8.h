#pragma once
// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF,
// no sequence cut off at the end. For text that comes from outside (a settings field, an address).
#include <string_view>

namespace orb {

bool ValidUtf8(std::string_view text);

}  // namespace orb
