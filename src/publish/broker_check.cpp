/*
 * Tries one broker connection and turns its outcome into a result kind plus a Japanese sentence.
 * The settings and password become connect options, the client opens a session, and its event loop
 * runs until an event decides the matter or the deadline passes. That event, or the failure
 * reported by a refused open, goes through one mapping that picks the result kind and a phrase
 * table. The tables match on how the client's reason text begins, so they depend on the wording
 * the client produces.
 */
#include "publish/broker_check.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace orb {

namespace {

struct Phrase {
  std::string_view Start;  // how the client's reason begins
  const char* Words;       // what it means, for the person trying the settings
};

// The client's reasons (mosquitto's, OpenSSL's, the system's) begin in a few known ways; the
// reason itself follows in brackets, so that nothing the client said is lost.
constexpr Phrase kRefusals[] = {
    {"bad user name or password", "ユーザー名かパスワードが違います"},
    // Mosquitto answers a wrong password so as well (MQTT 3.1.1 has no separate code it uses).
    {"not authorised", "ユーザー名かパスワードが違うか、このユーザーには接続が許可されていません"},
    {"client id refused", "クライアント ID を断られました"},
    {"broker unavailable", "ブローカーが接続を受け付けられない状態です"},
    {"protocol version refused", "MQTT の版を断られました"},
};
// These openings are the ones MosquittoClient writes in MakeContext and VerifyWords; reword one
// there and the reason falls back to the general sentence here.
constexpr Phrase kRejections[] = {
    {"certificate not trusted", "ブローカーの証明書を信頼できません (CA ファイルの認証局が署名していません)"},
    {"host name does not match", "ブローカーの証明書はこのホスト名のものではありません"},
    {"CA file missing", "CA ファイルがありません"},
    {"CA file unreadable", "CA ファイルを読めません"},
    {"the broker's certificate was refused", "ブローカーの証明書を受け入れられません"},
};
constexpr Phrase kLosses[] = {
    {"Connection refused", "接続を断られました (そのポートで待っているブローカーがありません)"},
    {"Lookup error", "ホスト名が見つかりません"},
    {"No route to host", "ホストへの経路がありません"},
    {"Network is unreachable", "ネットワークに届きません"},
    {"Connection timed out", "時間内に応答がありません"},
    {"TLS handshake failed", "TLS の接続手順が通りません (ブローカーのそのポートは TLS ですか)"},
    {"connection lost", "接続が切れました"},
};

template <std::size_t N>
std::string Explained(const Phrase (&phrases)[N], const std::string& reason, const char* otherwise) {
  // The comparison is case-sensitive and the first match wins: "TLS handshake failed: wrong
  // version number" finds its entry in kLosses by its opening alone.
  for (const Phrase& p : phrases) {
    if (std::string_view(reason).starts_with(p.Start)) return std::string(p.Words) + " (" + reason + ")";
  }
  // A reason without an entry still reaches the user: "connection refused (6)" matches nothing in
  // kRefusals, so it follows the general words in brackets.
  return reason.empty() ? std::string(otherwise) : std::string(otherwise) + " (" + reason + ")";
}

BrokerCheckResult Outcome(const MqttEvent& event, const std::string& where) {
  using O = BrokerCheckResult::Outcome;
  switch (event.What) {
    case MqttEvent::Kind::Connected: return {O::Connected, "接続できました: " + where};
    case MqttEvent::Kind::Refused:
      return {O::Refused, "ブローカーが接続を断りました (" + where + "): " +
                              Explained(kRefusals, event.Reason, "理由はブローカーの答えのとおりです")};
    case MqttEvent::Kind::Rejected:
      return {O::NotTrusted, "TLS の確認が通らないので接続をやめました (" + where + "): " +
                                 Explained(kRejections, event.Reason, "TLS の設定を確かめてください")};
    case MqttEvent::Kind::Lost:
    case MqttEvent::Kind::Acked: break;
  }
  return {O::Unreachable, "ブローカーに届きません (" + where + "): " +
                              Explained(kLosses, event.Reason, "接続できませんでした")};
}

}  // namespace

BrokerCheckResult TestBrokerConnection(MqttClient& client, const PublishSettings& settings, int timeoutMs,
                                       const std::optional<std::string>& password) {
  using O = BrokerCheckResult::Outcome;
  if (settings.Host.empty()) return {O::Unavailable, "ブローカーのホストが入っていません"};
  const std::string where = settings.Host + ":" + std::to_string(settings.Port);
  MqttConnectOptions options = ConnectOptionsOf(settings);
  options.ClientId = settings.ClientId + kBrokerCheckClientIdSuffix;
  // A given password wins even when it is empty; the file is then not read.
  if (password) {
    options.Password = *password;
  } else if (!settings.PasswordFile.empty()) {
    const std::optional<std::string> fromFile = ReadPasswordFile(settings.PasswordFile);
    if (!fromFile) return {O::Unavailable, "パスワードファイルを読めません: " + settings.PasswordFile};
    options.Password = *fromFile;
  }
  MqttEvent failure;
  // Success here only means that the attempt has begun; the broker's answer arrives later as an
  // event from Run.
  if (!client.Open(options, failure)) return Outcome(failure, where);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<BrokerCheckResult> result;
  while (!result) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Waits in slices of at most 100 ms: with 250 ms left, up to 100, 100 and then 50.
    for (const MqttEvent& event : client.Run(static_cast<int>(std::min<long long>(left.count(), 100)))) {
      if (event.What == MqttEvent::Kind::Acked) continue;
      result = Outcome(event, where);
      // Leaves only the inner loop; the filled result then ends the outer one, so later events are
      // ignored.
      break;
    }
  }
  client.Close();
  if (result) return *result;
  // Rounded up to whole seconds: 1500 ms is reported as 2, 5000 ms as 5.
  const int seconds = (timeoutMs + 999) / 1000;
  return {O::Unreachable, "ブローカーに届きません (" + where + "): " + std::to_string(seconds) +
                              " 秒待っても応答がありません (ファイアウォールやホスト名を確かめてください)"};
}

}  // namespace orb
