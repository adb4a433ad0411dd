#pragma once
// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF,
// no sequence cut off at the end; and whether they hold control characters. For text that comes
// from outside (a settings field, an address, a topic).
#include <string_view>

namespace orb {

enum class Utf8Check {
  Valid,
  Invalid,
  Control,  // well-formed, but holds a C0 or C1 control character or DEL
};

Utf8Check CheckUtf8(std::string_view text);
bool ValidUtf8(std::string_view text);

}  // namespace orb
