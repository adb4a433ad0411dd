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

}  // namespace
}  // namespace orb
