/*
 * Reads and edits ini files as a list of text lines, so that comments, blank lines and unknown
 * content survive a rewrite. Each call loads the file again and uses Find to locate a section and
 * key; reads convert the value found or fall back to the default. The string, integer and boolean
 * writers all end in WriteStrings, which checks its entries, edits the lines in memory and
 * replaces the file once. The object holds only the path, so nothing is cached between calls.
 */
#include "common/inifile.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/filewrite.h"

namespace orb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds A to Z only; other bytes, such as those of UTF-8 letters, must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Far beyond any settings file: a larger one is not read (it would only cost memory).
constexpr std::uintmax_t kMaxIniBytes = 1 << 20;
// The UTF-8 byte-order mark that some editors put in front of the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct IniLines {
  std::vector<std::string> Lines;
  bool Bom = false;  // kept when the file is written again
};

// The file's lines without their CR LF or LF ends and without a leading byte-order mark; nullopt
// when it cannot be read. Only a regular file is read: a folder, a pipe or a device in its place
// (or a file too large to be settings) reads as unreadable rather than blocking or ending the
// program.
std::optional<IniLines> ReadLines(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overloads turn a missing or inaccessible file into nullopt instead of an
  // exception.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxIniBytes) return std::nullopt;
  std::string content;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown since file_size was asked.
    if (in.bad() || content.size() > kMaxIniBytes) return std::nullopt;
  } catch (const std::exception&) {
    // The stream buffer throws when the system refuses the read itself.
    return std::nullopt;
  }
  IniLines result;
  std::size_t start = 0;
  if (std::string_view(content).starts_with(kUtf8Bom)) {
    result.Bom = true;
    start = kUtf8Bom.size();
  }
  // A last line without a line end still counts, while a final line end adds no empty line:
  // "a\r\nb" gives two lines and "a\r\n" gives one.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    std::size_t lineEnd = end;
    // Removes a single CR directly before the line end; a CR elsewhere stays part of the line.
    if (lineEnd > start && content[lineEnd - 1] == '\r') --lineEnd;
    result.Lines.emplace_back(content, start, lineEnd - start);
    start = next;
  }
  return result;
}

// "[name]" with optional blanks; a header without its "]" still opens a section.
std::optional<std::string_view> SectionName(std::string_view line) {
  // The result is a view into the line and lasts no longer than it. Text after the bracket is
  // ignored: " [ Main ] x" gives "Main", as does "[Main".
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  std::string_view name = trimmed.substr(1);
  const std::size_t close = name.find(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  return TrimBlanks(name);
}

// Key and Value point into the parsed line, so they become invalid when that line is changed or
// destroyed.
struct KeyLine {
  std::string_view Key;
  std::string_view Value;
  std::size_t ValueStart = 0;  // where the value begins in the line, after "=" and blanks
};

// "key = value"; lines starting with ";" are comments and never match a key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  // The first "=" splits the line, so a value may contain more of them: "a = b=c" gives key "a",
  // value "b=c" and ValueStart 4.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyLine result;
  result.Key = TrimBlanks(line.substr(0, equals));
  if (result.Key.empty()) return std::nullopt;
  result.ValueStart = equals + 1;
  while (result.ValueStart < line.size() && IsBlank(line[result.ValueStart])) ++result.ValueStart;
  result.Value = TrimBlanks(line.substr(equals + 1));
  return result;
}

// Indexes into the line list, valid only until a line is inserted or erased. SectionLastLine is
// set whenever SectionHeader is.
struct Location {
  std::optional<std::size_t> SectionHeader;  // first header of the section
  std::optional<std::size_t> SectionLastLine;  // last non-blank line of that section
  std::optional<std::size_t> KeyLineIndex;
};

// Sections of the same name are searched as if they were one and the first matching key wins. The
// header and last line describe only the first such section, which is where a new key goes.
Location Find(const std::vector<std::string>& lines, std::string_view section,
              std::string_view key) {
  Location location;
  bool inSection = false;
  bool inFirstSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionName(lines[i])) {
      inSection = EqualNoCase(*name, section);
      // Must be worked out before SectionHeader is set below, or the first section would not count
      // as the first.
      inFirstSection = inSection && !location.SectionHeader;
      if (inFirstSection) {
        location.SectionHeader = i;
        // Starting at the header lets a key be inserted directly beneath it when the section is
        // empty.
        location.SectionLastLine = i;
      }
      continue;
    }
    if (!inSection) continue;
    // Trailing blank lines are not counted, so a new key lands above the gap before the next
    // section; comment lines do count.
    if (inFirstSection && !TrimBlanks(lines[i]).empty()) location.SectionLastLine = i;
    if (!location.KeyLineIndex) {
      const auto parsed = ParseKeyLine(lines[i]);
      if (parsed && EqualNoCase(parsed->Key, key)) location.KeyLineIndex = i;
    }
  }
  return location;
}

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 is needed to include the NUL, where a plain literal would end.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The sign comes before the base prefix: "-0x10" gives -16 and "$FF" gives 255. The prefix is
// removed by hand because from_chars does not accept it.
std::optional<long long> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // from_chars would take a sign of its own; only digits may follow here.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Trailing characters reject the whole text, so "12abc" is no number; so does a magnitude beyond
  // 64 bits.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  constexpr auto maxValue = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (negative) {
    if (magnitude > maxValue + 1) return std::nullopt;
    // The lowest value has a magnitude one above the highest, so it cannot be formed by negating a
    // positive long long.
    if (magnitude == maxValue + 1) return std::numeric_limits<long long>::min();
    return -static_cast<long long>(magnitude);
  }
  if (magnitude > maxValue) return std::nullopt;
  return static_cast<long long>(magnitude);
}

}  // namespace

