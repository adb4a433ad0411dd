/*
 * Checks number formatting and parsing against a shared tab-separated table, hand-picked cases and
 * the C library over seeded random values. The table is read once, on first use through Vectors(),
 * and each row becomes its own test, with expected values converted by std::from_chars so that an
 * error in ParseNumber cannot hide one in the formatters. The random tests compute a reference by
 * another route and compare numbers or whole texts exactly, without a tolerance. Parsing is
 * checked for what it accepts, what it refuses, and rounding straight from decimal text to single.
 */
#include "common/numtext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orb {
namespace {

// ---- The shared table of number text cases -------------------------------------------------

struct VectorRow {
  // Counts physical lines from 1, comments and blank lines included, so it matches an editor's
  // line number and stays unique per row.
  int Line = 0;
  std::string Type;   // "single" or "double"
  std::string Input;  // decimal text
  std::string General;
  std::string Fixed1, Fixed2, Fixed3, Fixed4Width;  // "-" where the case is left open

  // A single row is converted straight to float and then widened, so the double carries the
  // single's rounding: 25.3 becomes 25.29999923..., not 25.3.
  double Value() const {
    // The standard library's correctly rounded conversion, independent of ParseNumber.
    if (Type == "single") {
      // from_chars leaves its target alone when it fails, so text it refuses, such as one with a
      // leading plus sign, yields this 0.
      float f = 0;
      std::from_chars(Input.data(), Input.data() + Input.size(), f);
      return static_cast<double>(f);
    }
    double d = 0;
    std::from_chars(Input.data(), Input.data() + Input.size(), d);
    return d;
  }
};

// GoogleTest finds this overload through the type's namespace and uses it to show the parameter;
// without it the struct would appear as raw bytes.
void PrintTo(const VectorRow& row, std::ostream* os) {
  *os << "line " << row.Line << ": " << row.Type << " " << row.Input;
}

// An empty cell between tabs is kept, but nothing is added after a final tab: "a\t\tb" gives three
// cells, "a\t" only one. An empty last column therefore leaves a row one cell short.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, '\t')) cells.push_back(cell);
  return cells;
}

