/*
 * Undoes the sRGB curve for each channel, weights the results into a luminance and compares two
 * luminances as a ratio.
 */
#include "monitor/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace orb {
namespace {

// One sRGB channel, 0..255, to linear light.
double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(Rgb colour) {
  return 0.2126 * Linear(colour.R) + 0.7152 * Linear(colour.G) + 0.0722 * Linear(colour.B);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  // The 0.05 keeps the divisor above zero for black.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace orb
