// The settings dialog's logic without a window: every key written and read back by the program's
// own readers, refusals that write nothing, and hand-edited files kept as they were.
#include "core/user_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/inifile.h"
#include "monitor/heat_stress.h"
#include "monitor/record_switch.h"
#include "publish/publish_settings.h"
#include "review/day_review.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// Checks how the settings dialog's values travel to BaseSetpoint.ini and back. A test builds or
// loads a UserSettings, hands it to SaveUserSettings, then compares the file's bytes or reads them
// with the loaders the program uses. The result of a save tells refused fields in Problems,
// altered settings in Changes and a failed write in Error. Checks come before writing, so one bad
// value or a password file that cannot be written leaves the settings file as it was. The constant
// here is the computer's name, which serves as the publishing station when the file names none.
constexpr const char* kHost = "station-pc";

// Each test gets a folder of its own, and the settings file does not exist until the test or a
// save creates it. Comparing raw bytes also catches changed line ends, spacing and key order,
// which reading through IniFile would hide.
class UserSettingsTest : public ::testing::Test {
 protected:
  fs::path Ini() const { return folder.Path() / "BaseSetpoint.ini"; }
  std::string Bytes() const { return folder.Read("BaseSetpoint.ini"); }
  test::TempFolder folder;
};

// Each of the twelve fields differs from what a missing file yields, so a first save has to report
// twelve changes. A field added to UserSettings needs a value here and a higher count in the test
// below. The CA file is an absolute path and the password file a relative one, which covers both
// ways of naming a file.
UserSettings EveryFieldSet(const fs::path& folder) {
  UserSettings s;
  s.Station = "屋上東";
  s.UseIndoor = true;
  s.Sound = false;
  s.SecRec = true;
  s.SignboardTitle = "熱中症に注意 第2体育館";
  s.PublishHost = "127.0.0.1";
  s.PublishPort = "8884";
  s.PublishTls = true;
  s.PublishCaFile = (folder / "ca.pem").string();
  s.PublishUser = "station-07";
  s.PublishPasswordFile = "mqtt-password.txt";
  s.PublishStation = "hall-2";
  return s;
}

