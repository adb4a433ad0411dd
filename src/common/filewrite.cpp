/*
 * Writes byte strings to disk so that success is reported only after the data has been flushed and
 * the file closed. Replacement goes through a uniquely named sibling file that is renamed over the
 * target as the last step, and the sibling is removed if a step after its creation fails.
 * Appending writes straight to the target instead. Both share a WriteAll helper, which has one
 * form per platform, and report errors with the path the caller gave.
 */
#include "common/filewrite.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orb {
namespace {

// Takes the error number as an argument because cleanup calls made before it may overwrite errno.
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string(what) + " " + PathToUtf8(path) + ": " +
                           std::generic_category().message(error));
}

// The name is extended in place, so the file stays in the target's folder and the rename does not
// cross file systems. Process id, random seed and counter keep processes and calls apart: "a.ini"
// may become "a.ini.tmp4711-99-0".
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
#ifdef _WIN32
  const long long pid = _getpid();
#else
  const long long pid = getpid();
#endif
  std::filesystem::path temporary = path;
  temporary += ".tmp" + std::to_string(pid) + "-" + std::to_string(seed) + "-" +
               std::to_string(counter.fetch_add(1));
  return temporary;
}

#ifdef _WIN32

// Opens with _wfopen so that paths outside the ANSI code page work. Failures name shownPath, the
// file the caller asked for, rather than a temporary file beside it.
void WriteAll(const std::filesystem::path& path, const std::filesystem::path& shownPath,
              const wchar_t* mode, std::string_view bytes, const char* what) {
  FILE* file = _wfopen(path.c_str(), mode);
  if (file == nullptr) Fail(what, shownPath, errno);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved at once, since the flush and close below may change errno.
  const int writeError = errno;
  // fflush hands the buffered bytes to the system and only then can _commit force them to disk.
  const bool flushed = written && std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
  const int flushError = errno;
  // Closes even after a failed write, so the handle is not leaked; the checks below then report
  // the earliest failure.
  const bool closed = std::fclose(file) == 0;
  if (!written) Fail(what, shownPath, writeError);
  if (!flushed) Fail(what, shownPath, flushError);
  if (!closed) Fail(what, shownPath, errno);
}

#else

// Takes over fd and closes it on success and on failure, so callers must not close it again.
void WriteAll(int fd, const std::filesystem::path& path, std::string_view bytes, const char* what) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may accept only part of the data: if 4096 of 5000 bytes are taken, the next round
    // sends the remaining 904. An interrupted call is repeated.
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail(what, path, error);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(what, path, error);
  }
  if (::close(fd) != 0) Fail(what, path, errno);
}

#endif

}  // namespace

// The char8_t string makes the path constructor read the bytes as UTF-8 on each platform.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  const std::filesystem::path temporary = TemporaryPathBeside(path);
#ifdef _WIN32
  (void)access;
#else
  // O_EXCL refuses a name that already exists. The mode is set at creation, further limited by the
  // umask, and goes with the file through the rename.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == FileAccess::OwnerOnly ? 0600 : 0666);
  // This stands before the try block because no temporary file of this call exists yet.
  if (fd < 0) Fail("Cannot write", path, errno);
#endif
  try {
#ifdef _WIN32
    WriteAll(temporary, path, L"wb", bytes, "Cannot write");
#else
    WriteAll(fd, path, bytes, "Cannot write");
#endif
  } catch (...) {
    // The error_code form does not throw for a failed removal, so the original exception is the
    // one that reaches the caller.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  std::error_code error;
#ifdef _WIN32
  // Replacing an existing file is what std::filesystem::rename leaves to each C++ library on
  // Windows; say it outright. Write-through: the new name is on disk when the call returns.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Windows error codes belong to system_category, unlike the errno values that Fail translates.
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  }
#else
  std::filesystem::rename(temporary, path, error);
#endif
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("Cannot replace " + PathToUtf8(path) + ": " + error.message());
  }
}

void AppendFileContents(const std::filesystem::path& path, std::string_view bytes) {
#ifdef _WIN32
  WriteAll(path, path, L"ab", bytes, "Cannot append to");
#else
  // O_APPEND puts each write at the current end of the file. There is no temporary file here, so a
  // failure midway can leave part of the bytes appended.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) Fail("Cannot append to", path, errno);
  WriteAll(fd, path, bytes, "Cannot append to");
#endif
}

}  // namespace orb
