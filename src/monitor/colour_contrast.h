#pragma once
// How well text reads on its background: the relative luminance of an sRGB colour and the
// contrast ratio of two colours, as the web accessibility guidelines define them (1:1 for the
// same colour up to 21:1 for black on white; 4.5:1 is the least for ordinary text).
#include "monitor/heat_stress.h"

namespace orb {

inline constexpr double kMinimumTextContrast = 4.5;

// 0 for black to 1 for white.
double RelativeLuminance(Rgb colour);
// (lighter + 0.05) / (darker + 0.05), whichever order the colours are given in.
double ContrastRatio(Rgb a, Rgb b);

}  // namespace orb
