// Well-formed UTF-8 and the forms that only look like it.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orb {
namespace {

TEST(Utf8Test, OnlyWellFormedTextIsValid) {
  struct Case {
    std::string Text;
    bool Valid;
  } cases[] = {
      {"", true},
      {"hall-2", true},
      {"第2体育館", true},
      {"\xC2\x80", true},           // U+0080, the least two-byte character
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last one
      {"\xF0\x9F\x98\x80", true},   // an emoji
      {"\xC0\xAF", false},          // '/' spelt overlong
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},      // overlong in three bytes
      {"\xF0\x80\x80\xAF", false},  // and in four
      {"\xED\xA0\x80", false},      // a lone surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},              // a continuation byte alone
      {"\xE6\x9D", false},          // cut off at the end
      {"a\xE6\x9D" "b", false},     // cut off in the middle
      {"\xFF\xFE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidUtf8(c.Text), c.Valid) << ::testing::PrintToString(c.Text);
}

// Control characters are told apart from malformed text, which wins wherever it stands.
TEST(Utf8Test, ControlCharactersOfWellFormedTextAreToldApart) {
  struct Case {
    std::string Text;
    Utf8Check Expected;
  } cases[] = {
      {"hall-2 第2体育館", Utf8Check::Valid},
      {"\xC2\xA0", Utf8Check::Valid},        // U+00A0, just past the C1 controls
      {"a\tb", Utf8Check::Control},           // C0
      {"\x7F", Utf8Check::Control},           // DEL
      {"\xC2\x80", Utf8Check::Control},       // U+0080, the first C1 control
      {"x\xC2\x9F", Utf8Check::Control},      // U+009F, the last
      {"\n\xC0\xAF", Utf8Check::Invalid},     // a control, then an overlong '/'
      {"\xE6\x9D\n", Utf8Check::Invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUtf8(c.Text), c.Expected) << ::testing::PrintToString(c.Text);
    EXPECT_EQ(ValidUtf8(c.Text), c.Expected != Utf8Check::Invalid) << ::testing::PrintToString(c.Text);
  }
}

}  // namespace
}  // namespace orb
