/*
 * Synthesises the alarm's beeps sample by sample and returns them as a complete WAV file in a
 * string. Lengths in seconds become whole frame counts first, because the header states the data
 * size ahead of the samples. The helpers append integers low byte first whatever the machine's own
 * byte order, as RIFF requires.
 */
#include "mainwindow/alarm_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orb {
namespace {

void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string AlarmToneWav(const AlarmToneShape& shape) {
  const int beep = static_cast<int>(std::lround(shape.BeepSeconds * shape.SampleRate));
  const int gap = static_cast<int>(std::lround(shape.GapSeconds * shape.SampleRate));
  const int ramp = std::max(1, static_cast<int>(std::lround(shape.RampSeconds * shape.SampleRate)));
  // Gaps stand only between beeps: the default shape gives 2 * 3528 + 1 * 1764 = 8820 frames, so
  // 17640 data bytes.
  const int count = shape.Beeps * beep + std::max(0, shape.Beeps - 1) * gap;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(count) * 2;

  std::string wav;
  wav.reserve(44 + dataBytes);
  wav += "RIFF";
  Put32(wav, 36 + dataBytes);
  wav += "WAVE";
  wav += "fmt ";
  Put32(wav, 16);
  Put16(wav, 1);  // PCM
  Put16(wav, 1);  // mono
  Put32(wav, static_cast<std::uint32_t>(shape.SampleRate));
  Put32(wav, static_cast<std::uint32_t>(shape.SampleRate) * 2);
  Put16(wav, 2);   // bytes per frame
  Put16(wav, 16);  // bits per sample
  wav += "data";
  Put32(wav, dataBytes);

  for (int i = 0; i < count; ++i) {
    const int period = beep + gap;
    const int inBeep = i % period;
    double value = 0;
    if (inBeep < beep) {
      const double t = static_cast<double>(inBeep) / shape.SampleRate;
      // Distance to the nearer end of the beep, so one formula shapes both rise and fall; the
      // first and last frames come out at zero.
      const int edge = std::min(inBeep, beep - 1 - inBeep);
      const double envelope = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / ramp);
      value = shape.Amplitude * envelope * std::sin(2 * std::numbers::pi * shape.Frequency * t);
    }
    const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    Put16(wav, static_cast<std::uint16_t>(sample));
  }
  return wav;
}

}  // namespace orb
