#include "publish/publish_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/temp_folder.h"

namespace orb {
namespace {

TEST(PublishSettingsTest, OffWithoutAHostAndDefaultsForWhatIsNotSaid) {
  test::TempFolder folder;
  folder.Write("BaseSetpoint.ini", "[Sensor]\r\nWriteKey=1234\r\n");
  const PublishSettings off = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "pc-7");
  EXPECT_FALSE(off.Enabled());
  EXPECT_TRUE(off.Refusal.empty()) << "nothing to refuse while no broker is named";

  struct Case {
    const char* Section;
    int Port;
    const char* Station;
    const char* Prefix;
    bool Discovery;
  };
  const Case cases[] = {
      {"Host=broker.lan\r\n", 1883, "pc-7", "orb", false},
      {"Host=broker.lan\r\nTls=1\r\n", 8883, "pc-7", "orb", false},
      {"Host=broker.lan\r\nTls=1\r\nPort=9000\r\n", 9000, "pc-7", "orb", false},
      {"Host=broker.lan\r\nPort=70000\r\n", 1883, "pc-7", "orb", false},
      {"Host=broker.lan\r\nStation=hall-2\r\nPrefix=site/a\r\nDiscovery=1\r\n", 1883, "hall-2", "site/a", true},
#ifdef ORB_HAVE_ICU  // a build without Unicode character data takes ASCII names only (below)
      {"Host=broker.lan\r\nStation=第2 ホール\r\n", 1883, "第2 ホール", "orb", false},
      {"Host=broker.lan\r\nStation=ノース棟 caf\u00E9\r\n", 1883, "ノース棟 caf\u00E9", "orb", false},
#endif
  };
  for (const Case& c : cases) {
    folder.Write("BaseSetpoint.ini", std::string("[Publish]\r\n") + c.Section);
    const PublishSettings s = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "pc-7");
    EXPECT_TRUE(s.Enabled()) << c.Section << s.Refusal;
    EXPECT_EQ(s.Refusal, "") << c.Section;
    EXPECT_EQ(s.Port, c.Port) << c.Section;
    EXPECT_EQ(s.Station, c.Station) << c.Section;
    EXPECT_EQ(s.Prefix, c.Prefix) << c.Section;
    EXPECT_EQ(s.Discovery, c.Discovery) << c.Section;
    EXPECT_EQ(s.Topic("live"), std::string(c.Prefix) + "/" + c.Station + "/live");
  }
}

// A station or prefix that cannot be a topic level is refused, never changed: "hall/2" made
// "hall2" would publish as another station, "+" made empty fell back to the host name, a prefix
// starting with "$" is dropped by the broker while the station believed it was publishing.
TEST(PublishSettingsTest, AStationOrPrefixThatCannotBeATopicLevelKeepsPublishingOffAndSaysWhy) {
  struct Case {
    std::string Lines;
    const char* Key;    // named in the refusal
    const char* Words;  // what is wrong, in the refusal
  };
  const std::vector<Case> cases = {
      {"Station=+\r\n", "Station", "\"+\""},
      {"Station=#\r\n", "Station", "\"#\""},
      {"Station=hall/2\r\n", "Station", "\"/\""},
      {"Station=hall/2#\r\nPrefix=site+a\r\n", "Station", "\"#\""},
      {"Station=\r\n", "Station", "空"},
      {"Station=   \r\n", "Station", "空"},
      {"Station=$SYS\r\n", "Station", "\"$\""},
      {"Station=\x83\x7A\x81\x5B\x83\x8B\r\n", "Station", "UTF-8"},  // "ホール" in CP932
      {"Station=\xE3\x83\r\n", "Station", "UTF-8"},                    // a cut-off character
      {"Station=\xC0\xAF\r\n", "Station", "UTF-8"},                    // an overlong "/"
      {"Station=a\x01z\r\n", "Station", "制御文字"},
      {"Station=" + std::string(kMaxTopicNameBytes + 1, 'x') + "\r\n", "Station", "長すぎます"},
      {"Prefix=$orb\r\n", "Prefix", "\"$\""},
      {"Prefix=\r\n", "Prefix", "空"},
      {"Prefix=orb+\r\n", "Prefix", "\"+\""},
      {"Prefix=orb/#\r\n", "Prefix", "\"#\""},
      {"Prefix=\xFF\r\n", "Prefix", "UTF-8"},
      // Names that would pass for another, or hide what they are.
#ifdef ORB_HAVE_ICU
      {"Station=real\u200B1\r\n", "Station", "U+200B"},      // zero-width space
      {"Station=real\uFEFF1\r\n", "Station", "U+FEFF"},      // byte-order mark inside
      {"Station=\u202Ereal1\r\n", "Station", "U+202E"},      // right-to-left override
      {"Station=real1\u00A0\r\n", "Station", "U+00A0"},      // non-breaking space
      {"Station=\u3000real1\r\n", "Station", "U+3000"},      // ideographic space
      {"Station=cafe\u0301\r\n", "Station", "NFC"},          // "café" spelt as e + accent
      {"Station=hall\uFF0F2\r\n", "Station", "\"/\" に見える"},  // full-width solidus
      {"Station=hall\u22152\r\n", "Station", "\"/\" に見える"},  // division slash
#else
      {"Station=第2 ホール\r\n", "Station", "ASCII の名前だけ"},
      {"Station=real\u200B1\r\n", "Station", "ASCII の名前だけ"},
#endif
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    folder.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker.lan\r\n" + c.Lines);
    const PublishSettings s = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "pc-7");
    EXPECT_FALSE(s.Enabled()) << c.Lines;
    EXPECT_NE(s.Refusal.find(std::string("[Publish] ") + c.Key), std::string::npos) << c.Lines << s.Refusal;
    EXPECT_NE(s.Refusal.find(c.Words), std::string::npos) << c.Lines << s.Refusal;
    EXPECT_TRUE(TopicNameProblem(s.Refusal, false).find("UTF-8") == std::string::npos)
        << "the refusal itself is text that can be shown: " << c.Lines;
  }
  // The host name is the default only while Station is not given at all; a host name that
  // cannot be a topic level is refused too, with what to do instead.
  folder.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker.lan\r\n");
  const PublishSettings named = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "$bad+host");
  EXPECT_FALSE(named.Enabled());
  EXPECT_NE(named.Refusal.find("このコンピューターの名前 \"$bad+host\""), std::string::npos) << named.Refusal;
  EXPECT_NE(named.Refusal.find("Station で名前を付けてください"), std::string::npos) << named.Refusal;
}

