// Number text: parsing what people and the sensor write, and reading back what the program
// writes. Properties: text is taken exactly when it has the documented form (checked here with a
// regular expression) and then gives the value the C library's conversion gives; single-precision
// values written by the program read back as the same value; fixed text reads back within its
// rounding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "common/numtext.h"
#include "fuzz_support.h"

using orb::fuzz::Check;

namespace {

const std::regex kNumberForm(R"(^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)");

template <typename T>
bool SameValue(T a, T b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

void CheckParse(const std::string& text) {
  const std::optional<double> number = orb::ParseNumber(text);
  const std::optional<float> single = orb::ParseSingle(text);
  if (!std::regex_match(text, kNumberForm)) {
    Check(!number && !single, "text of another form was taken as a number");
    return;
  }
  errno = 0;
  const double d = std::strtod(text.c_str(), nullptr);
  const bool dRange = errno == ERANGE;
  errno = 0;
  const float f = std::strtof(text.c_str(), nullptr);
  const bool fRange = errno == ERANGE;

  if (dRange && std::isinf(d)) {
    Check(!number, "an overflowing number was taken");
  } else if (dRange) {
    Check(number && (*number == 0 || SameValue(*number, d)), "an underflowing number gave another value");
  } else {
    Check(number && SameValue(*number, d), "a number read differently from the C library");
  }
  if (fRange && std::isinf(f)) {
    Check(!single, "a number beyond single range was taken");
  } else if (fRange) {
    Check(single && (*single == 0 || SameValue(*single, f)), "an underflowing single gave another value");
  } else {
    Check(single && SameValue(*single, f), "a single read differently from the C library");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  // A single-precision value as the program writes it reads back as itself.
  const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  if (std::isfinite(value)) {
    const std::string general = orb::FormatGeneral(static_cast<double>(value));
    Check(std::regex_match(general, kNumberForm), "written number text has another form");
    const std::optional<float> back = orb::ParseSingle(general);
    Check(back && *back == value, "a single did not survive writing and reading");

    const int decimals = in.ConsumeIntegralInRange<int>(0, 6);
    const int width = in.ConsumeIntegralInRange<int>(1, 12);
    const std::string fixed = orb::FormatFixed(static_cast<double>(value), decimals, width);
    Check(fixed.size() >= static_cast<std::size_t>(width), "fixed text narrower than asked");
    const std::optional<double> read = orb::ParseNumber(fixed);
    Check(read.has_value(), "fixed text does not read back");
    const double v = static_cast<double>(value);
    Check(std::fabs(*read - v) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(v) * 1e-15,
          "fixed text reads back beyond its rounding");
  }

  CheckParse(in.ConsumeRemainingBytesAsString());
  return 0;
}