std::vector<VectorRow> LoadVectors() {
  std::vector<VectorRow> rows;
  std::ifstream in(std::string(ORB_TEST_DATA_DIR) + "/number_text.tsv");
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // With CRLF line ends the carriage return would stay on the last cell and hide its closing |
    // mark.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.rfind("type\t", 0) == 0) continue;
    const auto cells = SplitTabs(line);
    // The cells are indexed without a check below, so a row of another length is reported and
    // dropped while the rest still load.
    if (cells.size() != 7) {
      ADD_FAILURE() << "line " << lineNumber << " has " << cells.size() << " cells";
      continue;
    }
    // The values fill the members in declaration order; reordering the fields of VectorRow or the
    // table's columns means changing this line too.
    VectorRow row{lineNumber, cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6]};
    // The %4.0f column shows its field between | marks so that the blanks stay visible.
    if (row.Fixed4Width.size() >= 2 && row.Fixed4Width.front() == '|' &&
        row.Fixed4Width.back() == '|') {
      // "| 500|" becomes " 500". The size check above keeps a lone | from counting as both marks.
      row.Fixed4Width = row.Fixed4Width.substr(1, row.Fixed4Width.size() - 2);
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows live until the program ends, so references to them stay valid for every caller.
const std::vector<VectorRow>& Vectors() {
  static const std::vector<VectorRow> rows = LoadVectors();
  return rows;
}

TEST(NumberTextVectors, TableIsPresentAndWellFormed) {
  // With no rows there would be no row tests to fail, so a missing or shortened table needs a
  // check of its own.
  ASSERT_GE(Vectors().size(), 50u) << "number_text.tsv missing or cut short";
  for (const auto& row : Vectors()) {
    EXPECT_TRUE(row.Type == "single" || row.Type == "double") << "line " << row.Line;
  }
}

class NumberTextVectorTest : public testing::TestWithParam<VectorRow> {};

TEST_P(NumberTextVectorTest, GeneralText) {
  const auto& row = GetParam();
  // An open case shows up as skipped rather than passed.
  if (row.General == "-") GTEST_SKIP();
  EXPECT_EQ(FormatGeneral(row.Value()), row.General) << row.Type << " " << row.Input;
}

TEST_P(NumberTextVectorTest, FixedTexts) {
  const auto& row = GetParam();
  const double value = row.Value();
  struct Column {
    // Refers to the text inside the row, which outlives this local array.
    const std::string& Expected;
    int Decimals;
    int Width;
    const char* Name;
  };
  // The width is a minimum, and any number text has at least one character, so padding can show
  // only in the last column.
  const Column columns[] = {{row.Fixed1, 1, 1, "%1.1f"},
                            {row.Fixed2, 2, 1, "%1.2f"},
                            {row.Fixed3, 3, 1, "%1.3f"},
                            {row.Fixed4Width, 0, 4, "%4.0f"}};
  for (const auto& column : columns) {
    // Passes over this column alone; skipping the test here would drop the remaining columns as
    // well.
    if (column.Expected == "-") continue;
    EXPECT_EQ(FormatFixed(value, column.Decimals, column.Width), column.Expected)
        << row.Type << " " << row.Input << " with " << column.Name;
  }
}

// Tests are named by line number because GoogleTest wants unique names without the points and
// signs found in the input texts.
INSTANTIATE_TEST_SUITE_P(SharedTable, NumberTextVectorTest, testing::ValuesIn(Vectors()),
                         [](const testing::TestParamInfo<VectorRow>& info) {
                           return "line" + std::to_string(info.param.Line);
                         });

// ---- General number text ----------------------------------------------------------------------

struct GeneralCase {
  double Value;
  const char* Expected;
};

void PrintTo(const GeneralCase& c, std::ostream* os) { *os << c.Expected; }

class FormatGeneralTest : public testing::TestWithParam<GeneralCase> {};

TEST_P(FormatGeneralTest, WritesExpectedText) {
  EXPECT_EQ(FormatGeneral(GetParam().Value), GetParam().Expected);
}

// The expected texts set the rules: at most 15 significant digits, no trailing zeros, plain
// notation from 0.0001 up to but not including 1E15, and otherwise an exponent without plus sign
// or padding. So 0.0001 stays plain while 0.00005 becomes 5E-5. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatGeneralTest,
    testing::Values(
        GeneralCase{25.5, "25.5"}, GeneralCase{-999, "-999"}, GeneralCase{0, "0"},
        GeneralCase{-0.0, "0"}, GeneralCase{double(25.3f), "25.2999992370605"},
        GeneralCase{double(60.1f), "60.0999984741211"},
        GeneralCase{double(0.1f), "0.100000001490116"}, GeneralCase{2500, "2500"},
        GeneralCase{1e15, "1E15"}, GeneralCase{-1e15, "-1E15"}, GeneralCase{0.0001, "0.0001"},
        GeneralCase{0.00005, "5E-5"}, GeneralCase{-0.00005, "-5E-5"},
        GeneralCase{0.00012345, "0.00012345"}, GeneralCase{1.5e-7, "1.5E-7"},
        GeneralCase{999999999999999, "999999999999999"},
        GeneralCase{123456789012345678.0, "1.23456789012346E17"},
        GeneralCase{1e100, "1E100"}, GeneralCase{1.25e-300, "1.25E-300"},
        GeneralCase{5e-324, "4.94065645841247E-324"},  // smallest subnormal, exact digits
        GeneralCase{DBL_MAX, "1.79769313486232E308"},
        // A 5 as the first dropped digit of the exact value rounds away from zero...
        GeneralCase{1000000000000005.0, "1.00000000000001E15"},
        GeneralCase{-1000000000000005.0, "-1.00000000000001E15"},
        GeneralCase{1000000000000004.0, "1E15"},
        // ...and the carry can move the value into scientific notation.
        GeneralCase{999999999999999.5, "1E15"},
        GeneralCase{99999999999999.95, "100000000000000"},  // exact value ...9.953125
        GeneralCase{0.30000000000000004, "0.3"},
        GeneralCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
        GeneralCase{std::numeric_limits<double>::infinity(), "INF"},
        GeneralCase{-std::numeric_limits<double>::infinity(), "-INF"}));

