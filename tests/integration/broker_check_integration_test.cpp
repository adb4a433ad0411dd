// The settings dialog's connection test against a real Mosquitto broker on loopback, with the
// password file and the TLS certificates made by openssl: each outcome in its own words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/inifile.h"
#include "core/user_settings.h"
#include "publish/broker_check.h"
#include "publish/mosquitto_client.h"
#include "support/mosquitto_broker.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Runs the dialog's connection test against a live Mosquitto broker that has a plain and a TLS
// listener. Check puts the values into a UserSettings, converts them with PublishSettingsOf as the
// dialog does, and returns the outcome with its message. The tests compare both, since the message
// is what the user sees. The last test also keeps a second client connected, to show that a check
// leaves a running station alone.
constexpr const char* kUser = "station";
constexpr const char* kPassword = "Corr3ct-h0rse";
constexpr int kTimeoutMs = 8000;

using O = BrokerCheckResult::Outcome;

class BrokerCheckIntegrationTest : public ::testing::Test {
 protected:
  BrokerCheckIntegrationTest()
      : certificates(test::MakeTestCertificates(brokerFolder.Path() / "certificates", "IP:127.0.0.1")),
        tlsPort(test::FreeLoopbackPort()),
        broker(brokerFolder.Path() / "broker", kUser, kPassword, 0,
               "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " + certificates.Ca.string() +
                   "\ncertfile " + certificates.ServerCertificate.string() + "\nkeyfile " +
                   certificates.ServerKey.string() + "\n",
               {tlsPort}) {
    // The line end is not part of the password: the check with the right password connects using
    // this file.
    folder.Write("mqtt-password.txt", std::string(kPassword) + "\n");
  }

  // The values as the dialog holds them, tested as the dialog tests them.
  BrokerCheckResult Check(const std::string& host, int port, bool tls, const std::string& caFile,
                          const std::optional<std::string>& password = std::nullopt) const {
    UserSettings s;
    s.PublishHost = host;
    s.PublishPort = std::to_string(port);
    s.PublishTls = tls;
    s.PublishCaFile = caFile;
    s.PublishUser = kUser;
    s.PublishPasswordFile = "mqtt-password.txt";
    // Without a password argument the one in the password file is used; a given one takes
    // precedence, which is how a wrong password is tried while the file holds the right one.
    return TestBrokerConnection(PublishSettingsOf(s, folder.Path() / "BaseSetpoint.ini", "station-pc"), kTimeoutMs,
                                password);
  }

  // The order of these members matters: the certificates need brokerFolder, and the broker's
  // listener text needs the certificates and tlsPort.
  test::TempFolder brokerFolder;
  test::TempFolder folder;
  test::TestCertificates certificates;
  int tlsPort;
  test::MosquittoBroker broker;
};

TEST_F(BrokerCheckIntegrationTest, TheRightPasswordConnectsAndAWrongOneIsRefusedWithTheBrokersReason) {
  const BrokerCheckResult right = Check("127.0.0.1", broker.Port(), false, "");
  EXPECT_EQ(right.What, O::Connected) << right.Words;
  EXPECT_NE(right.Words.find("接続できました"), std::string::npos) << right.Words;

  const BrokerCheckResult wrong = Check("127.0.0.1", broker.Port(), false, "", std::string("wrong"));
  EXPECT_EQ(wrong.What, O::Refused) << wrong.Words;
  // Mosquitto gives a wrong password as "not authorised"; its reason is passed on in brackets.
  EXPECT_NE(wrong.Words.find("パスワードが違う"), std::string::npos) << wrong.Words;
  EXPECT_NE(wrong.Words.find("(not authorised)"), std::string::npos) << wrong.Words;
  EXPECT_EQ(wrong.Words.find("wrong"), std::string::npos) << "the password is never said";
}

TEST_F(BrokerCheckIntegrationTest, TlsWithTheTestCaConnectsAndEachFailureIsSaidInItsOwnWords) {
  struct Case {
    const char* Host;
    std::string CaFile;
    O What;
    const char* Words;
  };
  const Case cases[] = {
      {"127.0.0.1", certificates.Ca.string(), O::Connected, "接続できました"},
      {"127.0.0.1", certificates.OtherCa.string(), O::NotTrusted, "信頼できません"},
      {"localhost", certificates.Ca.string(), O::NotTrusted, "このホスト名のものではありません"},
      {"127.0.0.1", (folder.Path() / "missing.pem").string(), O::NotTrusted, "CA ファイルがありません"},
  };
  for (const Case& c : cases) {
    const BrokerCheckResult result = Check(c.Host, tlsPort, true, c.CaFile);
    EXPECT_EQ(result.What, c.What) << c.Host << " " << c.CaFile << ": " << result.Words;
    EXPECT_NE(result.Words.find(c.Words), std::string::npos) << result.Words;
  }
}

TEST_F(BrokerCheckIntegrationTest, AClosedPortIsNotReachableWithTheSystemsReason) {
  // A free port with no broker started on it, so the system itself turns the connection down.
  const int closed = test::FreeLoopbackPort();
  const BrokerCheckResult result = Check("127.0.0.1", closed, false, "");
  EXPECT_EQ(result.What, O::Unreachable) << result.Words;
  EXPECT_NE(result.Words.find("届きません"), std::string::npos) << result.Words;
  EXPECT_NE(result.Words.find("Connection refused"), std::string::npos) << result.Words;
}

TEST_F(BrokerCheckIntegrationTest, TheTestDoesNotPushTheRunningStationOffTheBroker) {
  // The station connected under its own client id, as the publisher connects for this folder.
  const PublishSettings settings = PublishSettingsOf(UserSettings{}, folder.Path() / "BaseSetpoint.ini", "station-pc");
  MosquittoClient station;
  MqttConnectOptions options;
  options.Host = "127.0.0.1";
  options.Port = broker.Port();
  options.User = kUser;
  options.Password = kPassword;
  // The same folder and computer name as in Check give the id that the publisher would use there.
  // MQTT lets a broker keep one connection per client id and drop the older one, so a check under
  // this id would push the station off.
  options.ClientId = settings.ClientId;
  MqttEvent failure;
  ASSERT_TRUE(station.Open(options, failure)) << failure.Reason;
  const auto runFor = [&](int rounds) {
    std::vector<MqttEvent> events;
    for (int i = 0; i < rounds; ++i) {
      for (const MqttEvent& e : station.Run(50)) events.push_back(e);
    }
    return events;
  };
  const std::vector<MqttEvent> opened = runFor(20);
  ASSERT_FALSE(opened.empty());
  // Without a proven connection here, the later absence of a Lost event would mean nothing.
  ASSERT_EQ(opened.front().What, MqttEvent::Kind::Connected) << opened.front().Reason;

  const BrokerCheckResult result = Check("127.0.0.1", broker.Port(), false, "");
  ASSERT_EQ(result.What, O::Connected) << result.Words;
  // The station's events come out only while it is run, so it has to run again after the check for
  // a lost connection to show.
  for (const MqttEvent& e : runFor(10)) EXPECT_NE(e.What, MqttEvent::Kind::Lost) << e.Reason;
  // A second witness from the broker's side: Mosquitto logs these words when a client id is taken
  // over.
  EXPECT_EQ(broker.Log().find("already connected"), std::string::npos) << broker.Log();
  station.Close();
}

}  // namespace
}  // namespace orb
