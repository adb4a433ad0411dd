#include "link/stable_port_names.h"

#include <algorithm>
#include <system_error>

namespace orb {

std::vector<StablePortName> ListStablePortNames(const std::filesystem::path& byIdFolder) {
  std::vector<StablePortName> names;
#ifndef _WIN32
  namespace fs = std::filesystem;
  std::error_code ec;
  // The stored value must open from any working folder, and reads best without "..".
  const fs::path folder = fs::absolute(byIdFolder, ec).lexically_normal();
  if (ec) return names;
  // Error codes throughout: the folder appears and vanishes as adapters come and go, and a
  // listing cut short is still worth showing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryEc;
    if (!it->is_symlink(entryEc)) continue;
    const fs::path target = fs::canonical(it->path(), entryEc);
    if (entryEc || fs::is_directory(target, entryEc) || entryEc) continue;
    names.push_back({it->path().string(), target.filename().string()});
  }
  std::sort(names.begin(), names.end(),
            [](const StablePortName& a, const StablePortName& b) { return a.Path < b.Path; });
#else
  (void)byIdFolder;
#endif
  return names;
}

}  // namespace orb