// Whether the exact value has exactly 16 significant digits, the last a 5: a tie at the 15th.
bool IsFifteenDigitTie(double value) {
  // The value must be finite, since the loop below stops at the 'e', which infinity and NaN do not
  // print. For the magnitudes used here 201 digits hold the whole exact value: a double near 1e-30
  // ends at about the 152nd decimal place.
  char buffer[320];
  std::snprintf(buffer, sizeof buffer, "%.200e", value);  // glibc prints the exact digits
  std::string digits;
  for (const char* p = buffer; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  // With sign and point removed, index 15 is the 16th significant digit. 1000000000000005 has its
  // 5 there and only zeros after it, so it is a tie.
  return digits[15] == '5' && digits.find_first_not_of('0', 16) == std::string::npos;
}

// The C library's "%.14e" rounds the exact value correctly, but ties to even: for a tie the
// value is nudged one step away from zero first, which makes "away from zero" the nearest.
double FifteenDigitReference(double value) {
  if (IsFifteenDigitTie(value)) {
    // For 1000000000000005 the next double is 1000000000000005.125, which prints as
    // 1.00000000000001e+15; the tie itself would go to the even digit and print
    // 1.00000000000000e+15. The signed infinity makes negative values step downwards.
    value = std::nextafter(value, std::copysign(std::numeric_limits<double>::infinity(), value));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  // Reading the text back lets the caller compare numbers, whatever notation each side uses.
  return std::strtod(buffer, nullptr);
}

TEST(FormatGeneral, AgreesWithAnIndependentRoundingOverManyMagnitudes) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240305);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  // Drawing the exponent separately spreads the values evenly over the magnitudes. The range also
  // fits a float, so the cast below neither overflows nor drops to zero.
  std::uniform_int_distribution<int> exponent(-30, 30);
  int ties = 0;
  for (int i = 0; i < 20000; ++i) {
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    if (i % 2 == 1) value = -value;
    if (i % 3 == 0) value = static_cast<double>(static_cast<float>(value));
    const std::string text = FormatGeneral(value);
    if (IsFifteenDigitTie(value)) ++ties;
    const double reference = FifteenDigitReference(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), reference) << text << " for " << value;
    const bool scientific = text.find('E') != std::string::npos;
    // Notation follows the rounded value, not the original one: 999999999999999.5 lies below 1e15
    // but rounds to it, so it must be written as 1E15.
    const double magnitude = std::fabs(reference);
    ASSERT_EQ(scientific, magnitude < 1e-4 || magnitude >= 1e15) << text;
    // Trailing zeros are dropped: the digits before any exponent never end in 0 after a ".".
    const std::string mantissaText = text.substr(0, text.find('E'));
    // Without a point, final zeros are real digits, as in 100000000000000.
    if (mantissaText.find('.') != std::string::npos) {
      ASSERT_NE(mantissaText.back(), '0') << text;
      ASSERT_NE(mantissaText.back(), '.') << text;
    }
  }
  EXPECT_GT(ties, 0) << "no tie among the values: the away-from-zero rule went unchecked";
}

// ---- Fixed number text ------------------------------------------------------------------------

struct FixedCase {
  double Value;
  int Decimals;
  // Shorter text is padded with blanks on the left; longer text is never cut.
  int Width;
  const char* Expected;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << "\"" << c.Expected << "\" (" << c.Decimals << " decimals, width " << c.Width << ")";
}

class FormatFixedTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedTest, WritesExpectedText) {
  const auto& c = GetParam();
  EXPECT_EQ(FormatFixed(c.Value, c.Decimals, c.Width), c.Expected)
      << c.Value << " with " << c.Decimals << " decimals, width " << c.Width;
}