TEST_F(UserSettingsTest, EveryKeyIsWrittenAndTheProgramsOwnReadersReadItBack) {
  // Both files have to exist before the save: a missing CA file with TLS on, or a missing password
  // file, is refused.
  folder.Write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  folder.Write("mqtt-password.txt", "secret\n");
  const UserSettings wanted = EveryFieldSet(folder.Path());
  const UserSettingsSaved saved = SaveUserSettings(Ini(), wanted, kHost);
  ASSERT_TRUE(saved.Saved()) << saved.Error;
  EXPECT_EQ(saved.Changes.size(), 12u);

  HeatStressSettings heat;
  LoadHeatStressSettings(Ini(), heat);
  EXPECT_TRUE(heat.UseIndoor);
  EXPECT_FALSE(heat.Sound);
  // Starts as the opposite of the saved value, so a loader that does nothing fails the check.
  bool secRec = false;
  LoadRecordSwitch(Ini(), secRec);
  EXPECT_TRUE(secRec);
  EXPECT_EQ(StationName(Ini(), kHost), "屋上東");
  EXPECT_EQ(IniFile(Ini()).ReadString("Signboard", "Title", ""), "熱中症に注意 第2体育館");
  const PublishSettings publish = LoadPublishSettings(Ini(), kHost);
  EXPECT_TRUE(publish.Enabled()) << publish.Refusal;
  EXPECT_EQ(publish.Host, "127.0.0.1");
  EXPECT_EQ(publish.Port, 8884);
  EXPECT_TRUE(publish.Tls);
  EXPECT_EQ(fs::path(publish.CaFile), folder.Path() / "ca.pem");
  EXPECT_EQ(publish.User, "station-07");
  // The relative name is resolved against the folder of the settings file, while the absolute CA
  // path above comes through unchanged.
  EXPECT_EQ(fs::path(publish.PasswordFile), folder.Path() / "mqtt-password.txt");
  EXPECT_EQ(publish.Station, "hall-2");
  // What the dialog's connection test would use is what the publisher reads from the file.
  const PublishSettings tested = PublishSettingsOf(wanted, Ini(), kHost);
  // The dialog holds the port as text and the publisher as a number; both routes have to turn
  // "8884" into the same value.
  EXPECT_EQ(tested.Port, publish.Port);
  EXPECT_EQ(tested.CaFile, publish.CaFile);
  EXPECT_EQ(tested.PasswordFile, publish.PasswordFile);
  EXPECT_EQ(tested.ClientId, publish.ClientId);

  EXPECT_EQ(LoadUserSettings(Ini()), wanted);
  // Saving what is there writes nothing.
  const std::string before = Bytes();
  const UserSettingsSaved again = SaveUserSettings(Ini(), wanted, kHost);
  EXPECT_TRUE(again.Saved());
  EXPECT_TRUE(again.Changes.empty());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(UserSettingsTest, AHandEditedFileKeepsItsCommentsUnknownKeysSpellingAndByteOrderMark) {
  // Holds what a rewrite could easily lose: a byte order mark, comments, lower-case section and
  // key names, spaces round the equals sign, and keys the dialog does not know.
  const std::string original =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[heatstress]\r\n"
      "  INDEX = Indoor \r\n"
      "Danger=32\r\n"
      "sound=1\r\n"
      "\r\n"
      "[Sensor]\r\n"
      "WriteKey=1234\r\n"
      "\r\n"
      "[Publish]\r\n"
      "; the office's broker\r\n"
      "host = broker.lan\r\n"
      "Prefix=site/a\r\n"
      "Unknown=kept\r\n";
  folder.Write("BaseSetpoint.ini", original);
  // Loading first and changing two fields afterwards keeps the other fields equal to the file, so
  // the save has no reason to touch their lines.
  UserSettings s = LoadUserSettings(Ini());
  EXPECT_TRUE(s.UseIndoor) << "Index is read without regard to case, as the program reads it";
  EXPECT_EQ(s.PublishHost, "broker.lan");
  s.Sound = false;
  s.PublishUser = "station-07";
  const UserSettingsSaved saved = SaveUserSettings(Ini(), s, kHost);
  ASSERT_TRUE(saved.Saved()) << saved.Error << (saved.Problems.empty() ? "" : saved.Problems[0].Reason);
  // Two lines differ from the original. The existing "sound" goes from 1 to 0 in place with its
  // spelling kept, and User, which had no line, is added at the end of the [Publish] section.
  EXPECT_EQ(Bytes(),
            "\xEF\xBB\xBF; written by hand\r\n"
            "[heatstress]\r\n"
            "  INDEX = Indoor \r\n"
            "Danger=32\r\n"
            "sound=0\r\n"
            "\r\n"
            "[Sensor]\r\n"
            "WriteKey=1234\r\n"
            "\r\n"
            "[Publish]\r\n"
            "; the office's broker\r\n"
            "host = broker.lan\r\n"
            "Prefix=site/a\r\n"
            "Unknown=kept\r\n"
            "User=station-07\r\n");
}

// A value the program cannot take is refused with a reason for its field, and nothing is written.
struct Refusal {
  // Becomes part of the generated test's name, so it has to be unique and made of letters and
  // digits.
  const char* Name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*Spoil)(UserSettings&);
  UserSettingsField Field;
  // A fragment to look for in the reason, not the whole sentence, so the rest of the wording may
  // change.
  const char* Words;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.Name; }

// Adds the parameter to the existing fixture, so these cases share its folder, Ini and Bytes.
class UserSettingsRefusalTest : public UserSettingsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UserSettingsRefusalTest, IsRefusedWithItsReasonAndTheFileIsUnchanged) {
  folder.Write("BaseSetpoint.ini", "; mine\r\n[Report]\r\nStation=old\r\n");
  folder.Write("mqtt-password.txt", "secret\n");
  UserSettings s = LoadUserSettings(Ini());
  s.PublishHost = "127.0.0.1";
  s.Sound = false;  // a good change beside the bad one: it must not be written either
  // Runs after the good values are set, because a case may replace one of them: HostWithASpace
  // overwrites the host given just above.
  GetParam().Spoil(s);
  const UserSettingsSaved saved = SaveUserSettings(Ini(), s, kHost);
  EXPECT_FALSE(saved.Saved());
  ASSERT_FALSE(saved.Problems.empty());
  // Only the first problem is compared, so a new case should spoil a single field or make sure
  // that its own is reported first.
  EXPECT_EQ(saved.Problems[0].Field, GetParam().Field);
  EXPECT_NE(saved.Problems[0].Reason.find(GetParam().Words), std::string::npos) << saved.Problems[0].Reason;
  EXPECT_TRUE(saved.Changes.empty());
  EXPECT_EQ(Bytes(), "; mine\r\n[Report]\r\nStation=old\r\n");
}

