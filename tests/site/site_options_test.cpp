// The office's command line, its data folder, the client id its broker session keeps, and
// Site.ini [Broker] read with the station's own [Publish] rules.
#include "site/site_options.h"

#include <gtest/gtest.h>

#include "common/inifile.h"
#include "publish/publish_settings.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Feeds argument lists, temporary folders and small ini files to the office's option functions and
// compares the results with fixed expectations. A refused command line comes back as a text in
// Error, so the tables of cases settle that before they look at the optional fields.
// SiteDataFolder takes such options together with the program's own place and reports failure by
// throwing std::runtime_error instead. The tests share no state, and those that need files make
// their own temporary folder.
TEST(SiteOptionsTest, DataDirIsTakenInEitherSpellingAndAnythingElseIsAnError) {
  struct Case {
    std::vector<std::string> Args;
    std::optional<std::string> DataDir;
    bool Error;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"--data-dir", "/x/y"}, "/x/y", false},
      {{"--data-dir=/x/z"}, "/x/z", false},
      {{"--data-dir"}, std::nullopt, true},
      {{"--data-dir="}, std::nullopt, true},
      {{"--start"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const SiteOptions o = ParseSiteOptions(c.Args);
    // Whether there is an error counts here, not its wording. The arguments are printed on failure
    // because the cases have no names.
    EXPECT_EQ(!o.Error.empty(), c.Error) << ::testing::PrintToString(c.Args);
    if (!c.Error) {
      // ASSERT and not EXPECT, because the dereference below needs a value in o.DataDir. A
      // mismatch ends the whole test, so the later cases are then not run.
      ASSERT_EQ(o.DataDir.has_value(), c.DataDir.has_value());
      if (c.DataDir) {
        EXPECT_EQ(*o.DataDir, std::filesystem::path(*c.DataDir));
      }
    }
  }
  EXPECT_TRUE(ParseSiteOptions({"--help"}).Help);
  EXPECT_TRUE(ParseSiteOptions({"--version"}).Version);
  // The option takes the next argument whatever it looks like, so --version is used up as its
  // value here and does not count as an option.
  EXPECT_FALSE(ParseSiteOptions({"--data-dir", "--version"}).Version) << "a folder named so is a folder";
}

TEST(SiteOptionsTest, AReportNeedsItsFileAndADayOfTheCalendar) {
  const SiteOptions ok = ParseSiteOptions({"--report", "/r/site.pdf", "--day", "2025-08-05"});
  // ReportFile and ReportDay are dereferenced below without a further check, so a refused line has
  // to stop the test here.
  ASSERT_TRUE(ok.Error.empty()) << ok.Error;
  EXPECT_EQ(*ok.ReportFile, std::filesystem::path("/r/site.pdf"));
  // The day is held as its midnight. In this pattern mm is the month and nn the minutes, so
  // 2025-08-05 reads 2025/08/05 00:00.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", *ok.ReportDay), "2025/08/05 00:00");
  // Either option is refused without the other. The day must exist, which 30 February does not,
  // and must have four, two and two digits, which 2025-8-5 and 5.8.2025 do not. In the last case
  // --day has no value after it.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--report", "/r/site.pdf"}, {"--day", "2025-08-05"},
        {"--report", "x.pdf", "--day", "2025-02-30"}, {"--report", "x.pdf", "--day", "5.8.2025"},
        {"--report", "x.pdf", "--day", "2025-8-5"}, {"--report", "x.pdf", "--day"}}) {
    EXPECT_FALSE(ParseSiteOptions(wrong).Error.empty()) << ::testing::PrintToString(wrong);
  }
}

