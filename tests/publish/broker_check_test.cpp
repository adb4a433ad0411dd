// The connection test over a scripted client: each outcome of a connection said in its own words,
// a broker that never answers given up after the timeout, and nothing sent on the way.
#include "publish/broker_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace orb {
namespace {

// Opens as told, then hands out the scripted events, one Run after another.
class OneSessionClient final : public MqttClient {
 public:
  // When set, Open itself fails with this event; when empty, Open succeeds and the outcome comes
  // from the script.
  std::optional<MqttEvent> OpenFailure;
  // The outer index is the number of the Run call, the inner list what that call returns.
  std::vector<std::vector<MqttEvent>> Script;
  std::vector<MqttConnectOptions> Opens;
  int Closes = 0;
  int Runs = 0;
  int Publishes = 0;

  // The options are recorded even for a failing open, so the tests can look at them either way.
  // The failure is filled in only when false is returned.
  bool Open(const MqttConnectOptions& options, MqttEvent& failure) override {
    Opens.push_back(options);
    if (OpenFailure) failure = *OpenFailure;
    return !OpenFailure;
  }
  void Close() override { ++Closes; }
  // Counted so that the tests can show that the check publishes nothing.
  bool Publish(const std::string&, const std::string&, int, bool, int&) override {
    ++Publishes;
    return false;
  }
  // Past the end of the script it returns no events, which plays a silent broker. The argument is
  // ignored and the call returns at once.
  std::vector<MqttEvent> Run(int) override {
    const std::size_t at = static_cast<std::size_t>(Runs++);
    return at < Script.size() ? Script[at] : std::vector<MqttEvent>{};
  }
};

// Host and port come back in the expected words as "broker.lan:8883", and the client id is the one
// the check must extend. No password file is named; the password test adds its own.
PublishSettings Broker() {
  PublishSettings s;
  s.Host = "broker.lan";
  s.Port = 8883;
  s.Tls = true;
  s.User = "station-07";
  s.ClientId = "orb0123456789abcdef";
  return s;
}

struct Case {
  const char* Name;
  std::optional<MqttEvent> OpenFailure;
  std::vector<std::vector<MqttEvent>> Script;
  BrokerCheckResult::Outcome What;
  std::vector<const char*> Words;  // each is in the result's words
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

class BrokerCheckTest : public ::testing::TestWithParam<Case> {};

using K = MqttEvent::Kind;
using O = BrokerCheckResult::Outcome;

TEST_P(BrokerCheckTest, SaysWhatCameOfTheConnectionInItsOwnWords) {
  const Case& c = GetParam();
  OneSessionClient client;
  client.OpenFailure = c.OpenFailure;
  client.Script = c.Script;
  // The timeout is kept short because the case without an answer has to run it out.
  const BrokerCheckResult result = TestBrokerConnection(client, Broker(), 300);
  EXPECT_EQ(result.What, c.What) << result.Words;
  for (const char* words : c.Words) EXPECT_NE(result.Words.find(words), std::string::npos) << result.Words;
  EXPECT_NE(result.Words.find("broker.lan:8883"), std::string::npos) << result.Words;
  ASSERT_EQ(client.Opens.size(), 1u);
  // A broker drops an existing session when a second client connects with the same id, so the
  // suffix keeps the check from cutting off a running station.
  EXPECT_EQ(client.Opens[0].ClientId, "orb0123456789abcdef-check") << "never the running station's own id";
  EXPECT_TRUE(client.Opens[0].WillTopic.empty());
  EXPECT_EQ(client.Publishes, 0);
  // A failed Open leaves no session, so closing is required only when Open succeeded.
  if (!c.OpenFailure) {
    EXPECT_EQ(client.Closes, 1) << "the session is closed again";
  }
}

// Refused events give Refused, Rejected ones NotTrusted and Lost ones Unreachable, whether they
// come from Open or from a later Run. The Connected case begins with an empty Run, so one quiet
// turn must not end the wait. An unknown reason such as "Protocol error" is still passed on in
// brackets. The last argument turns each Name into a test name, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BrokerCheckTest,
    ::testing::Values(
        Case{"Connected", {}, {{}, {{K::Connected, 0, {}}}}, O::Connected, {"接続できました"}},
        Case{"BadPassword", {}, {{{K::Refused, 0, "bad user name or password"}}}, O::Refused,
             {"断りました", "ユーザー名かパスワードが違います", "(bad user name or password)"}},
        Case{"NotAuthorised", {}, {{{K::Refused, 0, "not authorised"}}}, O::Refused, {"許可されていません"}},
        Case{"NotTrusted", {}, {{{K::Rejected, 0, "certificate not trusted: unable to get local issuer certificate"}}},
             O::NotTrusted, {"信頼できません", "unable to get local issuer certificate"}},
        Case{"HostMismatch", {}, {{{K::Rejected, 0, "host name does not match the broker's certificate: it is not for x"}}},
             O::NotTrusted, {"このホスト名のものではありません"}},
        Case{"CaFileMissing", MqttEvent{K::Rejected, 0, "CA file missing: /etc/ca.pem"}, {}, O::NotTrusted,
             {"CA ファイルがありません", "/etc/ca.pem"}},
        Case{"PortClosed", {}, {{{K::Lost, 0, "Connection refused"}}}, O::Unreachable,
             {"届きません", "接続を断られました", "(Connection refused)"}},
        Case{"NoSuchHost", MqttEvent{K::Lost, 0, "Lookup error."}, {}, O::Unreachable,
             {"ホスト名が見つかりません", "(Lookup error.)"}},
        Case{"AnOtherSystemReason", {}, {{{K::Lost, 0, "Protocol error"}}}, O::Unreachable, {"(Protocol error)"}},
        Case{"NoAnswerInTime", {}, {}, O::Unreachable, {"秒待っても応答がありません"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

TEST(BrokerCheck, ThePasswordIsTheOneGivenElseThePasswordFilesAndAnUnreadableFileIsSaid) {
  test::TempFolder folder;
  // The line end is part of the file but must not reach the broker: the password expected below is
  // "from-file" alone.
  folder.Write("password.txt", "from-file\r\n");
  PublishSettings settings = Broker();
  settings.PasswordFile = (folder.Path() / "password.txt").string();
  OneSessionClient client;
  // Runs keeps counting across both checks, so each one needs its own Connected entry.
  client.Script = {{{K::Connected, 0, {}}}, {{K::Connected, 0, {}}}};
  TestBrokerConnection(client, settings, 300);
  // The password file is still readable here, so this shows that a given password wins over it.
  TestBrokerConnection(client, settings, 300, std::string("typed"));
  ASSERT_EQ(client.Opens.size(), 2u);
  EXPECT_EQ(client.Opens[0].Password, "from-file");
  EXPECT_EQ(client.Opens[1].Password, "typed");

  // This file was never written. The check has to stop before Open, which is why the count of
  // opens stays at 2.
  settings.PasswordFile = (folder.Path() / "missing.txt").string();
  const BrokerCheckResult result = TestBrokerConnection(client, settings, 300);
  EXPECT_EQ(result.What, O::Unavailable);
  EXPECT_NE(result.Words.find("パスワードファイルを読めません"), std::string::npos) << result.Words;
  EXPECT_EQ(client.Opens.size(), 2u) << "nothing is tried without the password";
}

// Default settings carry no host, and the check must report that without opening the client.
TEST(BrokerCheck, NoHostIsNothingToTry) {
  OneSessionClient client;
  PublishSettings settings;
  EXPECT_EQ(TestBrokerConnection(client, settings, 300).What, O::Unavailable);
  EXPECT_TRUE(client.Opens.empty());
}

}  // namespace
}  // namespace orb
