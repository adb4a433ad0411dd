#pragma once
// Whole-file writes that a crash cannot leave half done, and appends that never rewrite.
#include <filesystem>
#include <string_view>

namespace orb {

// Writes the bytes to a temporary file in the same folder, flushes it to disk and renames it
// over the target. Throws std::runtime_error on failure; the old file is then left untouched.
void ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

// Appends the bytes, creating the file when missing, and flushes them to disk.
// Throws std::runtime_error on failure.
void AppendFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orb
