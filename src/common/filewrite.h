#pragma once
// Whole-file writes that a crash cannot leave half done, and appends that never rewrite.
#include <filesystem>
#include <string>
#include <string_view>

namespace orb {

// Writes the bytes to a temporary file in the same folder, flushes it to disk and renames it
// over the target. Throws std::runtime_error on failure; the old file is then left untouched.
void ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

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
