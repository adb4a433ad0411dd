#pragma once
// Ini files with the semantics of the Windows profile functions: section and key names matched
// without regard to case, blanks around keys and values ignored, missing file/section/key gives
// the caller's default. Every call reads the file afresh; every write rewrites it through a
// temporary file and a rename. Lines are CR LF, text is ASCII; other lines are kept as they were.
// A leading UTF-8 byte-order mark (as some editors save) is skipped, and kept when writing. Only a
// regular file of at most 1 MiB is read; anything else in its place reads as a missing file and
// cannot be written over.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

// The text without the blanks (spaces and tabs) the reader drops around names and values.
std::string_view TrimBlanks(std::string_view text);

struct IniEntry {
  std::string Section;
  std::string Key;
  std::string Value;
  // The key's lines are taken out of its section instead (every copy, so that none is read in
  // its place); nothing happens when it is not there.
  bool Remove = false;
};

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Optional sign, decimal digits, or "0x"/"$" hexadecimal; anything else gives the default.
  long long ReadInteger(std::string_view section, std::string_view key, long long defaultValue) const;
  // An integer; non-zero is true.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Replaces the value in place, or appends the key at the end of its section (a new section at
  // the end of the file). Throws std::runtime_error when the file cannot be written, and
  // std::invalid_argument for a value with CR, LF or NUL, an empty section name or one with "]",
  // or an empty key name, one with "=" or one starting with "[" or ";" (none of them could be
  // read back). Lines starting with ";" are comments: kept, never read as keys.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Several keys in one rewrite of the file: a crash leaves either all of them or none written.
  // Checks every entry before anything is written. An entry with Remove set takes its key out.
  void WriteStrings(const std::vector<IniEntry>& entries);
  void WriteInteger(std::string_view section, std::string_view key, long long value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

 private:
  std::filesystem::path path_;
};

}  // namespace orb
