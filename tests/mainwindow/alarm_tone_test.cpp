/*
 * Checks the alarm sound as raw bytes: first the 44-byte WAVE header field by field, then the
 * samples behind it. The helpers read little-endian numbers out of the string, and the second test
 * uses them to measure pitch, peak, edges and gap against the shape it passed in.
 */
#include "mainwindow/alarm_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace orb {
namespace {

// The casts to unsigned char stop a byte of 0x80 or more from sign-extending over the higher ones.
// Bytes 22 56 00 00 (hex) give 0x5622, which is 22050.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Samples are signed: the bytes FF FF read as 65535 and become -1.
int Sample(const std::string& b, std::size_t i) { return static_cast<std::int16_t>(U16(b, 44 + 2 * i)); }

TEST(AlarmToneTest, APcmWaveFileWithItsHeaderRight) {
  const std::string wav = AlarmToneWav();
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(wav, 16), 16u);
  EXPECT_EQ(U16(wav, 20), 1);  // PCM
  EXPECT_EQ(U16(wav, 22), 1);  // mono
  EXPECT_EQ(U32(wav, 24), 22050u);
  // Bytes per second: 22050 samples of 2 bytes each.
  EXPECT_EQ(U32(wav, 28), 44100u);
  EXPECT_EQ(U16(wav, 32), 2);
  EXPECT_EQ(U16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(U32(wav, 40), wav.size() - 44);
}

TEST(AlarmToneTest, TwoBeepsAtTheirPitchWithSoftEdgesAndASilentGap) {
  const AlarmToneShape shape;
  const std::string wav = AlarmToneWav(shape);
  const std::size_t count = (wav.size() - 44) / 2;
  const std::size_t beep = static_cast<std::size_t>(std::lround(shape.BeepSeconds * shape.SampleRate));
  const std::size_t gap = static_cast<std::size_t>(std::lround(shape.GapSeconds * shape.SampleRate));
  // Must hold before the loops below, which index samples by beep and gap.
  ASSERT_EQ(count, 2 * beep + gap);  // under half a second: a short tone
  // Each beep's zero crossings give its pitch; its peak stays below full scale.
  for (std::size_t start : {std::size_t{0}, beep + gap}) {
    int crossings = 0;
    int peak = 0;
    for (std::size_t i = start + 1; i < start + beep; ++i) {
      if ((Sample(wav, i - 1) < 0) != (Sample(wav, i) < 0)) ++crossings;
      peak = std::max(peak, std::abs(Sample(wav, i)));
    }
    // A tone crosses zero twice a cycle, so 100 crossings in 0.1 s would be 500 Hz.
    const double frequency = crossings / 2.0 / shape.BeepSeconds;
    EXPECT_NEAR(frequency, shape.Frequency, shape.Frequency * 0.02) << start;
    EXPECT_NEAR(peak, 0.7 * 32767, 0.02 * 32767) << start;
    // No click: the first and last samples of a beep are near silence.
    EXPECT_LT(std::abs(Sample(wav, start)), 500);
    EXPECT_LT(std::abs(Sample(wav, start + beep - 1)), 500);
  }
  for (std::size_t i = beep; i < beep + gap; ++i) ASSERT_EQ(Sample(wav, i), 0) << i;
}

}  // namespace
}  // namespace orb
