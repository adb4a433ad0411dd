#include "publish/name_rules.h"

#ifdef ORB_HAVE_ICU
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#endif

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#ifdef ORB_HAVE_ICU

namespace orb {
namespace {

std::optional<std::u16string> ToUtf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  return U_FAILURE(status) ? std::string() : out;
}

std::string CodeText(UChar32 c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

std::vector<UChar32> CodePoints(const std::u16string& text) {
  std::vector<UChar32> out;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    out.push_back(c);
  }
  return out;
}

// The confusables skeleton (what the name looks like), from ICU's spoof checker.
std::u16string Skeleton(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker(uspoof_open(&status), &uspoof_close);
  if (U_FAILURE(status)) return text;
  std::u16string out(text.size() * 4 + 16, u'\0');
  const int32_t length = uspoof_getSkeleton(checker.get(), 0, text.data(), static_cast<int32_t>(text.size()),
                                            out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string UnicodeNameProblem(std::string_view name) {
  const std::optional<std::u16string> text = ToUtf16(name);
  if (!text) return "UTF-8 の文字になっていません";
  const std::vector<UChar32> codes = CodePoints(*text);
  for (const UChar32 c : codes) {
    switch (u_charType(c)) {
      case U_CONTROL_CHAR: return "制御文字 " + CodeText(c) + " を含んでいます";
      case U_FORMAT_CHAR: return "見えない書式文字 " + CodeText(c) + " を含んでいます (ゼロ幅文字・BOM・文字方向の指定など)";
      case U_PRIVATE_USE_CHAR: return "私用文字 " + CodeText(c) + " を含んでいます";
      case U_UNASSIGNED: return "未割り当ての文字 " + CodeText(c) + " を含んでいます";
      case U_SURROGATE: return "UTF-8 の文字になっていません";
      case U_SPACE_SEPARATOR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
        if (c != 0x20) return "半角スペース以外の空白 " + CodeText(c) + " を含んでいます";
        break;
      default: break;
    }
  }
  if (!codes.empty() && (u_isUWhiteSpace(codes.front()) || u_isUWhiteSpace(codes.back()))) {
    return "先頭か末尾が空白です";
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_SUCCESS(status) && !unorm2_isNormalized(nfc, text->data(), static_cast<int32_t>(text->size()), &status)) {
    return "Unicode の正規形 (NFC) になっていません (同じ文字の別の書き方です)";
  }
  // A symbol that looks like a separator or a wildcard (a division or full-width slash). Letters
  // are left alone: a katakana that resembles a slash is still a letter of a name.
  for (const UChar32 c : codes) {
    if (c < 0x80 || u_isalnum(c)) continue;
    std::u16string one;
    if (c > 0xFFFF) {
      one = {static_cast<char16_t>(U16_LEAD(c)), static_cast<char16_t>(U16_TRAIL(c))};
    } else {
      one = {static_cast<char16_t>(c)};
    }
    // What it looks like (the confusables data), and what it is in compatibility form (a
    // full-width solidus is a plain one there).
    const std::optional<std::u16string> compatible = ToUtf16(NameFoldKey(ToUtf8(one)));
    for (const UChar32 look : CodePoints(Skeleton(one) + compatible.value_or(std::u16string()))) {
      if (look == '/' || look == '+' || look == '#' || look == '\\') {
        return CodeText(c) + " は \"" + static_cast<char>(look) + "\" に見える文字です";
      }
    }
  }
  return {};
}

std::string NameFoldKey(std::string_view name) {
  const std::optional<std::u16string> text = ToUtf16(name);
  if (!text) return {};
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status)) return std::string(name);
  std::u16string out(text->size() * 4 + 16, u'\0');
  const int32_t length = unorm2_normalize(fold, text->data(), static_cast<int32_t>(text->size()), out.data(),
                                          static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return std::string(name);
  out.resize(static_cast<std::size_t>(length));
  return ToUtf8(out);
}

}  // namespace orb

#else

namespace orb {

// Without Unicode character data (a build for a target that has no ICU: the Windows cross build,
// which cannot publish anyway) only plain ASCII names can be told safe; any other is refused, so
// that no name that might pass for another is ever taken unchecked.
std::string UnicodeNameProblem(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return "この版は ASCII の名前だけを扱えます (Unicode の文字データを持っていません)";
    if (byte < 0x20 || byte == 0x7F) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", byte);
      return std::string("制御文字 ") + code + " を含んでいます";
    }
  }
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return "先頭か末尾が空白です";
  return {};
}

std::string NameFoldKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace orb

#endif
