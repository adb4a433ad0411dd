/*
 * Checks the conversion between UTF-8 and CP932, and the writing and appending of text lines in
 * that encoding. The fixture gives each test its own temporary folder and one path inside it.
 * Tests write through WriteAnsiLines or AppendAnsiLines and mostly compare the raw bytes on disk,
 * so encoding, line ends and leftover files are judged without the converter reading its own
 * output. Failures are expected as std::runtime_error, with an existing file left as it was.
 */
#include "common/ansifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/filewrite.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// CP932 bytes checked with: printf '<text>' | iconv -f UTF-8 -t CP932 | xxd
std::string Utf8(const fs::path& path) {
  // u8string gives UTF-8 on every platform, where string() on Windows would use the ANSI code
  // page. The copy is needed because a char8_t string does not convert to std::string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

const std::string KionCp932 = "\x8B\x43\x89\xB7";              // 気温
// The comma is the same single byte in both encodings. It is not a hex digit, so it also ends the
// escape before it.
const std::string NichijiKionCp932 = "\x93\xFA\x8E\x9E,\x8B\x43\x89\xB7";  // 日時,気温

TEST(Cp932Text, ConvertsJapaneseBothWays) {
  EXPECT_EQ(Utf8ToCp932("気温"), KionCp932);
  EXPECT_EQ(Utf8ToCp932("日時,気温"), NichijiKionCp932);
  EXPECT_EQ(Utf8ToCp932("ｱ"), "\xB1");      // half-width katakana is one byte
  EXPECT_EQ(Utf8ToCp932("℃"), "\x81\x8E");
  EXPECT_EQ(Cp932ToUtf8(KionCp932), "気温");
  EXPECT_EQ(Cp932ToUtf8(NichijiKionCp932), "日時,気温");
  // One-byte and two-byte characters alternate here, so a converter that loses its place after
  // either kind would not give the text back.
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
  // 0xE6 opens a three-byte sequence, but only two bytes are there.
  EXPECT_THROW(Utf8ToCp932("\xE6\xB0"), std::runtime_error);          // cut-off sequence
  // 0x8B is the first half of a two-byte character, as in the bytes of 気 above, and its second
  // half is missing.
  EXPECT_THROW(Cp932ToUtf8("\x8B"), std::runtime_error);              // lead byte alone
}

class AnsiFileTest : public testing::Test {
 protected:
  std::string ReadRaw() const { return folder_.Read("RT_20240305.RCD"); }
  std::size_t EntriesInFolder() const { return folder_.EntryCount(); }

  // Declared before path_, because members are initialised in the order of declaration and path_
  // is built from this folder.
  test::TempFolder folder_;
  fs::path path_ = folder_.Path() / "RT_20240305.RCD";
};

TEST_F(AnsiFileTest, WritesCp932WithCrLfAndNoByteOrderMark) {
  // An empty string is a line of its own and adds just CR LF, which is why the expected bytes end
  // in two line ends.
  WriteAnsiLines(path_, {"日時,気温", "2024/03/05 07:08:09,25.5", ""});
  const std::string expected = NichijiKionCp932 + "\r\n2024/03/05 07:08:09,25.5\r\n\r\n";
  EXPECT_EQ(ReadRaw(), expected);
  EXPECT_EQ(EntriesInFolder(), 1u) << "no temporary file left behind";
}

TEST_F(AnsiFileTest, WriteReplacesTheWholeFile) {
  WriteAnsiLines(path_, {"a much longer first version of the file", "line two"});
  WriteAnsiLines(path_, {"気温"});
  EXPECT_EQ(ReadRaw(), KionCp932 + "\r\n");
  // An empty list still writes: the file stays but becomes zero bytes long, so the old content
  // does not survive.
  WriteAnsiLines(path_, {});
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(ReadRaw(), "");
}

TEST_F(AnsiFileTest, AppendCreatesTheFileAndKeepsEarlierBytes) {
  AppendAnsiLines(path_, {"日時,気温"});
  const std::string first = ReadRaw();
  EXPECT_EQ(first, NichijiKionCp932 + "\r\n");
  // Two lines in one call and then one line in another: each call has to start at the end of the
  // file and close its last line, or rows would run together.
  AppendAnsiLines(path_, {"2024/03/05 07:08:09,25.5", "2024/03/05 07:09:09,25.6"});
  AppendAnsiLines(path_, {"気温"});
  EXPECT_EQ(ReadRaw(), first + "2024/03/05 07:08:09,25.5\r\n2024/03/05 07:09:09,25.6\r\n" +
                           KionCp932 + "\r\n");
}

// A log started with a header and extended row by row must not differ from one written whole, so
// no extra mark or blank line may appear at the joint.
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
  // The good line "ok" comes first on purpose. If lines were converted and written one at a time,
  // it would already be in the file when the emoji fails, so all lines must be converted before
  // the file is touched.
  EXPECT_THROW(WriteAnsiLines(path_, {"ok", "\xF0\x9F\x98\x80"}), std::runtime_error);
  EXPECT_THROW(AppendAnsiLines(path_, {"ok", "\xF0\x9F\x98\x80"}), std::runtime_error);
  EXPECT_EQ(ReadRaw(), KionCp932 + "\r\n");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

// Sites name their folders in Japanese; on Windows such names are outside the ANSI code page of
// many PCs, so the files must be opened by their wide names.
TEST_F(AnsiFileTest, WritesReplacesAndAppendsInAFolderWithAJapaneseName) {
  const fs::path folder = folder_.Path() / PathFromUtf8("計測データ");
  fs::create_directories(folder);
  const fs::path file = folder / PathFromUtf8("気温.csv");
  WriteAnsiLines(file, {"old"});
  WriteAnsiLines(file, {"日時,気温"});
  AppendAnsiLines(file, {"2024/03/05 07:08:09,25.5"});
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, NichijiKionCp932 + "\r\n2024/03/05 07:08:09,25.5\r\n");
  // Counts the entries of the folder: just the file itself, with no temporary file left by the two
  // writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The message goes to the error box as UTF-8 and names the file the user chose, not the
// temporary file beside it.
TEST_F(AnsiFileTest, AFailureNamesTheChosenFileInUtf8) {
  const std::string name = "記録/気温.csv";
  const fs::path missing = folder_.Path() / PathFromUtf8(name);
  // The folder 記録 is not created, so both ways of writing fail, and both messages have to name the
  // full chosen path.
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "write");
    try {
      if (append) AppendAnsiLines(missing, {"x"});
      else WriteAnsiLines(missing, {"x"});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(Utf8(missing)), std::string::npos) << what;
      EXPECT_EQ(what.find(".tmp"), std::string::npos) << what;
    }
  }
}

TEST_F(AnsiFileTest, MissingFolderThrows) {
  const fs::path missing = folder_.Path() / "Record" / "RT_20240305.RCD";
  EXPECT_THROW(WriteAnsiLines(missing, {"x"}), std::runtime_error);
  EXPECT_THROW(AppendAnsiLines(missing, {"x"}), std::runtime_error);
  // The failed calls must not create the missing folder on the way.
  EXPECT_FALSE(fs::exists(folder_.Path() / "Record"));
}

}  // namespace
}  // namespace orb
