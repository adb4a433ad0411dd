/*
 * Converts between calendar fields and a day count held as a double, and renders a day count as
 * text through a pattern. Both directions go through whole numbers: a civil date becomes a day
 * number relative to 1970, is shifted by a fixed offset to the 1899-12-30 base and is combined
 * with the milliseconds of the day. Formatting decodes the value once and then walks the pattern
 * from left to right. Apart from the thrown exception for invalid fields nothing is shared or
 * remembered between calls.
 */
#include "common/datetime.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace orb {
namespace {

constexpr std::int64_t MsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date (the well-known era-based algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year and shifts no
  // later month.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * m + 2) / 5 gives the days before each month: 0, 31, 61, 92 and
  // so on.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil; both must use the same 719468 shift.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Division truncates toward zero, so negative values are lowered first to get a floor: z = -1
  // gives era -1 and doe 146096, its last day.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Day 0 of the day count, 1899-12-30, counted from 1970-01-01. Constant at compile time: a
// day count encoded while another file's globals are initialised must not find it still 0.
constexpr std::int64_t EpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

void AppendPadded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

// The token must be lower case, as only the text is folded, and at must not exceed text.size(), or
// the subtraction would wrap.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view token) {
  if (text.size() - at < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != token[i]) return false;
  }
  return true;
}

}  // namespace

DayCount EncodeDateTime(const DateTimeFields& f) {
  // The order matters: the month is checked before DaysInMonth uses it as an index.
  if (f.Year < 1 || f.Year > 9999 || f.Month < 1 || f.Month > 12 || f.Day < 1 ||
      f.Day > DaysInMonth(f.Year, f.Month) || f.Hour < 0 || f.Hour > 23 || f.Minute < 0 ||
      f.Minute > 59 || f.Second < 0 || f.Second > 59 || f.Millisecond < 0 ||
      f.Millisecond > 999) {
    throw std::invalid_argument("invalid date or time");
  }
  const std::int64_t days =
      DaysFromCivil(f.Year, static_cast<unsigned>(f.Month), static_cast<unsigned>(f.Day)) -
      EpochOffset;
  const std::int64_t msOfDay =
      ((static_cast<std::int64_t>(f.Hour) * 60 + f.Minute) * 60 + f.Second) * 1000 +
      f.Millisecond;
  // One division of the whole millisecond count, so that a clock advanced in whole
  // milliseconds lands on exactly the value encoded from the fields.
  return static_cast<double>(days * MsPerDay + msOfDay) / static_cast<double>(MsPerDay);
}

DateTimeFields DecodeDateTime(DayCount value) {
  // Rounding up may carry into the next day: 0.999999999999 becomes 86400000 ms, which is day 1 at
  // 00:00, never a 24th hour.
  const auto totalMs = static_cast<std::int64_t>(std::llround(value * static_cast<double>(MsPerDay)));
  std::int64_t days = totalMs / MsPerDay;
  std::int64_t msOfDay = totalMs % MsPerDay;
  // The remainder takes the sign of the dividend. For -0.25 the total is -21600000 ms, giving day
  // 0 and -21600000, corrected here to day -1 and 64800000, which is 18:00.
  if (msOfDay < 0) {
    msOfDay += MsPerDay;
    --days;
  }
  DateTimeFields f;
  CivilFromDays(days + EpochOffset, f.Year, f.Month, f.Day);
  f.Millisecond = static_cast<int>(msOfDay % 1000);
  const std::int64_t seconds = msOfDay / 1000;
  f.Second = static_cast<int>(seconds % 60);
  f.Minute = static_cast<int>(seconds / 60 % 60);
  f.Hour = static_cast<int>(seconds / 3600);
  return f;
}

std::string FormatDateTime(std::string_view pattern, DayCount value) {
  const DateTimeFields f = DecodeDateTime(value);
  std::string out;
  out.reserve(pattern.size() + 4);
  std::size_t i = 0;
  while (i < pattern.size()) {
    // Tokens match in either case and there is no escape, so a doubled letter inside literal text
    // is replaced too: the "mm" in "comma" would become the month.
    if (StartsWithNoCase(pattern, i, "yyyy")) {
      AppendPadded(out, f.Year, 4);
      i += 4;
    } else if (StartsWithNoCase(pattern, i, "zzz")) {
      AppendPadded(out, f.Millisecond, 3);
      i += 3;
    } else if (StartsWithNoCase(pattern, i, "mm")) {
      AppendPadded(out, f.Month, 2);
      i += 2;
    } else if (StartsWithNoCase(pattern, i, "dd")) {
      AppendPadded(out, f.Day, 2);
      i += 2;
    } else if (StartsWithNoCase(pattern, i, "hh")) {
      AppendPadded(out, f.Hour, 2);
      i += 2;
    } else if (StartsWithNoCase(pattern, i, "nn")) {
      AppendPadded(out, f.Minute, 2);
      i += 2;
    } else if (StartsWithNoCase(pattern, i, "ss")) {
      AppendPadded(out, f.Second, 2);
      i += 2;
    } else {
      // Whatever starts no token is copied as it is, including a lone "h" or "yy".
      out.push_back(pattern[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace orb