// Ports 0 and 65536 lie one step outside the accepted range of 1 to 65535. In MQTT topics "+" is a
// wildcard and "/" separates levels, so neither fits in a station name that forms one level. The
// control character case splits its literal in two because "b" is a hexadecimal digit and would
// otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Values, UserSettingsRefusalTest,
    ::testing::Values(
        Refusal{"PortZero", [](UserSettings& s) { s.PublishPort = "0"; }, UserSettingsField::PublishPort, "1 から 65535"},
        Refusal{"PortTooHigh", [](UserSettings& s) { s.PublishPort = "65536"; }, UserSettingsField::PublishPort, "65535"},
        Refusal{"PortNotANumber", [](UserSettings& s) { s.PublishPort = "18x3"; }, UserSettingsField::PublishPort, "65535"},
        Refusal{"TopicWildcard", [](UserSettings& s) { s.PublishStation = "hall+2"; }, UserSettingsField::PublishStation,
                "ワイルドカード"},
        Refusal{"TopicSlash", [](UserSettings& s) { s.PublishStation = "hall/2"; }, UserSettingsField::PublishStation,
                "\"/\""},
        Refusal{"ArchiveFolderName", [](UserSettings& s) { s.PublishStation = "hall:2"; },
                UserSettingsField::PublishStation, "フォルダー名"},
        Refusal{"DeviceName", [](UserSettings& s) { s.PublishStation = "COM1"; }, UserSettingsField::PublishStation,
                "a device name"},
        // Refused by the office's archive alone (the topic rules take it): the archive's rule decides.
        Refusal{"DotAtTheEnd", [](UserSettings& s) { s.PublishStation = "hall-2."; }, UserSettingsField::PublishStation,
                "事務所で記録のフォルダー名に使えません"},
        Refusal{"CaFileMissingWithTls",
                [](UserSettings& s) {
                  // TLS is switched on along with the bad path, so that the CA file is needed for
                  // the connection.
                  s.PublishTls = true;
                  s.PublishCaFile = "no-such-ca.pem";
                },
                UserSettingsField::PublishCaFile, "CA ファイルがありません"},
        Refusal{"PasswordFileMissing", [](UserSettings& s) { s.PublishPasswordFile = "nowhere.txt"; },
                UserSettingsField::PublishPasswordFile, "パスワードファイルを読めません"},
        Refusal{"HostWithASpace", [](UserSettings& s) { s.PublishHost = "broker lan"; }, UserSettingsField::PublishHost,
                "使えない文字"},
        Refusal{"StationNotInCp932", [](UserSettings& s) { s.Station = "屋上\xF0\x9F\x8C\xA1"; },
                UserSettingsField::Station, "CP932"},
        Refusal{"StationWithAControl", [](UserSettings& s) { s.Station = "a\x01" "b"; }, UserSettingsField::Station,
                "制御文字"},
        Refusal{"StationTooLong", [](UserSettings& s) { s.Station = std::string(81, 'a'); }, UserSettingsField::Station,
                "長すぎます"},
        Refusal{"TitleNotUtf8", [](UserSettings& s) { s.SignboardTitle = "\xFF"; }, UserSettingsField::SignboardTitle,
                "UTF-8"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.Name); });

TEST_F(UserSettingsTest, AnEmptyPublishingStationTakesTheKeyOutSinceAnEmptyValueWouldBeRefused) {
  folder.Write("BaseSetpoint.ini", "[Publish]\r\nHost=127.0.0.1\r\nStation=\r\n");
  // Establishes the starting point: an empty Station= line by itself turns publishing off.
  ASSERT_FALSE(LoadPublishSettings(Ini(), kHost).Enabled());
  UserSettings s = LoadUserSettings(Ini());
  // Nothing was changed since loading, yet the save still has work to do: it removes the empty
  // line.
  const UserSettingsSaved saved = SaveUserSettings(Ini(), s, kHost);
  ASSERT_TRUE(saved.Saved());
  EXPECT_EQ(Bytes(), "[Publish]\r\nHost=127.0.0.1\r\n");
  const PublishSettings publish = LoadPublishSettings(Ini(), kHost);
  EXPECT_TRUE(publish.Enabled()) << publish.Refusal;
  // With the key gone, the computer's name takes its place.
  EXPECT_EQ(publish.Station, kHost);
  // A computer whose name cannot be a topic level needs a station of its own.
  const UserSettingsSaved refused = SaveUserSettings(Ini(), s, "pc#1");
  // Only the computer's name differs from the accepted save. It would become the topic level, and
  // "#" is an MQTT wildcard, so the problem is reported on the field where the user can enter
  // another name.
  ASSERT_EQ(refused.Problems.size(), 1u);
  EXPECT_EQ(refused.Problems[0].Field, UserSettingsField::PublishStation);
}