// Halves are judged on the exact binary value and go away from zero: 0.125 is exact and gives
// 0.13, while 2.675 is stored slightly low and gives 2.67. A result of zero has no minus sign, so
// -0.4 without decimals is 0, but -0.5 is -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    testing::Values(
        FixedCase{25.25, 1, 1, "25.3"}, FixedCase{-25.25, 1, 1, "-25.3"},
        FixedCase{double(2.675f), 2, 1, "2.67"}, FixedCase{2.675, 2, 1, "2.67"},
        FixedCase{0.125, 2, 1, "0.13"}, FixedCase{500, 0, 4, " 500"},
        FixedCase{-5, 0, 4, "  -5"}, FixedCase{12345, 0, 4, "12345"},
        FixedCase{0.5, 0, 1, "1"}, FixedCase{-0.5, 0, 4, "  -1"}, FixedCase{1.5, 0, 1, "2"},
        FixedCase{2.5, 0, 1, "3"}, FixedCase{0.4, 0, 4, "   0"}, FixedCase{-0.4, 0, 4, "   0"},
        FixedCase{-0.04, 1, 1, "0.0"}, FixedCase{-0.0, 1, 1, "0.0"},
        FixedCase{-0.0, 0, 4, "   0"}, FixedCase{-1e-300, 3, 1, "0.000"},
        FixedCase{9.995, 2, 1, "9.99"},     // exact value 9.99499999...
        FixedCase{0.0005, 3, 1, "0.001"},   // exact value 0.000500000...0104
        FixedCase{99.95, 1, 1, "100.0"},    // exact value 99.9500000...28, carry into a new digit
        FixedCase{-99.95, 1, 1, "-100.0"}, FixedCase{0.96, 0, 1, "1"},
        FixedCase{1e20, 1, 1, "100000000000000000000.0"},
        FixedCase{-1e22, 0, 4, "-10000000000000000000000"},
        FixedCase{1.0 / 3.0, 5, 1, "0.33333"}, FixedCase{7, 0, 1, "7"}));

TEST(FormatFixed, AgreesWithTheCLibraryAwayFromTies) {
  // Away from exact halves, "%.Nf" of the C library rounds the exact value the same way.
  std::mt19937_64 random(7);
  // Exact halves are very unlikely among such values; at one the two sides would differ, as 0.125
  // gives 0.12 in the C library and 0.13 here.
  std::uniform_real_distribution<double> values(-100000.0, 100000.0);
  for (int i = 0; i < 20000; ++i) {
    const double value = values(random);
    for (int decimals = 0; decimals <= 3; ++decimals) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
      // The width is left at its default, which must add no blanks for the texts to match.
      ASSERT_EQ(FormatFixed(value, decimals), buffer) << value;
    }
  }
}

TEST(FormatInt, WritesWholeNumbers) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-42), "-42");
  EXPECT_EQ(FormatInt(1234567), "1234567");
  // The minimum has no positive counterpart in long long, so negating it before writing the digits
  // would overflow.
  EXPECT_EQ(FormatInt(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatInt(std::numeric_limits<long long>::max()), "9223372036854775807");
}

// ---- Parsing ----------------------------------------------------------------------------------

struct AcceptCase {
  const char* Text;
  double Expected;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class ParseNumberAcceptTest : public testing::TestWithParam<AcceptCase> {};

TEST_P(ParseNumberAcceptTest, Converts) {
  const auto result = ParseNumber(GetParam().Text);
  // Must stop the test here, because reading an empty optional on the next line is undefined.
  ASSERT_TRUE(result.has_value()) << "'" << GetParam().Text << "'";
  EXPECT_EQ(*result, GetParam().Expected) << "'" << GetParam().Text << "'";
}

// Blanks and tabs around the number are allowed, and digits may be absent on one side of the
// point. The last case falls below the double range through its digits alone, without an exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberAcceptTest,
    testing::Values(AcceptCase{"25.5", 25.5}, AcceptCase{"  25.5  ", 25.5},
                    AcceptCase{"\t-3\t", -3}, AcceptCase{"+1", 1}, AcceptCase{"-999", -999},
                    AcceptCase{".5", 0.5}, AcceptCase{"5.", 5}, AcceptCase{"-.25", -0.25},
                    AcceptCase{"1e3", 1000}, AcceptCase{"1E-3", 0.001},
                    AcceptCase{"2.5e+2", 250}, AcceptCase{"00012", 12}, AcceptCase{"0", 0},
                    AcceptCase{"0.1", 0.1}, AcceptCase{"3.000", 3},
                    AcceptCase{"1.7976931348623157e308", DBL_MAX},
                    AcceptCase{"1e-400", 0.0},  // below the double range: zero, not an error
                    AcceptCase{"0.000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000001",
                               0.0}));