TEST(SiteOptionsTest, AMonthReportNeedsAMonthOfTheCalendarAndAFile) {
  struct Case {
    std::vector<std::string> Arguments;
    std::optional<YearMonth> Month;
    std::optional<std::filesystem::path> File;
    // Empty for a line that is accepted, otherwise the exact text the parser has to give.
    std::string Error;
  };
  // 2025-00 has the right shape but no such month exists, and 2025-08-01 begins with a good month
  // but the whole argument has to fit. A repeated option is refused even when both times say the
  // same.
  const Case cases[] = {
      {{"--month-report", "2025-08", "/r/aug.pdf"}, YearMonth{2025, 8}, "/r/aug.pdf", ""},
      {{"--data-dir", "d", "--month-report", "2024-12", "m.pdf"}, YearMonth{2024, 12}, "m.pdf", ""},
      {{"--month-report", "2025-00", "m.pdf"}, std::nullopt, std::nullopt,
       "--month-report needs a month YYYY-MM, not 2025-00"},
      {{"--month-report", "2025-08-01", "m.pdf"}, std::nullopt, std::nullopt,
       "--month-report needs a month YYYY-MM, not 2025-08-01"},
      {{"--month-report", "2025-08"}, std::nullopt, std::nullopt, "--month-report needs a month YYYY-MM and a file"},
      {{"--month-report", "2025-08", ""}, std::nullopt, std::nullopt, "--month-report needs a file to write"},
      {{"--month-report", "2025-08", "a.pdf", "--month-report", "2025-08", "a.pdf"}, std::nullopt, std::nullopt,
       "--month-report given twice"},
      {{"--month-report", "2025-08", "a.pdf", "--report", "d.pdf", "--day", "2025-08-05"}, std::nullopt, std::nullopt,
       "--month-report writes one file and ends; it does not go with --report or --trace-repaint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    const SiteOptions o = ParseSiteOptions(c.Arguments);
    EXPECT_EQ(o.Error, c.Error);
    // For a refused line the text is all that is checked; what the parser left in the other fields
    // is not compared.
    if (!c.Error.empty()) continue;
    // Optional is compared with optional, so a missing value is a plain failure and nothing is
    // dereferenced.
    EXPECT_EQ(o.MonthReport, c.Month);
    EXPECT_EQ(o.MonthReportFile, c.File);
    EXPECT_FALSE(o.ReportFile);
  }
}

// The station's rules with the office's own names: --data-dir, else beside the program in a build
// tree, else the per-user folder of an installed office; the folder is made when missing.
TEST(SiteOptionsTest, TheDataFolderFollowsTheStationsRulesAndIsMadeWhenMissing) {
  test::TempFolder folder;
  const std::filesystem::path build = folder.Path() / "build" / "bin";
  const std::filesystem::path perUser = folder.Path() / "home" / ".local" / "share" / kSiteApplicationName;
  // Of the two default places just this one is made beforehand. The per-user folder and its
  // parents are missing, so its case also shows that a whole chain of folders is created.
  std::filesystem::create_directories(build);
  struct Case {
    std::optional<std::filesystem::path> Given;
    bool Installed;
    std::filesystem::path Expected;
    DataFolderKind Kind;
  };
  // A given folder wins whether the program is installed or not; without one, Installed decides
  // between the two defaults.
  const Case cases[] = {
      {std::nullopt, false, build, DataFolderKind::BesideProgram},
      {std::nullopt, true, perUser, DataFolderKind::PerUser},
      {folder.Path() / "office" / "data", true, folder.Path() / "office" / "data", DataFolderKind::Given},
      {folder.Path() / "office2", false, folder.Path() / "office2", DataFolderKind::Given},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected.string());
    SiteOptions options;
    options.DataDir = c.Given;
    // The braces describe the program's place: its own folder, whether it is installed, and the
    // per-user folder.
    const DataFolder f = SiteDataFolder(options, {build, c.Installed, perUser});
    EXPECT_EQ(f.Path, c.Expected);
    EXPECT_EQ(f.Kind, c.Kind);
    EXPECT_TRUE(std::filesystem::is_directory(c.Expected));
  }
  // A plain file now stands where a parent folder would be needed, so creating file/data fails.
  // The error has to name that path.
  folder.Write("file", "x");
  SiteOptions options;
  options.DataDir = folder.Path() / "file" / "data";
  try {
    SiteDataFolder(options, {build, false, perUser});
    FAIL() << "a folder under a file cannot be made";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("file/data"), std::string::npos) << e.what();
  }
  // No home folder: an installed office without --data-dir has no folder, and says so.
  try {
    // The empty third value is the unknown per-user folder. The message must mention the option
    // that would let such a start succeed.
    SiteDataFolder({}, {build, true, {}});
    FAIL() << "no per-user folder is known without a home folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("--data-dir"), std::string::npos) << e.what();
  }
}

