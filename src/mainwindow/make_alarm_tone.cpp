// Writes the alarm's tone (alarm_tone.wav) for the build to embed in the program:
//   make_alarm_tone OUTPUT
#include <cstdio>
#include <fstream>

#include "mainwindow/alarm_tone.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_alarm_tone OUTPUT\n");
    return 2;
  }
  const std::string wav = orb::AlarmToneWav();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_alarm_tone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
