#pragma once
// One program per data folder: a lock file in the folder, held while the program runs. A lock
// left by a program that crashed or was killed is taken over (its process is gone).
#include <QLockFile>
#include <filesystem>
#include <memory>
#include <string>

namespace orb {

inline constexpr const char* kLockFileName = "orb-monitor.lock";
// The exit code of a program refused because another one holds its data folder.
inline constexpr int kFolderInUseExitCode = 3;

class DataFolderLock {
 public:
  enum class Result { Taken, InUse, Failed };

  // program names the lock file (<program>.lock) and the holder in the refusal: the station and
  // the site office each allow one of their own per folder.
  explicit DataFolderLock(const std::filesystem::path& folder, std::string program = "orb-monitor");
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Tries once, without waiting.
  Result Take();
  // After InUse or Failed: what went wrong, in a line for stderr (English) and for a message
  // box (Japanese), both naming the folder and the holder or the system's reason.
  std::string RefusalLine() const { return line_; }
  std::string RefusalBoxText() const { return box_; }

 private:
  std::filesystem::path folder_;
  std::string program_;
  std::unique_ptr<QLockFile> lock_;
  std::string line_;
  std::string box_;
};

}  // namespace orb
