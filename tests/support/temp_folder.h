/*
 * Gives each instance its own directory, named from the process id and a counter, for tests to
 * fill and inspect through paths relative to it; the directory lives exactly as long as the
 * object.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orb::test {

class TempFolder {
 public:
  TempFolder() {
    // Shared by all instances in the process: with pid 4711 the first two folders end in 4711-0
    // and 4711-1.
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("orb-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // Process ids get reused, so a killed run may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    // A test may have taken away write permission to see a write fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Empty() const { return std::filesystem::is_empty(path_); }
  // Counts direct children only; a subfolder is one entry whatever it holds.
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(path_), std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace orb::test
