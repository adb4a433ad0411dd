#pragma once
// What the fuzz targets share: a property check that stops the run with a message (libFuzzer
// saves the input that did it), and one scratch file per process for the file readers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orb::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// A folder of this process, made on first use and removed at exit: in memory where the system
// has /dev/shm, since the settings writers sync every file they replace and a disk would make
// each input cost a flush.
class ScratchFolderOwner {
 public:
  ScratchFolderOwner() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    path_ = base / ("orb-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolderOwner() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& ScratchFolder() {
  static const ScratchFolderOwner owner;
  return owner.Path();
}

inline std::filesystem::path WriteScratchFile(std::string_view name, std::string_view bytes) {
  const std::filesystem::path path = ScratchFolder() / std::string(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::string ReadScratchFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Blanks as the ini reader drops them, and ASCII case as it ignores it.
inline std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

inline std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The digits of an integer as the settings files write one (optional sign, then decimal digits or
// "0x"/"$" and hexadecimal digits, blanks around it), or nullopt for text of any other form.
inline std::optional<std::string> IntegerDigits(const std::string& raw) {
  const std::string text = Trim(raw);
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  bool hex = false;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    hex = true;
    i += 2;
  } else if (text.compare(i, 1, "$") == 0) {
    hex = true;
    i += 1;
  }
  std::string digits = text.substr(i < text.size() ? i : text.size());
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return digits;
}

// Every (section, key) an ini file seems to hold, found by a reading of its own; the properties
// compare what the reader gives for each of them before and after a write.
inline std::vector<std::pair<std::string, std::string>> Candidates(const std::string& content) {
  std::vector<std::pair<std::string, std::string>> found;
  std::string section;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      section = trimmed.substr(1, trimmed.find(']') == std::string::npos ? std::string::npos : trimmed.find(']') - 1);
    } else if (line.find('=') != std::string::npos) {
      found.emplace_back(section, line.substr(0, line.find('=')));
    }
    start = end + 1;
  }
  return found;
}

}  // namespace orb::fuzz
