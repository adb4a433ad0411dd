#pragma once
// Day counts: whole days since 1899-12-30 (day 0) plus the time of day as fraction, local time.
#include <string>
#include <string_view>

namespace orb {

using DayCount = double;

struct DateTimeFields {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// Throws std::invalid_argument for fields outside the calendar (years 1 to 9999). A day count
// before day 0 still means whole days plus a positive fraction: -0.25 is 1899-12-29 18:00.
DayCount EncodeDateTime(const DateTimeFields& fields);
// Rounds to the nearest millisecond before splitting, so that encode/decode round-trips.
DateTimeFields DecodeDateTime(DayCount value);

// Formats a day count with a pattern built from "yyyy", "mm", "dd", "hh", "nn", "ss" and
// literal characters; "mm" directly after "hh" or "h" would be minutes in some dialects, here
// "nn" is minutes and "mm" is always the month. Used with "yyyy/mm/dd hh:nn:ss",
// "yyyy/mm/dd hh:nn", "yyyy/mm/dd hh:nn.ss", "yyyymmdd" and "hh:nn".
std::string FormatDateTime(std::string_view pattern, DayCount value);

}  // namespace orb