TEST_F(UserSettingsTest, AFileThatCannotBeWrittenIsSaidWithTheReasonAndNothingIsLost) {
  // A folder in the file's place: the file cannot be read, so it must not be written over.
  fs::create_directories(Ini());
  UserSettings s;
  s.Station = "屋上東";
  const UserSettingsSaved saved = SaveUserSettings(Ini(), s, kHost);
  EXPECT_FALSE(saved.Saved());
  EXPECT_NE(saved.Error.find("設定を保存できません"), std::string::npos) << saved.Error;
  EXPECT_NE(saved.Error.find("BaseSetpoint.ini"), std::string::npos) << saved.Error;
  // The folder is still there, so the failed save neither removed nor replaced what it found.
  EXPECT_TRUE(fs::is_directory(Ini()));
}

TEST_F(UserSettingsTest, ANewPasswordGoesOnlyIntoItsFileReadableByTheOwnerAlone) {
  UserSettings s;
  s.PublishHost = "127.0.0.1";
  s.PublishUser = "station-07";
  s.PublishPasswordFile = "mqtt-password.txt";
  // The space, semicolon and equals sign have a meaning in INI files, so the password has to come
  // back whole with them in it.
  const std::string password = "pa ss;word=1";
  // The named password file does not exist yet. That is refused when no password is given, but
  // here the save creates the file from its last argument.
  const UserSettingsSaved saved = SaveUserSettings(Ini(), s, kHost, password);
  ASSERT_TRUE(saved.Saved()) << saved.Error << (saved.Problems.empty() ? "" : saved.Problems[0].Reason);
  EXPECT_EQ(ReadPasswordFile(folder.Path() / "mqtt-password.txt"), password);
  EXPECT_EQ(Bytes().find(password), std::string::npos);
  // The list of changes is text for people to read, so the password must not appear there either.
  for (const std::string& change : saved.Changes) EXPECT_EQ(change.find(password), std::string::npos) << change;
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat((folder.Path() / "mqtt-password.txt").c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing to
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(PasswordFileWarning(folder.Path() / "mqtt-password.txt").empty());
#endif
  // A password file in a folder that is not there: said with its place and the system's reason,
  // and the settings file is not written either.
  const std::string before = Bytes();
  // Gives the settings file something new to write; otherwise its unchanged bytes would prove
  // nothing about the failed save.
  s.PublishUser = "station-08";
  s.PublishPasswordFile = "no-such-folder/mqtt-password.txt";
  const UserSettingsSaved failed = SaveUserSettings(Ini(), s, kHost, std::string("secret-2"));
  EXPECT_FALSE(failed.Saved());
  EXPECT_NE(failed.Error.find("パスワードファイルに書けません"), std::string::npos) << failed.Error;
  EXPECT_NE(failed.Error.find("mqtt-password.txt"), std::string::npos) << failed.Error;
  // The expected text is taken from the C++ library instead of being spelled out, so it follows
  // the platform's wording for a missing path.
  EXPECT_NE(failed.Error.find(std::error_code(ENOENT, std::generic_category()).message()), std::string::npos)
      << failed.Error;
  EXPECT_EQ(failed.Error.find("secret-2"), std::string::npos) << failed.Error;
  EXPECT_EQ(Bytes(), before);
  // Restores the values that were accepted before, so the line break in the password is the only
  // cause left for a refusal.
  s.PublishUser = "station-07";
  s.PublishPasswordFile = "mqtt-password.txt";
  // A password with a line break could not be read back: refused, the old one stays.
  const UserSettingsSaved refused = SaveUserSettings(Ini(), s, kHost, std::string("a\nb"));
  EXPECT_FALSE(refused.Saved());
  EXPECT_EQ(ReadPasswordFile(folder.Path() / "mqtt-password.txt"), password);
}

}  // namespace
}  // namespace orb
