#pragma once
// What a shell command prints on its standard output (poppler's pdftotext and pdfinfo read a
// report back as text); empty when the command cannot be started.
#include <cstdio>
#include <string>

namespace orb::test {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace orb::test
