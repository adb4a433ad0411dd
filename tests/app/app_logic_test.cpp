// The command line and the data-folder rules, without any application object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/options.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Error decides how a row is read: when it is not empty, only the message is compared and the
// other columns are fillers. Consumed counts the arguments the program took as its own, values
// included.
struct OptionCase {
  const char* Name;
  std::vector<std::string> Arguments;
  bool Start;
  bool Headless;
  bool Help;
  std::optional<std::string> DataDir;
  int Consumed;
  std::string Error;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, ParsesTheProgramsOwnOptions) {
  const OptionCase& c = GetParam();
  const MonitorOptions o = ParseMonitorOptions(c.Arguments);
  EXPECT_EQ(o.Error, c.Error);
  if (!c.Error.empty()) return;
  EXPECT_EQ(o.Start, c.Start);
  // The table has no column for the signboard, so the row's name stands in for it: a further row
  // that accepts --signboard needs this line changed too. The std::string makes the comparison one
  // of letters, not of pointers.
  EXPECT_EQ(o.Signboard, c.Name == std::string("SignboardAndStart"));
  EXPECT_EQ(o.Headless, c.Headless);
  EXPECT_EQ(o.Help, c.Help);
  EXPECT_EQ(o.DataDir, c.DataDir);
  EXPECT_EQ(o.Consumed, c.Consumed);
}

// How Consumed comes about: --headless, --data-dir and its folder make 3; --data-dir=a is a single
// argument, so the same folder given both ways also makes 3. Of "-platform offscreen --start" only
// the last counts, giving 1, and the other two raise no error. The lambda at the end turns Name
// into part of the test's name, so names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsTest,
    ::testing::Values(
        OptionCase{"Nothing", {}, false, false, false, std::nullopt, 0, ""},
        OptionCase{"Start", {"--start"}, true, false, false, std::nullopt, 1, ""},
        OptionCase{"HeadlessWithFolder", {"--headless", "--data-dir", "/var/lib/orb-monitor/gym"}, false, true, false,
                   "/var/lib/orb-monitor/gym", 3, ""},
        OptionCase{"FolderWithEquals", {"--data-dir=st 2", "--start"}, true, false, false, "st 2", 2, ""},
        // A folder named like an option is still the folder.
        OptionCase{"FolderThatLooksLikeAnOption", {"--data-dir", "--start"}, false, false, false, "--start", 2, ""},
        OptionCase{"ToolkitOptionsAreLeftAlone", {"-platform", "offscreen", "--start"}, true, false, false, std::nullopt,
                   1, ""},
        OptionCase{"HelpShort", {"-h"}, false, false, true, std::nullopt, 1, ""},
        OptionCase{"SameFolderTwice", {"--data-dir", "a", "--data-dir=a"}, false, false, false, "a", 3, ""},
        OptionCase{"FolderMissing", {"--headless", "--data-dir"}, false, false, false, std::nullopt, 0,
                   "--data-dir needs a folder"},
        OptionCase{"FolderEmpty", {"--data-dir="}, false, false, false, std::nullopt, 0, "--data-dir needs a folder"},
        OptionCase{"TwoFolders", {"--data-dir", "a", "--data-dir", "b"}, false, false, false, std::nullopt, 0,
                   "--data-dir given twice"},
        OptionCase{"Mistyped", {"--strat"}, false, false, false, std::nullopt, 0, "unknown option --strat"},
        OptionCase{"SignboardAndStart", {"--signboard", "--start"}, true, false, false, std::nullopt, 2, ""},
        OptionCase{"SignboardWithoutAWindow", {"--headless", "--signboard"}, false, true, false, std::nullopt, 0,
                   "--signboard needs a window, --headless has none"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.Name); });

