#pragma once
// The alarm's tone as a WAV file, made by the build (make_alarm_tone) and shipped inside the
// program: two short beeps, 16-bit mono PCM.
#include <cstdint>
#include <string>

namespace orb {

struct AlarmToneShape {
  int SampleRate = 22050;
  double Frequency = 1600;     // Hz: high enough to carry across a hall, low enough for any speaker
  double BeepSeconds = 0.16;
  double GapSeconds = 0.08;
  int Beeps = 2;
  double Amplitude = 0.7;      // of full scale
  double RampSeconds = 0.008;  // raised-cosine edges, so the beeps do not click
};

// The whole file: a 44-byte RIFF/WAVE header and the samples, little-endian.
std::string AlarmToneWav(const AlarmToneShape& shape = {});

}  // namespace orb
