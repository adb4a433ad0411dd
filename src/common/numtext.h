#pragma once
// Number text that never depends on the C or Qt locale: "." is the decimal separator everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

// General number text: at most 15 significant digits of the exact value, a 5 in the first
// dropped digit rounds away from zero, trailing zeros dropped, fixed notation for
// 0.0001 <= |x| < 1E15, otherwise scientific ("5E-5", "1E15"). Zero is "0", never "-0".
// Pass a float widened to double to get its single-precision text (25.3f -> "25.2999992370605").
// Values that are not finite are written "NAN", "INF" and "-INF".
std::string FormatGeneral(double value);

// Fixed number text as "%<minWidth>.<decimals>f": exact halves round away from zero, right-aligned
// with blanks to at least minWidth characters, a value that rounds to zero has no minus sign.
// FormatFixed(25.25, 1) == "25.3", FormatFixed(500, 0, 4) == " 500".
std::string FormatFixed(double value, int decimals, int minWidth = 1);

// "%d".
std::string FormatInt(long long value);

// A decimal number as edits, ini values and reply values are read: optional blanks around it,
// optional sign, digits with an optional "." fraction (".5" and "5." are accepted), optional
// exponent ("e"/"E", optional sign, digits). Nothing else: no group separators, hex, inf or nan.
// Returns nullopt for anything else, and for a value that overflows double; a value too small
// for double gives zero.
std::optional<double> ParseNumber(std::string_view text);

// The same syntax as ParseNumber, converted straight to the nearest single-precision value (no
// detour through double, which could round twice); a finite value beyond the single range does
// not convert, one too small for it gives zero.
std::optional<float> ParseSingle(std::string_view text);

}  // namespace orb