TEST(MonthReportOptionTest, TakesAMonthOfTheCalendarAndAFileAndGoesWithNoWindow) {
  struct Case {
    std::vector<std::string> Arguments;
    std::optional<YearMonth> Month;
    std::optional<std::string> File;
    int Consumed;
    std::string Error;
  };
  // The month is taken strictly: 2025-13, 2025-8 and 2025/08 are refused and quoted back. With
  // "--data-dir st" in front, the count is 2 + 3 = 5. An empty file name has a message of its own,
  // apart from a missing one. Mixing with --start or --headless is refused whichever comes first.
  const Case cases[] = {
      {{"--month-report", "2025-08", "aug.pdf"}, YearMonth{2025, 8}, "aug.pdf", 3, ""},
      {{"--data-dir", "st", "--month-report", "2024-02", "/tmp/x y.pdf"}, YearMonth{2024, 2}, "/tmp/x y.pdf", 5, ""},
      // A file named like an option is still the file.
      {{"--month-report", "2025-08", "--start"}, YearMonth{2025, 8}, "--start", 3, ""},
      {{"--month-report", "2025-13", "a.pdf"}, std::nullopt, std::nullopt, 0,
       "--month-report needs a month YYYY-MM, not 2025-13"},
      {{"--month-report", "2025-8", "a.pdf"}, std::nullopt, std::nullopt, 0,
       "--month-report needs a month YYYY-MM, not 2025-8"},
      {{"--month-report", "2025/08", "a.pdf"}, std::nullopt, std::nullopt, 0,
       "--month-report needs a month YYYY-MM, not 2025/08"},
      {{"--month-report", "a.pdf", "2025-08"}, std::nullopt, std::nullopt, 0,
       "--month-report needs a month YYYY-MM, not a.pdf"},
      {{"--month-report", "2025-08"}, std::nullopt, std::nullopt, 0, "--month-report needs a month YYYY-MM and a file"},
      {{"--month-report"}, std::nullopt, std::nullopt, 0, "--month-report needs a month YYYY-MM and a file"},
      {{"--month-report", "2025-08", ""}, std::nullopt, std::nullopt, 0, "--month-report needs a file to write"},
      {{"--month-report", "2025-08", "a.pdf", "--month-report", "2025-09", "b.pdf"}, std::nullopt, std::nullopt, 0,
       "--month-report given twice"},
      {{"--month-report", "2025-08", "a.pdf", "--headless"}, std::nullopt, std::nullopt, 0,
       "--month-report writes a file and ends; it does not go with --start, --signboard or --headless"},
      {{"--start", "--month-report", "2025-08", "a.pdf"}, std::nullopt, std::nullopt, 0,
       "--month-report writes a file and ends; it does not go with --start, --signboard or --headless"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined command line goes into the trace, so that a failure names its row.
    for (const std::string& a : c.Arguments) line += a + ' ';
    SCOPED_TRACE(line);
    const MonitorOptions o = ParseMonitorOptions(c.Arguments);
    EXPECT_EQ(o.Error, c.Error);
    // continue and not return: the rows after a refused one still have to run.
    if (!c.Error.empty()) continue;
    EXPECT_EQ(o.MonthReport, c.Month);
    EXPECT_EQ(o.MonthReportFile, c.File);
    EXPECT_EQ(o.Consumed, c.Consumed);
  }
  EXPECT_NE(MonitorUsage("x").find("--month-report YYYY-MM FILE"), std::string::npos);
}

TEST(OptionsUsageTest, SaysWhichFolderIsUsedAndTheRule) {
  // The usage takes the folder's description as finished text, in the form DataFolderLine gives.
  // The newline in the searched text makes sure that nothing follows it on its line.
  const std::string usage = MonitorUsage("/x/y (given with --data-dir)");
  EXPECT_NE(usage.find("data folder: /x/y (given with --data-dir)\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("--headless"), std::string::npos);
  EXPECT_NE(usage.find("per-user"), std::string::npos);
}

// An install laid out as "cmake --install" lays it out: prefix/bin and prefix/share/metainfo.
class InstalledTest : public ::testing::Test {
 protected:
  // An output stream does not create folders, so the parents come first. The temporary stream
  // closes at the end of its statement, so the file is complete on return.
  void Touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  test::TempFolder root;
};

// RunsInstalled gets the program's folder and the bin folder compiled in, here usr/bin. A match of
// the two is enough, and so is the metadata file beside the bin folder. usr has no such file and
// passes by the match alone; opt/orb passes by the file alone.
TEST_F(InstalledTest, TheBuildsOwnBinFolderOrAMovedInstallCountsAsInstalled) {
  const auto prefix = root.Path() / "usr";
  const auto bin = prefix / "bin";
  std::filesystem::create_directories(bin);
  const auto build = root.Path() / "build" / "bin";
  std::filesystem::create_directories(build);
  const auto portable = root.Path() / "stick" / "orb";
  std::filesystem::create_directories(portable);
  const auto moved = root.Path() / "opt" / "orb";
  Touch(moved / "share" / "metainfo" / kMetainfoFile);
  std::filesystem::create_directories(moved / "bin");
#ifndef _WIN32
  // A merged system: /bin is a link to /usr/bin.
  std::filesystem::create_directory_symlink(bin, root.Path() / "bin");
#endif

  struct Case {
    std::filesystem::path Folder;
    bool Installed;
  };
  // The spelling with .. and the link both lead to usr/bin, so a plain comparison of texts would
  // fail them. The prefix itself is not its bin folder and counts as not installed.
  const std::vector<Case> cases = {
      {bin, true},
#ifndef _WIN32
      {root.Path() / "bin", true},
#endif
      {prefix / "bin" / ".." / "bin", true},
      {moved / "bin", true},
      {build, false},
      {portable, false},
      {prefix, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RunsInstalled(c.Folder, bin), c.Installed) << c.Folder;
  // Another prefix compiled in: only the metadata beside the bin folder tells.
  EXPECT_FALSE(RunsInstalled(bin, root.Path() / "usr" / "local" / "bin"));
  // The counterpart to the line above: usr/bin passed in the table only through the compiled-in
  // folder and is now refused, while the moved install does not depend on that folder.
  EXPECT_TRUE(RunsInstalled(moved / "bin", root.Path() / "usr" / "local" / "bin"));
}

// The third argument says whether the program is installed. It matters only when no folder is
// given: true chooses the per-user folder, false the program's own. The first call passes true,
// and the given folder still wins.
TEST(DataFolderTest, TheGivenFolderWinsThenBesideTheProgramThenPerUser) {
  const std::filesystem::path program = "/opt/orb/bin";
  const std::filesystem::path perUser = "/home/u/.local/share/orb-monitor";
  const std::filesystem::path cwd = std::filesystem::current_path();
  test::TempFolder root;

  DataFolder f = ChooseDataFolder(root.Path() / "st1", program, true, perUser);
  EXPECT_EQ(f.Path, root.Path() / "st1");
  EXPECT_EQ(f.Kind, DataFolderKind::Given);
  // Normalising this text alone gives st2 with a trailing separator, and paths that differ in that
  // are not equal. The expected value has none, so the result must be absolute and without it; the
  // st3 line below asks the same of an absolute folder.
  f = ChooseDataFolder(std::filesystem::path("st2/./x/.."), program, false, perUser);
  EXPECT_EQ(f.Path, (cwd / "st2").lexically_normal()) << "a relative folder is taken from the current one";
  EXPECT_EQ(ChooseDataFolder(root.Path() / "st3" / "", program, false, perUser).Path, root.Path() / "st3");
  f = ChooseDataFolder(std::nullopt, program, false, perUser);
  EXPECT_EQ(f.Path, program);
  EXPECT_EQ(f.Kind, DataFolderKind::BesideProgram);
  f = ChooseDataFolder(std::nullopt, program, true, perUser);
  EXPECT_EQ(f.Path, perUser);
  EXPECT_EQ(f.Kind, DataFolderKind::PerUser);

  EXPECT_EQ(DataFolderLine({"/srv/st1", DataFolderKind::Given}), "/srv/st1 (given with --data-dir)");
  EXPECT_EQ(DataFolderLine({perUser, DataFolderKind::PerUser}),
            "/home/u/.local/share/orb-monitor (the per-user data folder of an installed program)");
}

TEST(DataFolderTest, AMissingFolderIsMadeAndAFileInItsPlaceIsRefusedWithItsName) {
  test::TempFolder root;
  const auto deep = root.Path() / "a" / "b";
  MakeDataFolder(deep);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  MakeDataFolder(deep);  // already there: nothing to do
  EXPECT_THROW(MakeDataFolder({}), std::runtime_error) << "no home folder, no per-user folder";
  root.Write("plain", "x");
  // Caught by hand rather than with EXPECT_THROW, because the message is examined too: it must
  // contain the path, which tells the user what is in the way. FAIL is reached only when nothing
  // was thrown.
  try {
    MakeDataFolder(root.Path() / "plain");
    FAIL() << "a file is not a data folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((root.Path() / "plain").string()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orb
