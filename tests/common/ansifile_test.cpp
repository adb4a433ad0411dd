#include "common/ansifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// CP932 bytes checked with: printf '<text>' | iconv -f UTF-8 -t CP932 | xxd
const std::string KionCp932 = "\x8B\x43\x89\xB7";              // 気温
const std::string NichijiKionCp932 = "\x93\xFA\x8E\x9E,\x8B\x43\x89\xB7";  // 日時,気温

TEST(Cp932Text, ConvertsJapaneseBothWays) {
  EXPECT_EQ(Utf8ToCp932("気温"), KionCp932);
  EXPECT_EQ(Utf8ToCp932("日時,気温"), NichijiKionCp932);
  EXPECT_EQ(Utf8ToCp932("ｱ"), "\xB1");      // half-width katakana is one byte
  EXPECT_EQ(Utf8ToCp932("℃"), "\x81\x8E");
  EXPECT_EQ(Cp932ToUtf8(KionCp932), "気温");
  EXPECT_EQ(Cp932ToUtf8(NichijiKionCp932), "日時,気温");
  const std::string mixed = "WBGT(屋外) 25.5℃, 相対湿度 60.1%";
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(mixed)), mixed);
}

TEST(Cp932Text, LeavesAsciiAsItIs) {
  const std::string ascii = "RT_20240305.RCD,25.5,-999\tx";
  EXPECT_EQ(Utf8ToCp932(ascii), ascii);
  EXPECT_EQ(Cp932ToUtf8(ascii), ascii);
  EXPECT_EQ(Utf8ToCp932(""), "");
}

TEST(Cp932Text, RefusesWhatCannotBeConverted) {
  EXPECT_THROW(Utf8ToCp932("\xF0\x9F\x98\x80"), std::runtime_error);  // an emoji
  EXPECT_THROW(Utf8ToCp932("\xED\x95\x9C"), std::runtime_error);      // a Hangul syllable
  EXPECT_THROW(Utf8ToCp932("ok \xFF"), std::runtime_error);           // not UTF-8
  EXPECT_THROW(Utf8ToCp932("\xE6\xB0"), std::runtime_error);          // cut-off sequence
  EXPECT_THROW(Cp932ToUtf8("\x8B"), std::runtime_error);              // lead byte alone
}

class AnsiFileTest : public testing::Test {
 protected:
  std::string ReadRaw() const { return folder_.Read("RT_20240305.RCD"); }
  std::size_t EntriesInFolder() const { return folder_.EntryCount(); }

  test::TempFolder folder_;
  fs::path path_ = folder_.Path() / "RT_20240305.RCD";
};

TEST_F(AnsiFileTest, WritesCp932WithCrLfAndNoByteOrderMark) {
  WriteAnsiLines(path_, {"日時,気温", "2024/03/05 07:08:09,25.5", ""});
  const std::string expected = NichijiKionCp932 + "\r\n2024/03/05 07:08:09,25.5\r\n\r\n";
  EXPECT_EQ(ReadRaw(), expected);
  EXPECT_EQ(EntriesInFolder(), 1u) << "no temporary file left behind";
}

TEST_F(AnsiFileTest, WriteReplacesTheWholeFile) {
  WriteAnsiLines(path_, {"a much longer first version of the file", "line two"});
  WriteAnsiLines(path_, {"気温"});
  EXPECT_EQ(ReadRaw(), KionCp932 + "\r\n");
  WriteAnsiLines(path_, {});
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(ReadRaw(), "");
}

TEST_F(AnsiFileTest, AppendCreatesTheFileAndKeepsEarlierBytes) {
  AppendAnsiLines(path_, {"日時,気温"});
  const std::string first = ReadRaw();
  EXPECT_EQ(first, NichijiKionCp932 + "\r\n");
  AppendAnsiLines(path_, {"2024/03/05 07:08:09,25.5", "2024/03/05 07:09:09,25.6"});
  AppendAnsiLines(path_, {"気温"});
  EXPECT_EQ(ReadRaw(), first + "2024/03/05 07:08:09,25.5\r\n2024/03/05 07:09:09,25.6\r\n" +
                           KionCp932 + "\r\n");
}

TEST_F(AnsiFileTest, AppendAfterWriteGivesTheSameBytesAsOneWrite) {
  const std::vector<std::string> header = {"日時,気温(℃)"};
  const std::vector<std::string> rows = {"2024/03/05 07:08:09,25.5", "2024/03/05 07:09:09,-3.4"};
  WriteAnsiLines(path_, header);
  AppendAnsiLines(path_, rows);
  const std::string appended = ReadRaw();
  std::vector<std::string> all = header;
  all.insert(all.end(), rows.begin(), rows.end());
  WriteAnsiLines(path_, all);
  EXPECT_EQ(ReadRaw(), appended);
}

TEST_F(AnsiFileTest, TextThatCannotBeConvertedLeavesTheFileUntouched) {
  WriteAnsiLines(path_, {"気温"});
  EXPECT_THROW(WriteAnsiLines(path_, {"ok", "\xF0\x9F\x98\x80"}), std::runtime_error);
  EXPECT_THROW(AppendAnsiLines(path_, {"ok", "\xF0\x9F\x98\x80"}), std::runtime_error);
  EXPECT_EQ(ReadRaw(), KionCp932 + "\r\n");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AnsiFileTest, MissingFolderThrows) {
  const fs::path missing = folder_.Path() / "Record" / "RT_20240305.RCD";
  EXPECT_THROW(WriteAnsiLines(missing, {"x"}), std::runtime_error);
  EXPECT_THROW(AppendAnsiLines(missing, {"x"}), std::runtime_error);
  EXPECT_FALSE(fs::exists(folder_.Path() / "Record"));
}

}  // namespace
}  // namespace orb