// Returns a view into the argument, which must outlive it; text of blanks alone gives an empty
// view.
std::string_view TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

// False for a folder or when the status cannot be obtained.
bool IniFile::Exists() const {
  std::error_code error;
  return std::filesystem::is_regular_file(path_, error);
}

// A key that is present with nothing after "=" gives an empty string, not the default.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const auto file = ReadLines(path_);
  if (!file) return std::string(defaultValue);
  const Location location = Find(file->Lines, TrimBlanks(section), TrimBlanks(key));
  if (!location.KeyLineIndex) return std::string(defaultValue);
  // Find recorded this line only because it parsed, so the optional is filled. The value is copied
  // because the view refers to lines that are destroyed on return.
  return std::string(ParseKeyLine(file->Lines[*location.KeyLineIndex])->Value);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key,
                               long long defaultValue) const {
  const auto file = ReadLines(path_);
  if (!file) return defaultValue;
  const Location location = Find(file->Lines, TrimBlanks(section), TrimBlanks(key));
  if (!location.KeyLineIndex) return defaultValue;
  return ParseInteger(ParseKeyLine(file->Lines[*location.KeyLineIndex])->Value).value_or(defaultValue);
}

// Words such as "true" are not integers and therefore give the default.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  WriteStrings({{std::string(section), std::string(key), std::string(value)}});
}

void IniFile::WriteStrings(const std::vector<IniEntry>& entries) {
  // All entries are checked before the file is read, so one bad entry changes nothing. Names are
  // checked in trimmed form, as they will be compared, and the value is checked even when the
  // entry is a removal.
  for (const IniEntry& entry : entries) {
    const std::string_view section = TrimBlanks(entry.Section);
    const std::string_view key = TrimBlanks(entry.Key);
    if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos) {
      throw std::invalid_argument("unusable ini section name");
    }
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
        key.front() == ';') {
      throw std::invalid_argument("unusable ini key name");
    }
    if (HasLineBreak(entry.Value)) throw std::invalid_argument("ini value with a line break");
  }

  std::vector<std::string> lines;
  bool bom = false;
  std::error_code error;
  if (std::filesystem::exists(path_, error)) {
    auto existing = ReadLines(path_);
    // Writing without the old lines would lose them.
    if (!existing) throw std::runtime_error("Cannot read " + PathToUtf8(path_));
    lines = std::move(existing->Lines);
    bom = existing->Bom;
  }

  // Entries apply in order and each search sees the earlier edits: two keys for a new section
  // create one header, with the second key placed below the first.
  for (const IniEntry& entry : entries) {
    const std::string_view section = TrimBlanks(entry.Section);
    const std::string_view key = TrimBlanks(entry.Key);
    if (entry.Remove) {
      // Searches again after each erase because the indexes have shifted, and ends when no copy of
      // the key is left.
      for (Location at = Find(lines, section, key); at.KeyLineIndex; at = Find(lines, section, key))
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at.KeyLineIndex));
      continue;
    }
    const Location location = Find(lines, section, key);
    if (location.KeyLineIndex) {
      std::string& line = lines[*location.KeyLineIndex];
      // Keeps the key's spelling and the spacing around "=": "Name =  old" set to "new" becomes
      // "Name =  new". Only the first copy is changed, which is the one reads return.
      line = line.substr(0, ParseKeyLine(line)->ValueStart);
      line += entry.Value;
    } else {
      std::string keyLine(key);
      keyLine += '=';
      keyLine += entry.Value;
      if (location.SectionHeader) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*location.SectionLastLine) + 1, std::move(keyLine));
      } else {
        // Separates the new section from earlier text with one blank line, unless the file is
        // empty or already ends in one.
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::move(keyLine));
      }
    }
  }

  // The mark was stripped on loading, so it has to be put back. Each line then gets CR LF, which
  // also converts lines that ended in LF alone.
  std::string content(bom ? kUtf8Bom : std::string_view());
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  // Runs even when the entries changed no line; until the final rename the old file stays in
  // place.
  ReplaceFileContents(path_, content);
}

// Decimal text, which ParseInteger reads back over the full range of long long.
void IniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace orb
