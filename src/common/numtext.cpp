#include "common/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace orb {
namespace {

// The exact decimal value of a double: digits d1 d2 ... dn (no leading zeros, empty for zero)
// and the position of the decimal point counted from the left of d1, so that the value is
// 0.d1d2...dn x 10^point.
struct ExactDecimal {
  bool Negative = false;
  std::string Digits;
  int Point = 0;
};

ExactDecimal ToExactDecimal(double value) {
  ExactDecimal result;
  result.Negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) return result;

  // Significant digits the exact expansion can have: a double is M x 2^e with M < 2^53; for
  // e < 0 that is M x 5^-e / 10^-e, for e >= 0 an integer of about 16 + 0.302 e digits. Asking
  // for at least that many digits makes to_chars print the value exactly, so the only rounding
  // is the one done below on the digit string.
  int binaryExponent = 0;
  std::frexp(magnitude, &binaryExponent);
  const int e = binaryExponent - 53;
  const int precision = 24 + (e < 0 ? (-e * 7) / 10 : (e * 31) / 100);

  char buffer[1200];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                       std::chars_format::scientific, precision);
  if (ec != std::errc()) return result;  // cannot happen with this buffer size
  // buffer holds "d.ddddde[+-]xx".
  const char* ePos = std::find(buffer, end, 'e');
  int exponent10 = 0;
  const char* expStart = ePos + 1;
  if (*expStart == '+') ++expStart;
  std::from_chars(expStart, end, exponent10);

  result.Digits.reserve(static_cast<std::size_t>(ePos - buffer));
  for (const char* p = buffer; p != ePos; ++p) {
    if (*p != '.') result.Digits.push_back(*p);
  }
  while (!result.Digits.empty() && result.Digits.back() == '0') result.Digits.pop_back();
  result.Point = exponent10 + 1;
  return result;
}

// Keeps the first `keep` digits; a 5 or more in the first dropped digit rounds the magnitude
// up. With keep <= 0 the kept part is empty and the value becomes 0 or one unit at that place.
void RoundToDigits(ExactDecimal& number, int keep) {
  if (number.Digits.empty()) return;
  if (keep >= static_cast<int>(number.Digits.size())) return;
  if (keep < 0) {
    number.Digits.clear();
    return;
  }
  const bool up = number.Digits[static_cast<std::size_t>(keep)] >= '5';
  number.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && number.Digits[static_cast<std::size_t>(i)] == '9') {
      number.Digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++number.Digits[static_cast<std::size_t>(i)];
    } else {
      number.Digits.insert(number.Digits.begin(), '1');
      ++number.Point;
    }
  }
  while (!number.Digits.empty() && number.Digits.back() == '0') number.Digits.pop_back();
}

// Digit at position i (0-based from d1), zero outside the stored digits.
char DigitAt(const ExactDecimal& number, int i) {
  if (i < 0 || i >= static_cast<int>(number.Digits.size())) return '0';
  return number.Digits[static_cast<std::size_t>(i)];
}

std::string NotFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FormatGeneral(double value) {
  if (!std::isfinite(value)) return NotFiniteText(value);
  ExactDecimal number = ToExactDecimal(value);
  RoundToDigits(number, 15);
  if (number.Digits.empty()) return "0";

  std::string text;
  if (number.Negative) text.push_back('-');
  const int digitCount = static_cast<int>(number.Digits.size());
  if (number.Point >= -3 && number.Point <= 15) {
    if (number.Point <= 0) {
      text += "0.";
      text.append(static_cast<std::size_t>(-number.Point), '0');
      text += number.Digits;
    } else {
      for (int i = 0; i < number.Point; ++i) text.push_back(DigitAt(number, i));
      if (digitCount > number.Point) {
        text.push_back('.');
        text.append(number.Digits, static_cast<std::size_t>(number.Point), std::string::npos);
      }
    }
  } else {
    text.push_back(number.Digits[0]);
    if (digitCount > 1) {
      text.push_back('.');
      text.append(number.Digits, 1, std::string::npos);
    }
    text.push_back('E');
    text += std::to_string(number.Point - 1);
  }
  return text;
}

std::string FormatFixed(double value, int decimals, int minWidth) {
  std::string text;
  if (!std::isfinite(value)) {
    text = NotFiniteText(value);
  } else {
    decimals = std::max(decimals, 0);
    ExactDecimal number = ToExactDecimal(value);
    RoundToDigits(number, number.Point + decimals);
    // Zero after rounding is written without a sign.
    if (number.Negative && !number.Digits.empty()) text.push_back('-');
    if (number.Point <= 0 || number.Digits.empty()) {
      text.push_back('0');
    } else {
      for (int i = 0; i < number.Point; ++i) text.push_back(DigitAt(number, i));
    }
    if (decimals > 0) {
      text.push_back('.');
      for (int i = 0; i < decimals; ++i) {
        text.push_back(number.Digits.empty() ? '0' : DigitAt(number, number.Point + i));
      }
    }
  }
  if (static_cast<int>(text.size()) < minWidth) {
    text.insert(0, static_cast<std::size_t>(minWidth) - text.size(), ' ');
  }
  return text;
}

std::string FormatInt(long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The checked number without blanks and without a leading "+", ready for from_chars, and
// the decimal exponent of its first significant digit (to tell overflow from underflow).
struct CheckedNumber {
  std::string Text;
  long long LeadExponent = 0;
  bool AllZero = true;
};

std::optional<CheckedNumber> CheckNumberSyntax(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);

  CheckedNumber checked;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') checked.Text.push_back('-');
    ++i;
  }
  const std::size_t mantissaStart = i;
  long long intDigits = 0;
  long long firstNonZero = -1;  // index among all mantissa digits
  long long digitIndex = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != '0' && firstNonZero < 0) firstNonZero = digitIndex;
    ++intDigits;
    ++digitIndex;
    ++i;
  }
  long long fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      if (text[i] != '0' && firstNonZero < 0) firstNonZero = digitIndex;
      ++fracDigits;
      ++digitIndex;
      ++i;
    }
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  checked.Text.append(text.substr(mantissaStart, i - mantissaStart));

  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    checked.Text.push_back('e');
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      if (negative) checked.Text.push_back('-');
      ++i;
    }
    const std::size_t expStart = i;
    while (i < text.size() && IsDigit(text[i])) {
      // Saturate: anything this large over- or underflows anyway.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
      checked.Text.push_back(text[i]);
      ++i;
    }
    if (i == expStart) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  if (firstNonZero >= 0) {
    checked.AllZero = false;
    checked.LeadExponent = intDigits - firstNonZero - 1 + exponent;
  }
  return checked;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  const auto checked = CheckNumberSyntax(text);
  if (!checked) return std::nullopt;
  const char* first = checked->Text.data();
  const char* last = first + checked->Text.size();
  const bool negative = *first == '-';
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double: that is zero, not an error.
    if (checked->AllZero || checked->LeadExponent < 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<float> ParseSingle(std::string_view text) {
  const auto checked = CheckNumberSyntax(text);
  if (!checked) return std::nullopt;
  // Converting the text straight to single precision gives the nearest single to the decimal
  // value, without the second rounding a detour through double could add.
  const char* first = checked->Text.data();
  const char* last = first + checked->Text.size();
  const bool negative = *first == '-';
  float value = 0.0f;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (checked->AllZero || checked->LeadExponent < 0) return negative ? -0.0f : 0.0f;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace orb
