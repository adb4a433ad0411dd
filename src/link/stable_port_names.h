#pragma once
// Port names that survive re-plugging. A USB serial adapter that comes back after a dropout may
// get the next free device name (ttyUSB1 instead of ttyUSB0), but the names the system keeps
// under /dev/serial/by-id are made from the adapter's own identity and stay the same. A stored
// by-id name is a full path and is opened as it is.
#include <filesystem>
#include <string>
#include <vector>

namespace orb {

inline constexpr const char* kStablePortFolder = "/dev/serial/by-id";

struct StablePortName {
  std::string Path;    // the by-id entry's full path, the value to store as the port
  std::string Device;  // the device it leads to now, e.g. "ttyUSB0"

  bool operator==(const StablePortName&) const = default;
};

// The folder's symbolic links that lead to an existing device, sorted by path. Empty when the
// folder is missing or unreadable, and always on Windows (which has no such names). Links that
// lead nowhere (an adapter just pulled) or to a folder, and anything that is not a link, are
// left out.
std::vector<StablePortName> ListStablePortNames(const std::filesystem::path& byIdFolder = kStablePortFolder);

}  // namespace orb
