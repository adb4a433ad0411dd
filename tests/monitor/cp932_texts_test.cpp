// Every CP932 text the program writes, through the program's own writers, against bytes taken
// from Microsoft's code page 932 table (tests/data/cp932_texts.tsv). The same table must hold
// for the iconv conversion on Linux and the Win32 one on Windows.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "monitor/history_export.h"
#include "monitor/record_files.h"
#include "polling/measurement.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// "\x8B\x43," -> the three bytes; any other character stands for itself.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Writer name -> the file it must give: its lines in order, each ended by CR LF.
std::map<std::string, std::string> ExpectedFiles() {
  std::ifstream in(fs::path(ORB_TEST_DATA_DIR) / "cp932_texts.tsv", std::ios::binary);
  EXPECT_TRUE(in) << "cannot read cp932_texts.tsv";
  std::map<std::string, std::string> files;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab == std::string::npos) continue;
    files[line.substr(0, tab)] += Unescape(line.substr(tab + 1)) + "\r\n";
  }
  return files;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Writer {
  std::string Name;
  std::function<void(const fs::path&)> Write;
};

// A day file just begun holds its header lines only; an export of an empty history holds its
// header and unit lines only.
std::vector<Writer> Writers() {
  auto minuteHeader = [](RecordLayout layout) {
    return [layout](const fs::path& path) {
      const auto& pair = MinuteHeaderPair(layout);
      ASSERT_TRUE(AppendDayFileLines(path, {pair.begin(), pair.end()}, {}));
    };
  };
  static const SampleHistoryBuffer empty{};
  return {
      {"minute-short", minuteHeader(RecordLayout::Short)},
      {"minute-long", minuteHeader(RecordLayout::Long)},
      {"second", [](const fs::path& path) { ASSERT_TRUE(AppendDayFileLines(path, {SecondHeader()}, {})); }},
      {"export-full", [](const fs::path& path) { ExportHistoryFull(empty, path); }},
      {"export-short", [](const fs::path& path) { ExportHistoryShort(empty, path); }},
  };
}

TEST(Cp932TextsTest, EveryTextTheProgramWritesHasTheBytesOfTheTable) {
  const std::map<std::string, std::string> expected = ExpectedFiles();
  test::TempFolder folder;
  std::set<std::string> written;
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.Name);
    const fs::path path = folder.Path() / (writer.Name + ".txt");
    writer.Write(path);
    const auto it = expected.find(writer.Name);
    ASSERT_NE(it, expected.end()) << "no bytes in the table";
    EXPECT_EQ(ReadBytes(path), it->second);
    written.insert(writer.Name);
  }
  // A table entry that no writer produces would be a text the test no longer checks.
  for (const auto& [name, bytes] : expected) EXPECT_EQ(written.count(name), 1u) << name;
}

}  // namespace
}  // namespace orb