TEST(ParseNumber, KeepsTheSignOfZero) {
  const auto value = ParseNumber("-0");
  ASSERT_TRUE(value.has_value());
  // -0.0 compares equal to 0.0, so only the sign bit can show the difference.
  EXPECT_TRUE(std::signbit(*value));
}

class ParseNumberRejectTest : public testing::TestWithParam<const char*> {};

TEST_P(ParseNumberRejectTest, GivesNothing) {
  EXPECT_FALSE(ParseNumber(GetParam()).has_value()) << "'" << GetParam() << "'";
  EXPECT_FALSE(ParseSingle(GetParam()).has_value()) << "'" << GetParam() << "'";
}

// Values too large are refused, while values too small become zero. INF is refused too, so
// FormatGeneral's text for infinity does not read back. Digits outside ASCII do not count as
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ParseNumberRejectTest,
                         testing::Values("", " ", "abc", "1,5", "1,000", "1 000", "0x10", "inf",
                                         "INF", "-Infinity", "nan", "NaN", "1e", "1e+", "5E-",
                                         ".", "-", "+", "-.", "--1", "+-1", "1.2.3", "1e5.5",
                                         "e5", "1d", "1.5f", "1_000", "12abc", "1e309",
                                         "-1e309", "１２", "\xD9\xA1"));

TEST(ParseSingle, GivesTheNearestSingle) {
  // An empty optional never equals a value, so these comparisons also fail when parsing gives
  // nothing.
  EXPECT_EQ(ParseSingle("25.3"), 25.3f);
  EXPECT_EQ(ParseSingle(" -273.15 "), -273.15f);
  // This text lies slightly above FLT_MAX but is nearer to it than to the next step, so it rounds
  // down instead of being refused.
  EXPECT_EQ(ParseSingle("3.4028235e38"), FLT_MAX);
  EXPECT_EQ(ParseSingle("1e-50"), 0.0f);
}

// The halfway point is 1 + 2^-24, or 1.000000059604644775390625. The text exceeds it by 1 in the
// 34th decimal, far less than a double can hold next to 1.
TEST(ParseSingle, RoundsOnceFromTheDecimalText) {
  // Just above the halfway point between 1 and the next single; through double it would
  // first round to the halfway point and then, ties to even, down to 1.
  EXPECT_EQ(ParseSingle("1.0000000596046447753906250000000001"),
            std::nextafter(1.0f, 2.0f));
}

TEST(ParseSingle, RefusesFiniteValuesBeyondTheSingleRange) {
  EXPECT_FALSE(ParseSingle("3.5e38").has_value());
  EXPECT_FALSE(ParseSingle("-1e39").has_value());
  // Exactly halfway between the largest single and 2^128 rounds to 2^128: out of range.
  EXPECT_FALSE(ParseSingle("340282356779733661637539395458142568448").has_value());
  // One less than the halfway integer must round down. Doubles of this size are 2^75 apart and
  // cannot separate the two texts, so the range has to be decided from the decimal digits.
  EXPECT_EQ(ParseSingle("340282356779733661637539395458142568447"), FLT_MAX);
  // The same texts are ordinary doubles.
  EXPECT_TRUE(ParseNumber("3.5e38").has_value());
}

TEST(NumberText, GeneralTextOfASingleReadsBackAsTheSameSingle) {
  // 15 digits are not always enough for a double, but always for a widened single.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> values(-1000.0f, 1000.0f);
  for (int i = 0; i < 5000; ++i) {
    const float value = values(random);
    // Nine significant digits already tell any two singles apart, so 15 leave room. Values near
    // zero may come out in scientific notation, which ParseSingle must read as well.
    ASSERT_EQ(ParseSingle(FormatGeneral(value)), value);
  }
}

}  // namespace
}  // namespace orb
