#pragma once
// The serial line orb-sim serves: a pseudo-terminal it creates, or a serial device it is given.
// POSIX only.
#include <string>
#include <string_view>

namespace orb::sim {

struct Line {
  int Fd = -1;           // what the sensor reads and writes: the master, or the device
  int KeepAliveFd = -1;  // our own descriptor of the terminal side, see OpenPseudoTerminal
  std::string Path;      // what the monitor opens
  bool IsPseudoTerminal = false;
};

// A new pseudo-terminal pair in raw mode. The terminal side stays open here as well, so that the
// monitor can close and reopen it without the master seeing a hang-up in between.
bool OpenPseudoTerminal(Line& line, std::string& error);

// An existing serial device, raw, 8N1, no flow control, at the given speed.
bool OpenDevice(const std::string& path, int baud, Line& line, std::string& error);

// Closing the master hangs up the terminal side: the monitor's port sees the device go away.
void CloseLine(Line& line);

// A symbolic link at linkPath to target. An old symbolic link there is replaced; anything else
// there is left alone and reported.
bool CreateLink(const std::string& linkPath, const std::string& target, std::string& error);
// Removes the link only while it still points to target.
void RemoveLink(const std::string& linkPath, const std::string& target);

// Writes all bytes to a non-blocking descriptor, waiting up to timeoutMs for room each time the
// other side is not reading. False when not all of them went out.
bool WriteAll(int fd, std::string_view bytes, int timeoutMs = 200);

}  // namespace orb::sim