// Two stations collided on the broker when their client ids were "<prefix>-<station>": prefix
// "orb" with station "x-y" beside prefix "orb-x" with station "y". The id now comes from the
// computer and the data folder: stable for one, different for any two.
TEST(PublishSettingsTest, TheClientIdIsUniqueToTheDataFolderAndTheComputer) {
  test::TempFolder a;
  test::TempFolder b;
  a.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker.lan\r\nPrefix=orb\r\nStation=x-y\r\n");
  b.Write("BaseSetpoint.ini", "[Publish]\r\nHost=broker.lan\r\nPrefix=orb-x\r\nStation=y\r\n");
  const PublishSettings sa = LoadPublishSettings(a.Path() / "BaseSetpoint.ini", "pc-7");
  const PublishSettings sb = LoadPublishSettings(b.Path() / "BaseSetpoint.ini", "pc-7");
  EXPECT_NE(sa.ClientId, sb.ClientId);
  EXPECT_EQ(sa.ClientId, LoadPublishSettings(a.Path() / "BaseSetpoint.ini", "pc-7").ClientId) << "stable";
  EXPECT_EQ(sa.ClientId, MakeClientId("pc-7", a.Path() / "." / ""));
  EXPECT_NE(sa.ClientId, LoadPublishSettings(a.Path() / "BaseSetpoint.ini", "pc-8").ClientId)
      << "the same folder path on another computer";
  // At most 23 letters and digits: what every broker must accept.
  EXPECT_LE(sa.ClientId.size(), 23u);
  EXPECT_EQ(sa.ClientId.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << sa.ClientId;
}

TEST(PublishSettingsTest, APasswordFileIsTakenFromTheProgramFolderAndOnlyItsFirstLineCounts) {
  test::TempFolder folder;
  folder.Write("BaseSetpoint.ini", "[Publish]\r\nHost=b\r\nUser=u\r\nPasswordFile=mqtt.pw\r\n");
  folder.Write("mqtt.pw", "pw with spaces\r\nsecond line\r\n");
  const PublishSettings s = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "h");
  EXPECT_EQ(s.PasswordFile, (folder.Path() / "mqtt.pw").string());
  EXPECT_EQ(ReadPasswordFile(s.PasswordFile), "pw with spaces");
  EXPECT_FALSE(ReadPasswordFile(folder.Path() / "missing"));
}

#ifndef _WIN32
TEST(PublishSettingsTest, APasswordFileThatIsNoFileIsUnreadableAndOneOpenToOthersIsWarnedOf) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "folder.pw");
  ASSERT_EQ(::mkfifo((folder.Path() / "pipe.pw").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder.Path() / "endless.pw");
  for (const char* name : {"folder.pw", "pipe.pw", "endless.pw"}) {
    EXPECT_FALSE(ReadPasswordFile(folder.Path() / name)) << name;  // and returns: a pipe would block
  }

  const std::filesystem::path pw = folder.Path() / "mqtt.pw";
  folder.Write("mqtt.pw", "secret\n");
  struct Case {
    ::mode_t Mode;
    bool Warned;
  };
  const Case cases[] = {{0600, false}, {0400, false}, {0640, true}, {0644, true}, {0604, true}, {0620, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(pw.c_str(), c.Mode), 0);
    const std::string warning = PasswordFileWarning(pw);
    EXPECT_EQ(!warning.empty(), c.Warned) << std::oct << c.Mode;
    if (c.Warned) {
      EXPECT_NE(warning.find(pw.string()), std::string::npos) << warning;
      EXPECT_NE(warning.find("chmod 600"), std::string::npos) << warning;
    }
    EXPECT_EQ(warning.find("secret"), std::string::npos);
  }
}
#endif

TEST(PublishSettingsTest, LoopbackHostsAreTheNamesAndAddressesOfThisComputerItself) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]", "db.localhost"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"broker.lan", "192.0.2.1", "127.0.0.1.example.com", "127.example", "localhost.lan", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace orb
