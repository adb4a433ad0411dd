// The page for phones, without a socket: its settings and token file, the token check, strict
// decoding of addresses, what each request is answered, and the escaping of station names (which
// come from the network) in the HTML and the JSON.
#include "site/web_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"

namespace orb {
namespace {

// The token that the files, cookies and addresses below share. Its 23 letters, digits, '-' and '_'
// pass the loader's length and character rules, and need no encoding in a cookie or a query. The
// token file cases spell it out again and look for its first six characters in refusals, so a
// change here has to be made there too.
const std::string kToken = "s3cret-Token_0123456789";

// Makes a row as the office would hold it, with its texts already worded. A row that is not
// current loses its level and its readings whatever the caller passes, and its LiveTime stays
// unset. A current row without a level shows "---" instead, so the two kinds of absence stay
// apart. Registered keeps its default, which the page lists.
StationView Row(const std::string& name, std::optional<HeatLevel> level, bool current) {
  StationView v;
  v.Station = name;
  v.Current = current;
  v.Level = current ? level : std::nullopt;
  v.LevelText = current ? (level ? HeatLevelName(*level) : "---") : "データなし";
  v.WbgtText = current ? "29.4 ℃ (外)" : "データなし";
  v.AirText = current ? "33.1 ℃" : "データなし";
  v.HumidityText = current ? "61.0 %" : "データなし";
  v.ExposureText = "連続 0:12 / 本日 1:05";
  v.LinkText = current ? "収集中" : "停止";
  v.AgeText = "2秒前";
  if (current) v.LiveTime = "2026-07-01T11:59:58+09:00";
  return v;
}

// Two seconds after the LiveTime in Row, which agrees with the age text there.
DayCount Noon() { return EncodeDateTime({2026, 7, 1, 12, 0, 0, 0}); }

// Builds a snapshot with version 7, which the JSON test expects back, and with an empty history,
// so no chart in it has points. The result is copied out of what MakeWebSnapshot returns, so it
// does not depend on that or on the local history.
WebSnapshot Snapshot(std::vector<StationView> rows, std::deque<SiteAlertLine> alerts = {}) {
  WebHistory history;
  return *MakeWebSnapshot(7, Noon(), std::move(rows), alerts, history);
}

// Enabled tells that an address was asked for, not that the page can open: a malformed Listen
// still gives Enabled with a Refusal, while a missing or empty one gives neither. The IPv6 case
// loses its brackets, so "[::]:8443" becomes host "::" and port 8443.
TEST(WebSettings, ListenAndFilesAreReadOrRefusedInWords) {
  struct Case {
    std::string Lines;
    bool Enabled;
    std::string Host;
    int Port;
    std::string Refusal;  // a part of it; empty: none
  } cases[] = {
      {"", false, "", 0, ""},
      {"Listen=\r\n", false, "", 0, ""},
      {"Listen=0.0.0.0:8080\r\nTokenFile=t.txt\r\n", true, "0.0.0.0", 8080, ""},
      {"Listen=[::]:8443\r\nTokenFile=t.txt\r\n", true, "::", 8443, ""},
      {"Listen=192.168.1.5\r\nTokenFile=t.txt\r\n", true, "", 0, "アドレス:ポート"},
      {"Listen=192.168.1.5:0\r\nTokenFile=t.txt\r\n", true, "", 0, "1 から 65535"},
      {"Listen=192.168.1.5:70000\r\nTokenFile=t.txt\r\n", true, "", 0, "1 から 65535"},
      {"Listen=192.168.1.5:80x\r\nTokenFile=t.txt\r\n", true, "", 0, "1 から 65535"},
      {"Listen=:8080\r\nTokenFile=t.txt\r\n", true, "", 0, "アドレス:ポート"},
      {"Listen=0.0.0.0:8080\r\n", true, "0.0.0.0", 8080, "TokenFile="},
      {"Listen=0.0.0.0:8080\r\nTokenFile=t.txt\r\nCertFile=c.pem\r\n", true, "0.0.0.0", 8080, "KeyFile="},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    folder.Write("Site.ini", "[Web]\r\n" + c.Lines);
    const WebSettings s = LoadWebSettings(folder.Path() / "Site.ini");
    SCOPED_TRACE(c.Lines);
    EXPECT_EQ(s.Enabled, c.Enabled);
    if (c.Refusal.empty()) {
      EXPECT_EQ(s.Refusal, "");
    } else {
      // A refusal has two parts: what is wrong with the setting, and that the page will not be
      // opened because of it.
      EXPECT_NE(s.Refusal.find(c.Refusal), std::string::npos) << s.Refusal;
      EXPECT_NE(s.Refusal.find("ページは開きません"), std::string::npos) << s.Refusal;
    }
    // Host and port are compared just for accepted addresses; in the refused rows those columns
    // are not looked at.
    if (c.Refusal.empty() && c.Enabled) {
      EXPECT_EQ(s.Host, c.Host);
      EXPECT_EQ(s.Port, c.Port);
      EXPECT_EQ(s.TokenFile, folder.Path() / "t.txt");  // beside Site.ini, wherever we were started
    }
  }
}

// The same key file is refused at 0644 and taken at 0600, so the mode is read anew at each load.
// Neither the token file nor the certificate is ever written here: loading the settings works out
// their paths and leaves it to later steps to read them.
TEST(WebSettings, AKeyFileOthersMayReadIsRefused) {
  test::TempFolder folder;
  folder.Write("Site.ini", "[Web]\r\nListen=0.0.0.0:8443\r\nTokenFile=t.txt\r\nCertFile=c.pem\r\nKeyFile=k.pem\r\n");
  folder.Write("k.pem", "key");
  ::chmod((folder.Path() / "k.pem").c_str(), 0644);
  EXPECT_NE(LoadWebSettings(folder.Path() / "Site.ini").Refusal.find("chmod 600"), std::string::npos);
  ::chmod((folder.Path() / "k.pem").c_str(), 0600);
  const WebSettings s = LoadWebSettings(folder.Path() / "Site.ini");
  EXPECT_EQ(s.Refusal, "");
  EXPECT_TRUE(s.Https());
  EXPECT_EQ(s.CertFile, folder.Path() / "c.pem");
}

// The file must exist, be closed to group (0640 fails) and to others (0604 fails), and hold a long
// enough token without characters such as ';' or a space, which would break the cookie it is sent
// in. The last case shows that the first line alone counts and that its carriage return is
// dropped.
TEST(WebToken, OnlyAnOwnerOnlyFileWithALongTokenIsTaken) {
  struct Case {
    const char* Text;  // nullptr: no file
    unsigned Mode;
    std::string Refusal;
  } cases[] = {
      {nullptr, 0600, "読めません"},
      {"", 0600, "短すぎます"},
      {"\n", 0600, "短すぎます"},
      {"short-token\n", 0600, "短すぎます"},
      {"s3cret-Token_0123456789\n", 0640, "chmod 600"},
      {"s3cret-Token_0123456789\n", 0604, "chmod 600"},
      {"s3cret-Token;0123456789\n", 0600, "使えない文字"},
      {"s3cret Token 0123456789\n", 0600, "使えない文字"},
      {"s3cret-Token_0123456789\r\nsecond line\n", 0600, ""},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    const auto file = folder.Path() / "token.txt";
    if (c.Text != nullptr) {
      folder.Write("token.txt", c.Text);
      ::chmod(file.c_str(), c.Mode);
    }
    const WebToken t = LoadWebToken(file);
    SCOPED_TRACE(c.Text == nullptr ? "(no file)" : c.Text);
    if (c.Refusal.empty()) {
      EXPECT_EQ(t.Refusal, "");
      EXPECT_EQ(t.Value, kToken);
    } else {
      EXPECT_NE(t.Refusal.find(c.Refusal), std::string::npos) << t.Refusal;
      // A refused file must leave no value behind, not even the part that was readable, so a
      // caller that overlooks the refusal has no token to compare with.
      EXPECT_EQ(t.Value, "");
      // The refusal names the file, never what is in it.
      EXPECT_EQ(t.Refusal.find("s3cret"), std::string::npos);
    }
  }
}

// The near misses are one character short, one too long, different in case, and equal in length
// but wrong throughout, so neither a prefix nor a length comparison would pass.
TEST(WebToken, MatchesOnlyTheWholeToken) {
  EXPECT_TRUE(TokenMatches(kToken, kToken));
  for (const std::string& other : {std::string(), kToken.substr(0, kToken.size() - 1), kToken + "x",
                                   std::string("S3cret-Token_0123456789"), std::string(kToken.size(), 'a')}) {
    EXPECT_FALSE(TokenMatches(other, kToken)) << other;
  }
  // LoadWebToken leaves Value empty when it refuses a file. If two empty strings matched, a
  // request without a token would then be let in.
  EXPECT_FALSE(TokenMatches("", ""));  // no token lets nobody in
}

// The flag selects query rules, where '+' means a space; in a path it stays a plus. The decoded
// bytes must be valid UTF-8 without a NUL: E7 AC AC followed by "1" is 第1, while C0 AF is a
// two-byte form of 2F and would smuggle in a slash. Characters that should have been encoded, such
// as a raw space, are refused too.
TEST(WebAddress, PercentDecodingIsStrict) {
  struct Case {
    std::string In;
    bool Query;
    std::optional<std::string> Out;
  } cases[] = {
      {"/station", false, "/station"},
      {"a%20b", false, "a b"},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%E7%AC%AC1", true, "第1"},
      {"%zz", false, std::nullopt},
      {"%4", false, std::nullopt},
      {"%", false, std::nullopt},
      {"%C0%AF", false, std::nullopt},  // an overlong '/'
      {"%ED%A0%80", false, std::nullopt},  // a surrogate
      {"%FF", false, std::nullopt},
      {"a%00b", false, std::nullopt},
      {"a b", false, std::nullopt},
      {"\xE7\xAC\xAC", false, std::nullopt},  // raw bytes beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.In, c.Query), c.Out) << c.In;
}

// No token gives 401 and a wrong one 403, for the script and the event stream as much as for the
// page. A token in the address is judged before the cookie: an empty "token=" is 403 even with the
// right cookie beside it. The remaining refusals carry the right cookie, so their status comes
// from the method, the length or the address itself.
TEST(WebAnswer, EveryRequestWithoutTheTokenOrNotReadingIsRefused) {
  const WebSnapshot snapshot = Snapshot({Row("hall-2", HeatLevel::Warning, true)});
  // The right cookie pair. Cut by its last character it is the near miss below; placed between
  // other cookies it must still be found.
  const std::string in = std::string(kTokenCookie) + "=" + kToken;
  struct Case {
    std::string Method;
    std::string Target;
    std::string Cookie;
    std::size_t HeaderBytes;
    int Status;
  } cases[] = {
      {"GET", "/", "", 100, 401},
      {"GET", "/state.json", "", 100, 401},
      {"GET", "/events", "", 100, 401},
      {"GET", "/app.js", "", 100, 401},
      {"GET", "/", "orb_site_token=wrong-token-0123456789", 100, 403},
      {"GET", "/", "other=1; " + in.substr(0, in.size() - 1), 100, 403},
      {"GET", "/?token=wrong-token-0123456789", "", 100, 403},
      {"GET", "/?token=", in, 100, 403},
      {"POST", "/", in, 100, 405},
      {"PUT", "/", in, 100, 405},
      {"DELETE", "/", in, 100, 405},
      {"OPTIONS", "/", in, 100, 405},
      {"GET", "/" + std::string(3000, 'a'), in, 100, 414},
      {"GET", "/", in, kMaxHeaderBytes + 1, 431},
      {"GET", "/%zz", in, 100, 400},
      {"GET", "/?s=%C0%AF", in, 100, 400},
      {"GET", "relative", in, 100, 400},
      {"GET", "/nothing-here", in, 100, 404},
      {"GET", "/station?s=nobody", in, 100, 404},
      {"GET", "/", in, 100, 200},
      {"HEAD", "/", in, 100, 200},
      {"GET", "/", "a=b; " + in + "; c=d", 100, 200},
      {"GET", "/state.json", in, 100, 200},
      {"GET", "/station?s=hall-2", in, 100, 200},
      {"GET", "/style.css", in, 100, 200},
      {"GET", "/app.js", in, 100, 200},
      {"GET", "/?token=" + kToken, "", 100, 303},
  };
  for (const Case& c : cases) {
    // The last argument says whether the page is served over HTTPS; it affects the cookie that is
    // set, which the next test looks at.
    const WebResponse r = AnswerWebRequest({c.Method, c.Target, c.Cookie, c.HeaderBytes}, snapshot, kToken, false);
    SCOPED_TRACE(c.Method + " " + c.Target.substr(0, 60) + " [" + c.Cookie + "]");
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_FALSE(r.Stream);
    // This holds for HEAD and for the 303 as well, so those answers also carry a body here.
    EXPECT_FALSE(r.Body.empty());  // a refusal says why, in a page
    // A refusal must give away neither the token nor a station's name, even where the cookie was
    // right, as in the 404 for an unknown station.
    if (c.Status >= 400) {
      EXPECT_EQ(r.Body.find(kToken), std::string::npos);
      EXPECT_EQ(r.Body.find("hall-2"), std::string::npos);
    }
  }
  // Kept out of the table because the loop there expects Stream to be false for each case.
  EXPECT_TRUE(AnswerWebRequest({"GET", "/events", in, 100}, snapshot, kToken, false).Stream);
}

// The redirect takes the token out of the address bar and the browser's history. The rest of the
// query stays in its encoded form, and an unknown path falls back to "/". A Location that starts
// with "//" would be read by browsers as another host, so that case must end at "/" as well.
TEST(WebAnswer, TheTokenInTheAddressSetsAStrictCookieAndLeavesTheAddress) {
  const WebSnapshot snapshot = Snapshot({});
  for (const bool https : {false, true}) {
    for (const auto& [target, location] : std::vector<std::pair<std::string, std::string>>{
             {"/?token=" + kToken, "/"},
             {"/station?s=%E7%AC%AC1&token=" + kToken, "/station?s=%E7%AC%AC1"},
             {"//evil.example/?token=" + kToken, "/"},  // never sent on to another site
             {"/unknown?token=" + kToken, "/"}}) {
      const WebResponse r = AnswerWebRequest({"GET", target, "", 100}, snapshot, kToken, https);
      ASSERT_EQ(r.Status, 303) << target;
      // Looking up a header that was not sent gives an empty string, so the checks below fail with
      // a message instead of throwing.
      std::map<std::string, std::string> headers(r.Headers.begin(), r.Headers.end());
      EXPECT_EQ(headers["Location"], location);
      const std::string cookie = headers["Set-Cookie"];
      EXPECT_TRUE(cookie.starts_with(std::string(kTokenCookie) + "=" + kToken + ";")) << cookie;
      EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
      EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
      // Secure must be there exactly when HTTPS is used: browsers generally drop such a cookie
      // over plain HTTP, and the visitor would never get past the token check.
      EXPECT_EQ(cookie.find("Secure") != std::string::npos, https) << cookie;
    }
  }
}

TEST(WebAnswer, SecurityHeadersForbidFramingSniffingReferrerAndInlineCode) {
  std::map<std::string, std::string> h;
  for (const auto& [k, v] : SecurityHeaders()) h[k] = v;
  EXPECT_EQ(h["X-Frame-Options"], "DENY");
  EXPECT_EQ(h["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(h["Referrer-Policy"], "no-referrer");
  EXPECT_EQ(h["Cache-Control"], "no-store");
  const std::string csp = h["Content-Security-Policy"];
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
  // With 'self' as the default and no "unsafe-inline", browsers block inline scripts and styles.
  // This is why the page tests insist on a separate /app.js and on no style attributes.
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
}

TEST(WebPage, HostileStationNamesAreEscapedInHtmlAndJson) {
  // Holds each character that HTML treats specially, and a closing tag that would end the table
  // cell early.
  const std::string hostile = "<script>alert(\"x\")</script>&'</td>";
  std::deque<SiteAlertLine> alerts{{Noon(), hostile, "危険になりました <b>"}};
  const WebSnapshot snapshot = Snapshot({Row(hostile, HeatLevel::Danger, true)}, alerts);
  // The station page is looked up by the raw name; escaping happens when the name is written out,
  // not when it is stored.
  for (const std::string& html : {RenderPageHtml(snapshot), *RenderStationHtml(snapshot, hostile)}) {
    EXPECT_EQ(html.find(hostile), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);  // no inline script at all: CSP forbids it
    EXPECT_EQ(html.find("style="), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;&lt;/td&gt;"), std::string::npos);
  }
  EXPECT_NE(RenderPageHtml(snapshot).find("危険になりました &lt;b&gt;</li>"), std::string::npos);
  const nlohmann::json state = nlohmann::json::parse(RenderStateJson(snapshot));
  // Once parsed, the JSON gives back the raw name, without HTML escaping. Whatever puts it into a
  // page has to escape it or set it as text.
  EXPECT_EQ(state["rows"][0]["station"], hostile);
  EXPECT_EQ(state["alerts"][0]["station"], hostile);
  EXPECT_EQ(state["alerts"][0]["what"], "危険になりました <b>");
  // The link to its page carries the name encoded.
  EXPECT_EQ(state["rows"][0]["link"].get<std::string>().find_first_of("<>\"'& "), std::string::npos);
}

// The rows keep the order they were given in. Level classes count down as the heat gets worse, lv3
// for Caution and lv0 for Danger, and a row that is not current is "stale" instead of having a
// level class.
TEST(WebPage, TheTableIsTheOfficesRowsWithLevelClassesAndGreyStaleRows) {
  StationView unregistered = Row("stranger", HeatLevel::Danger, true);
  unregistered.Registered = false;
  const WebSnapshot snapshot = Snapshot({Row("gym", HeatLevel::Danger, true), Row("hall-2", HeatLevel::Caution, true),
                                         unregistered, Row("yard", std::nullopt, false)});
  const std::string html = RenderPageHtml(snapshot);
  EXPECT_LT(html.find(">gym<"), html.find(">hall-2<"));
  EXPECT_LT(html.find(">hall-2<"), html.find(">yard<"));
  EXPECT_EQ(html.find("stranger"), std::string::npos);  // listed apart in the office, not on the page
  EXPECT_NE(html.find("<tr class=\"lv0\"><th scope=\"row\"><a href=\"/station?s=gym\">gym</a></th><td data-label=\"レベル\">危険</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr class=\"stale\"><th scope=\"row\"><a href=\"/station?s=yard\">yard</a></th><td data-label=\"レベル\">データなし</td>"),
            std::string::npos);
  // Without JavaScript the page refreshes itself.
  EXPECT_NE(html.find("<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>"), std::string::npos);
  EXPECT_NE(html.find("<script src=\"/app.js\" defer></script>"), std::string::npos);
  // The unregistered station is at Danger too, yet the summary says three stations and one danger:
  // it is left out of the counts as well as the table.
  EXPECT_NE(html.find("観測点 3　危険 1　データなし 1"), std::string::npos);

  const nlohmann::json state = nlohmann::json::parse(RenderStateJson(snapshot));
  ASSERT_EQ(state["rows"].size(), 3u);
  EXPECT_EQ(state["rows"][0]["class"], "lv0");
  EXPECT_EQ(state["rows"][1]["class"], "lv3");
  EXPECT_EQ(state["rows"][2]["class"], "stale");
  // The cells start with the level text; the station's name has a field of its own.
  EXPECT_EQ(state["rows"][2]["cells"][0], "データなし");
  EXPECT_EQ(state["rows"][0]["t"], "2026-07-01T11:59:58+09:00");  // the time its message carries
  EXPECT_EQ(state["version"], 7);
}

// The alerts come in oldest first, one second apart, as st0 to st149. The last hundred are st50 to
// st149, and reversed they put st149 at index 0 and st50 at index 99. The newest lies 149 seconds
// after noon, which is 12:02:29.
TEST(WebPage, AlertsNewestFirstAndAtMostTheLastHundred) {
  std::deque<SiteAlertLine> alerts;
  for (int i = 0; i < 150; ++i) alerts.push_back({Noon() + i / 86400.0, "st" + std::to_string(i), "危険"});
  const WebSnapshot snapshot = Snapshot({}, alerts);
  ASSERT_EQ(snapshot.Alerts.size(), kWebAlertLines);
  const nlohmann::json state = nlohmann::json::parse(RenderStateJson(snapshot));
  EXPECT_EQ(state["alerts"][0]["station"], "st149");
  EXPECT_EQ(state["alerts"][99]["station"], "st50");
  EXPECT_EQ(state["alerts"][0]["time"], "07/01 12:02:29");
}

TEST(WebHistory, KeepsAPointEveryHalfMinuteOfTheLastHourWhileCurrent) {
  WebHistory history;
  const DayCount start = Noon();
  // One Add per second for two hours. Of the last hour, seconds 4201 to 7200 are current: 3000
  // seconds at one point per 30 make 100 points. The bounds below allow one more or less,
  // depending on where the half minutes fall.
  for (int s = 0; s <= 2 * 3600; ++s) {
    // hall-2 goes stale for the second hour's first ten minutes.
    const bool current = s < 3600 || s > 4200;
    history.Add({Row("hall-2", HeatLevel::Warning, current)}, start + s / 86400.0);
  }
  const std::vector<WebChartPoint> points = history.Points().at("hall-2");  // kept past the next Add
  // The last hour less the ten stale minutes at 30 s.
  EXPECT_GE(points.size(), 99u);
  EXPECT_LE(points.size(), 101u);
  // Row gives this value nowhere but in its text "29.4 ℃ (外)", so the point's number is taken from
  // there.
  EXPECT_FLOAT_EQ(points.back().Wbgt, 29.4f);
  // No point may be older than an hour; the extra half second absorbs rounding in times kept as
  // fractions of a day.
  for (const WebChartPoint& p : points) EXPECT_LE((start + 2 * 3600 / 86400.0 - p.Time) * 86400, 3600.5);
  // Each Add gets the full list of rows, so a station missing from it is dropped at once with its
  // points. A stale row, by contrast, adds no points but keeps the ones it has.
  history.Add({Row("gym", HeatLevel::Warning, true)}, start + 2 * 3600 / 86400.0);
  EXPECT_EQ(history.Points().count("hall-2"), 0u);  // gone from the rows, gone from the charts

  const std::string svg = RenderChartSvg(points, start + 2 * 3600 / 86400.0);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  // Without points there is a message in place of a line.
  EXPECT_NE(RenderChartSvg({}, start).find("まだ値がありません"), std::string::npos);
}

}  // namespace
}  // namespace orb
