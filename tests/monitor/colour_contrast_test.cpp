#include "monitor/colour_contrast.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orb {
namespace {

TEST(ColourContrastTest, KnownAnswers) {
  struct Case {
    Rgb A, B;
    double Expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 21.0},
      {{255, 255, 255}, {0, 0, 0}, 21.0},      // either order
      {{120, 30, 200}, {120, 30, 200}, 1.0},   // the same colour
      {{119, 119, 119}, {255, 255, 255}, 4.48},  // #777 on white: just too faint for text
      {{118, 118, 118}, {255, 255, 255}, 4.54},  // #767676: the lightest grey that passes
      {{255, 0, 0}, {255, 255, 255}, 4.0},
      {{0, 0, 255}, {255, 255, 255}, 8.59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.A.R) + "," + std::to_string(c.A.G) + "," + std::to_string(c.A.B));
    EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Expected, 0.005);
  }
}

TEST(ColourContrastTest, LuminanceWeighsTheChannelsAndHasALinearToe) {
  EXPECT_DOUBLE_EQ(RelativeLuminance({0, 0, 0}), 0.0);
  EXPECT_NEAR(RelativeLuminance({255, 255, 255}), 1.0, 1e-12);
  EXPECT_NEAR(RelativeLuminance({255, 0, 0}), 0.2126, 1e-12);
  EXPECT_NEAR(RelativeLuminance({0, 255, 0}), 0.7152, 1e-12);
  EXPECT_NEAR(RelativeLuminance({0, 0, 255}), 0.0722, 1e-12);
  // Below 0.04045 of full scale the curve is a straight line: 10/255/12.92.
  EXPECT_NEAR(RelativeLuminance({10, 10, 10}), 10.0 / 255.0 / 12.92, 1e-12);
  // Above it, the power curve: mid grey is about a fifth of white's light.
  EXPECT_NEAR(RelativeLuminance({128, 128, 128}), 0.2158605, 1e-6);
}

TEST(ColourContrastTest, EveryLevelsTextReadsOnItsColour) {
  for (HeatLevel level : {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                          HeatLevel::AlmostSafe}) {
    const double ratio = ContrastRatio(HeatLevelText(level), HeatLevelBackground(level));
    std::printf("%s %.2f:1\n", HeatLevelName(level).c_str(), ratio);
    EXPECT_GE(ratio, kMinimumTextContrast) << HeatLevelName(level);
  }
}

}  // namespace
}  // namespace orb