// An office moved with "cmake --install --prefix" knows itself by its own AppStream file, not the
// station's: a station installed alone beside a build-tree office leaves the office's files with it.
TEST(SiteOptionsTest, AMovedOfficeInstallIsKnownByItsOwnMetadata) {
  test::TempFolder folder;
  // Both places get the same folders, so the metainfo file is the one thing that tells them apart.
  for (const char* place : {"office", "station"}) {
    std::filesystem::create_directories(folder.Path() / place / "bin");
    std::filesystem::create_directories(folder.Path() / place / "share" / "metainfo");
  }
  folder.Write(std::string("office/share/metainfo/") + kSiteMetainfoFile, "x");
  folder.Write(std::string("station/share/metainfo/") + kMetainfoFile, "x");
  // The folder the program was built for. It does not exist yet, so the first three answers rest
  // on the metainfo file found from the bin folder.
  const std::filesystem::path elsewhere = folder.Path() / "usr" / "bin";
  EXPECT_TRUE(RunsInstalled(folder.Path() / "office" / "bin", elsewhere, kSiteMetainfoFile));
  EXPECT_FALSE(RunsInstalled(folder.Path() / "station" / "bin", elsewhere, kSiteMetainfoFile));
  // Without a file name the station's own is looked for, so the folder refused above is accepted
  // here.
  EXPECT_TRUE(RunsInstalled(folder.Path() / "station" / "bin", elsewhere));
  std::filesystem::create_directories(elsewhere);
  // No metainfo file lies under usr; running from the folder it was built for is enough.
  EXPECT_TRUE(RunsInstalled(elsewhere, elsewhere, kSiteMetainfoFile)) << "the prefix it was built for";
}

TEST(SiteOptionsTest, TheClientIdStaysForOneComputerFolderAndPrefixAndDiffersOtherwise) {
  const std::string id = SiteClientId("office-pc", "/srv/orb", "orb");
  EXPECT_EQ(id, SiteClientId("office-pc", "/srv/orb", "orb"));
  // Two spellings of one folder have to give one id, so the path is brought to a normal form
  // before it goes into the id.
  EXPECT_EQ(id, SiteClientId("office-pc", "/srv/./orb", "orb"));
  // MQTT brokers must accept client ids of up to 23 bytes, while longer ones may be refused. The
  // start orb-site- takes 9 of them and leaves 14 to tell offices apart.
  EXPECT_EQ(id.size(), 23u);
  EXPECT_TRUE(id.starts_with("orb-site-"));
  EXPECT_NE(id, SiteClientId("office-pc2", "/srv/orb", "orb"));
  EXPECT_NE(id, SiteClientId("office-pc", "/srv/orb2", "orb"));
  EXPECT_NE(id, SiteClientId("office-pc", "/srv/orb", "orb2"));
  // Joined without a mark between them, both pairs would read ab/c. The computer's name and the
  // folder must therefore be kept apart when the id is made.
  EXPECT_NE(SiteClientId("ab", "/c", "orb"), SiteClientId("a", "b/c", "orb"));
}

TEST(SiteOptionsTest, BrokerSectionHasTheMeaningsAndDefaultsOfThePublishSection) {
  test::TempFolder folder;
  const std::filesystem::path ini = folder.Path() / kSiteIniFile;
  // Nothing has been written to the file yet, so these are the defaults, and with them the broker
  // connection is off.
  PublishSettings none = LoadBrokerSettings(ini, "Broker");
  EXPECT_FALSE(none.Enabled());
  EXPECT_EQ(none.Port, 1883);
  EXPECT_EQ(none.Prefix, "orb");
  IniFile(ini).WriteString("Broker", "Host", "broker.lan");
  IniFile(ini).WriteString("Broker", "Tls", "1");
  IniFile(ini).WriteString("Broker", "CaFile", "ca.pem");
  IniFile(ini).WriteString("Broker", "User", "office");
  IniFile(ini).WriteString("Broker", "PasswordFile", "pw.txt");
  IniFile(ini).WriteString("Broker", "Prefix", "site/7");
  // A different host in the other section of the same file shows that the section name passed in
  // decides what is read.
  IniFile(ini).WriteString("Publish", "Host", "elsewhere");
  const PublishSettings s = LoadBrokerSettings(ini, "Broker");
  EXPECT_EQ(s.Host, "broker.lan");
  EXPECT_EQ(s.Port, 8883) << "the TLS port by default with Tls=1";
  EXPECT_TRUE(s.Tls);
  EXPECT_EQ(s.CaFile, (folder.Path() / "ca.pem").string()) << "relative to the settings file";
  EXPECT_EQ(s.User, "office");
  EXPECT_EQ(s.PasswordFile, (folder.Path() / "pw.txt").string());
  EXPECT_EQ(s.Prefix, "site/7") << "as the station takes it";
  EXPECT_TRUE(s.Refusal.empty());
  // Topics that begin with $ are set aside for the broker itself, so this prefix is refused. The
  // refusal comes back as a text in the settings and is not thrown.
  IniFile(ini).WriteString("Broker", "Prefix", "$SYS");
  EXPECT_NE(LoadBrokerSettings(ini, "Broker").Refusal.find("[Broker] Prefix"), std::string::npos)
      << "refused, with the section it comes from";
  // The station's own section is read as before.
  EXPECT_EQ(LoadPublishSettings(ini, "host").Host, "elsewhere");
}

}  // namespace
}  // namespace orb
