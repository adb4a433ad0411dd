#include "publish/publish_settings.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orb {
namespace {

TEST(PublishSettingsTest, OffWithoutAHostAndDefaultsForWhatIsNotSaid) {
  test::TempFolder folder;
  folder.Write("BaseSetpoint.ini", "[Sensor]\r\nWriteKey=1234\r\n");
  const PublishSettings off = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "pc-7");
  EXPECT_FALSE(off.Enabled());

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
      {"Host=broker.lan\r\nStation=hall/2#\r\nPrefix=site+a\r\nDiscovery=1\r\n", 1883, "hall2", "sitea", true},
  };
  for (const Case& c : cases) {
    folder.Write("BaseSetpoint.ini", std::string("[Publish]\r\n") + c.Section);
    const PublishSettings s = LoadPublishSettings(folder.Path() / "BaseSetpoint.ini", "pc-7");
    EXPECT_TRUE(s.Enabled()) << c.Section;
    EXPECT_EQ(s.Port, c.Port) << c.Section;
    EXPECT_EQ(s.Station, c.Station) << c.Section;
    EXPECT_EQ(s.Prefix, c.Prefix) << c.Section;
    EXPECT_EQ(s.Discovery, c.Discovery) << c.Section;
    EXPECT_EQ(s.Topic("live"), std::string(c.Prefix) + "/" + c.Station + "/live");
  }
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

}  // namespace
}  // namespace orb
