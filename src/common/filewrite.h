#pragma once
// Whole-file writes that a crash cannot leave half done, and appends that never rewrite.
#include <filesystem>
#include <string>
#include <string_view>

namespace orb {

// Writes the bytes to a temporary file in the same folder, flushes it to disk and renames it
// over the target. Throws std::runtime_error on failure; the old file is then left untouched.
// OwnerOnly makes the new file readable and writable by its owner alone before a byte is in it (on
// Windows the folder's permissions decide, as for every file).
enum class FileAccess { Default, OwnerOnly };
void ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         FileAccess access = FileAccess::Default);

// A path chosen in a dialog, handed over as UTF-8: read as UTF-8 on every system, never in the
// ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view utf8);
// A path as UTF-8 text for messages. path::string() would give the ANSI code page on Windows,
// which cannot hold every name and is not what the windows show.
std::string PathToUtf8(const std::filesystem::path& path);

// Appends the bytes, creating the file when missing, and flushes them to disk.
// Throws std::runtime_error on failure.
void AppendFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orb
