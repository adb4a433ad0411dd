#pragma once
// Text files for people: CP932 (Shift-JIS) without byte-order mark, CR LF after every line.
// Callers hand UTF-8; the conversion happens only here, at the file boundary.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

// UTF-8 to CP932. Throws std::runtime_error for text that CP932 cannot hold.
std::string Utf8ToCp932(std::string_view utf8);
// CP932 to UTF-8 (for tests and readers). Throws std::runtime_error for invalid input.
std::string Cp932ToUtf8(std::string_view cp932);

// Replaces the file with these lines. Throws std::runtime_error on failure.
void WriteAnsiLines(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines);
// Appends these lines, creating the file when missing. Throws std::runtime_error on failure.
void AppendAnsiLines(const std::filesystem::path& path, const std::vector<std::string>& utf8Lines);

}  // namespace orb
