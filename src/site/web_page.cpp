/*
 * Turns a snapshot of the station table into read-only pages for phones and decides what each
 * request may see. The two loaders give the settings and the token, or a text saying why the pages
 * stay closed. WebHistory::Add gathers chart points, and MakeWebSnapshot puts rows, alerts and
 * history into one object that the renderers only read. AnswerWebRequest checks method, sizes,
 * target and token in that order before it picks a renderer. The HTML, JSON, style sheet and
 * script share ids, class names and column order, so a change to one needs the others.
 */
#include "site/web_page.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/filewrite.h"
#include "common/inifile.h"
#include "common/numtext.h"
#include "common/utf8.h"
#include "monitor/heat_stress.h"
#include "publish/publish_settings.h"

namespace orb {
namespace {

// DayCount counts in days, so a difference of 0.5 is 43200 seconds. The result is negative when to
// lies before from.
double SecondsBetween(DayCount from, DayCount to) { return (to - from) * 86400.0; }

constexpr const char* kAbsent = "\n";  // no value the ini reader returns holds a line break

// A relative name is taken from the ini file's folder, not from the process's working directory.
// Empty stays empty, so LoadWebSettings can still tell that a key was not set.
std::filesystem::path Resolve(const std::filesystem::path& folder, const std::string& text) {
  if (text.empty()) return {};
  const std::filesystem::path p = PathFromUtf8(text);
  return p.is_absolute() ? p : folder / p;
}

// These are the characters a URL may carry unescaped. PercentEncode leaves them alone, and
// LoadWebToken accepts a token of nothing else, so a token can stand in an address and in a cookie
// without any encoding.
bool TokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string PercentEncode(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (TokenCharacter(c)) {
      out += c;
    } else {
      // The casts keep bytes above 0x7F from becoming negative indexes where char is signed. Byte
      // 0xE3 gives 14 and 3, so "%E3"; a Japanese character of three UTF-8 bytes becomes three
      // such groups.
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    }
  }
  return out;
}

std::string Hex(const Rgb& c) {
  // Holds '#', six digits and the closing zero, which is enough as long as no colour part exceeds
  // 255.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.R, c.G, c.B);
  return text;
}

// The levels StyleCss writes a colour rule for; a level left out here would show in the table
// without its colour.
constexpr HeatLevel kLevels[] = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                                 HeatLevel::AlmostSafe};

// The number becomes part of a class name in both RowClass and StyleCss, so both must take it from
// here.
int LevelIndex(HeatLevel level) { return static_cast<int>(level); }

// Everything goes on one line, with Japanese text left as UTF-8. Bytes that are not valid UTF-8
// are replaced by U+FFFD; the library's default would throw instead, and one bad name would cost
// the whole answer.
std::string Json(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The pointers lead into s.Rows and hold only while the snapshot lives. Every renderer picks its
// stations through this function, so one that is not registered is missing from the table, the
// JSON and the station pages alike.
std::vector<const StationView*> Shown(const WebSnapshot& s) {
  // As the office's table: the site's own stations (every station on an open site).
  std::vector<const StationView*> out;
  for (const StationView& r : s.Rows) {
    if (r.Registered) out.push_back(&r);
  }
  return out;
}

std::string SummaryText(const WebSnapshot& s) {
  int count = 0;
  int danger = 0;
  int stale = 0;
  for (const StationView* r : Shown(s)) {
    ++count;
    // The comparisons add 0 or 1. A row without a level is unequal to Danger and adds nothing.
    danger += r->Level == HeatLevel::Danger;
    stale += !r->Current;
  }
  return "観測点 " + std::to_string(count) + "　危険 " + std::to_string(danger) + "　データなし " +
         std::to_string(stale);
}

std::string AlertTime(const SiteAlertLine& a) { return FormatDateTime("mm/dd hh:nn:ss", a.Time); }

std::string RowClass(const StationView& r) {
  // Tested before the level, so a station without current data turns grey instead of keeping the
  // colour of its last level.
  if (!r.Current) return "stale";
  return r.Level ? "lv" + std::to_string(LevelIndex(*r.Level)) : "nolv";
}

// The encoding keeps a '&', '#' or blank in a name from ending the value early; PercentDecode
// turns it back when the link is followed.
std::string StationLink(const std::string& station) { return "/station?s=" + PercentEncode(station); }

// The first title belongs to the station name, so cell i goes with title i + 1. The cells in
// RowHtml, RenderStateJson and RenderStationHtml must keep this order, and the script reads its
// labels from the rendered titles.
constexpr const char* kHeaders[] = {"観測点", "レベル", "WBGT", "気温", "湿度", "WBGT28/気温31以上", "状態", "最終受信"};

// The name is a th and the level the first td. The style sheet colours the first td of a row, so a
// cell put in front of the level would take its colour.
std::string RowHtml(const StationView& r) {
  std::string h = "<tr class=\"" + RowClass(r) + "\"><th scope=\"row\"><a href=\"" + HtmlEscape(StationLink(r.Station)) +
                  "\">" + HtmlEscape(r.Station) + "</a></th>";
  const std::string* cells[] = {&r.LevelText, &r.WbgtText, &r.AirText, &r.HumidityText, &r.ExposureText, &r.LinkText,
                                &r.AgeText};
  // Each cell names its column, for the narrow layout where a row is a card without the header.
  for (std::size_t i = 0; i < 7; ++i) {
    h += std::string("<td data-label=\"") + kHeaders[i + 1] + "\">" + HtmlEscape(*cells[i]) + "</td>";
  }
  return h + "</tr>\n";
}

// Leaves the head element open, so that the caller can add to it and must close it. With
// refreshAlways false the reload sits in noscript: a browser that runs the script gets its updates
// from the event stream and is not reloaded.
std::string Head(const std::string& title, int refreshSeconds, bool refreshAlways) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<title>" +
      HtmlEscape(title) + "</title><link rel=\"stylesheet\" href=\"/style.css\">";
  const std::string refresh = "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refreshSeconds) + "\">";
  h += refreshAlways ? refresh : "<noscript>" + refresh + "</noscript>";
  return h;
}

}  // namespace

WebSettings LoadWebSettings(const std::filesystem::path& iniPath) {
  WebSettings s;
  const IniFile ini(iniPath);
  const std::string listen = ini.ReadString("Web", "Listen", kAbsent);
  // No Listen means the pages are not wanted: Enabled stays false and there is no Refusal. Past
  // this point Enabled is true even when the settings are refused, so a caller has to look at
  // Refusal too.
  if (listen == kAbsent || listen.empty()) return s;
  s.Enabled = true;
  const std::filesystem::path folder = iniPath.parent_path();
  // Returns a copy of s as filled so far, so a refused result can already hold a host, a port or
  // file names.
  const auto refuse = [&](std::string why) {
    s.Refusal = "Site.ini [Web]: " + why + "。携帯向けのページは開きません";
    return s;
  };
  // The last colon separates the port, because an IPv6 address has colons of its own.
  // "localhost:8080" splits into "localhost" and "8080"; the brackets around an IPv6 address are
  // taken off below.
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return refuse("Listen=" + listen + " はアドレス:ポート の形ではありません");
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string portText = listen.substr(colon + 1);
  const std::optional<double> port = ParseNumber(portText);
  if (host.empty() || host.find_first_of("[] /\t") != std::string::npos) {
    return refuse("Listen=" + listen + " のアドレスが読めません");
  }
  // The digits test also turns away forms such as "8080.0", whose value would be a whole number.
  // The range check comes before the cast to int further down.
  if (!port || *port != std::floor(*port) || *port < 1 || *port > 65535 ||
      portText.find_first_not_of("0123456789") != std::string::npos) {
    return refuse("Listen=" + listen + " のポートは 1 から 65535 の数です");
  }
  s.Host = host;
  s.Port = static_cast<int>(*port);
  s.TokenFile = Resolve(folder, ini.ReadString("Web", "TokenFile", ""));
  s.CertFile = Resolve(folder, ini.ReadString("Web", "CertFile", ""));
  s.KeyFile = Resolve(folder, ini.ReadString("Web", "KeyFile", ""));
  if (s.TokenFile.empty()) return refuse("TokenFile= (アクセス用トークンのファイル) がありません");
  // True when exactly one of the two is set. Both empty means no HTTPS and is accepted, as are
  // both together.
  if (s.CertFile.empty() != s.KeyFile.empty()) return refuse("HTTPS には CertFile= と KeyFile= の両方が要ります");
  if (!s.KeyFile.empty() && !PasswordFileWarning(s.KeyFile).empty()) {
    return refuse("秘密鍵 " + PathToUtf8(s.KeyFile) + " は持ち主以外のユーザーも読み書きできます。chmod 600 で持ち主だけにしてください");
  }
  return s;
}

// Sets either Value or Refusal, never both. The checks run from reading the file to its
// permissions, the token's length and its characters, and the first that fails gives the text.
// After a refusal Value is empty, which TokenMatches never accepts.
WebToken LoadWebToken(const std::filesystem::path& file) {
  WebToken t;
  const std::string name = PathToUtf8(file);
  const std::optional<std::string> line = ReadPasswordFile(file);
  if (!line) {
    t.Refusal = "トークンファイル " + name + " が読めません (ないか、普通のファイルではありません)";
  } else if (!PasswordFileWarning(file).empty()) {
    t.Refusal = "トークンファイル " + name + " は持ち主以外のユーザーも読み書きできます。chmod 600 で持ち主だけにしてください";
  } else if (line->size() < kMinTokenBytes) {
    t.Refusal = "トークンファイル " + name + " のトークンが短すぎます (" + std::to_string(kMinTokenBytes) + " 文字以上)";
  } else if (!std::all_of(line->begin(), line->end(), TokenCharacter)) {
    t.Refusal = "トークンファイル " + name + " のトークンに使えない文字があります (英数字と - _ . ~ だけ)";
  } else {
    t.Value = *line;
  }
  if (!t.Refusal.empty()) t.Refusal += "。携帯向けのページは開きません";
  return t;
}

bool TokenMatches(std::string_view given, std::string_view token) {
  // Every byte of the longer is looked at, whatever matched so far; the lengths count too.
  const std::size_t n = std::max(given.size(), token.size());
  // The lengths need their own mark because the shorter text is padded with zeros below: "abc" and
  // "abc" followed by a zero byte would otherwise compare equal.
  unsigned diff = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    const unsigned b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0u;
    // Differences are collected and not acted on, so the time taken does not tell where the first
    // wrong byte is. 'a' against 'b' leaves 3 in diff, and no later match can clear it.
    diff |= a ^ b;
  }
  // An empty token opens nothing, not even for an empty value.
  return diff == 0 && !token.empty();
}

// Both kinds of quote are replaced, so the result fits in attribute values as well as in text. It
// must be applied once only: a second pass would turn "&amp;" into "&amp;amp;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool query) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%'. "%41" has size 3 and passes with 0 + 2 < 3, giving 4 *
      // 16 + 1 = 65, an 'A'; "%4" is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && query) {
      out += ' ';
    } else if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      return std::nullopt;  // raw blanks, controls and bytes beyond ASCII are not in a URL
    } else {
      out += c;
    }
  }
  // Checked after decoding, since escapes can produce any byte: "%E3%81" is well formed but gives
  // an unfinished UTF-8 character, and "%00" gives a zero byte.
  if (!ValidUtf8(out) || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Builds a new map from the given rows and swaps it in at the end, so the history of a station no
// longer among the rows is dropped. Points are kept oldest first, which both the trimming at the
// front and the step test at the back depend on.
void WebHistory::Add(const std::vector<StationView>& rows, DayCount now) {
  std::map<std::string, std::vector<WebChartPoint>> kept;
  for (const StationView& r : rows) {
    auto it = points_.find(r.Station);
    std::vector<WebChartPoint> points = it == points_.end() ? std::vector<WebChartPoint>{} : std::move(it->second);
    while (!points.empty() && SecondsBetween(points.front().Time, now) > kChartSpanSeconds) points.erase(points.begin());
    // "28.3 ℃ (外)": the number before the unit.
    const std::optional<double> wbgt =
        r.Current ? ParseNumber(std::string_view(r.WbgtText).substr(0, r.WbgtText.find(' '))) : std::nullopt;
    // Calls may come more often than the chart needs: a new point is taken only when the last one
    // is at least kChartStepSeconds old. A station that is not current, or whose text is not a
    // number, adds none.
    if (wbgt && (points.empty() || SecondsBetween(points.back().Time, now) >= kChartStepSeconds)) {
      points.push_back({now, static_cast<float>(*wbgt)});
    }
    kept.emplace(r.Station, std::move(points));
  }
  points_ = std::move(kept);
}

// The snapshot holds its own rows, alerts and history and is handed out as const, so later changes
// to the office's data do not reach a reader that still holds it.
std::shared_ptr<const WebSnapshot> MakeWebSnapshot(std::uint64_t version, DayCount now, std::vector<StationView> rows,
                                                   const std::deque<SiteAlertLine>& alerts, const WebHistory& history) {
  auto s = std::make_shared<WebSnapshot>();
  s->Version = version;
  s->Now = now;
  s->Rows = std::move(rows);
  // Keeps the end of the deque. If the limit were 50, then 120 lines would be copied from index 70
  // on, and 30 lines from index 0.
  const std::size_t from = alerts.size() > kWebAlertLines ? alerts.size() - kWebAlertLines : 0;
  s->Alerts.assign(alerts.begin() + static_cast<std::ptrdiff_t>(from), alerts.end());
  s->History = history.Points();
  return s;
}

// The script reads these keys by name, so a renamed key must change there as well. The texts go in
// without HtmlEscape because the script sets them as text content; escaping here would show
// "&amp;" on the page.
std::string RenderStateJson(const WebSnapshot& snapshot) {
  nlohmann::json rows = nlohmann::json::array();
  for (const StationView* r : Shown(snapshot)) {
    rows.push_back({{"station", r->Station},
                    {"link", StationLink(r->Station)},
                    {"class", RowClass(*r)},
                    {"t", r->LiveTime},
                    {"cells", {r->LevelText, r->WbgtText, r->AirText, r->HumidityText, r->ExposureText, r->LinkText, r->AgeText}}});
  }
  nlohmann::json alerts = nlohmann::json::array();
  for (auto it = snapshot.Alerts.rbegin(); it != snapshot.Alerts.rend(); ++it) {
    alerts.push_back({{"time", AlertTime(*it)}, {"station", it->Station}, {"what", it->What}});
  }
  return Json({{"version", snapshot.Version},
               {"now", FormatDateTime("yyyy/mm/dd hh:nn:ss", snapshot.Now)},
               {"summary", SummaryText(snapshot)},
               {"rows", rows},
               {"alerts", alerts}});
}

std::string RenderPageHtml(const WebSnapshot& snapshot) {
  // The page is complete without the script, which later replaces the contents of the elements by
  // id. The script tag is deferred, so those elements exist when it runs.
  std::string h = Head("現場の暑さ指数", 5, false);
  h += "<script src=\"/app.js\" defer></script></head><body>\n<header><h1>現場の暑さ指数</h1><p id=\"summary\">" +
       HtmlEscape(SummaryText(snapshot)) + "</p><p class=\"when\"><span id=\"now\">" +
       HtmlEscape(FormatDateTime("yyyy/mm/dd hh:nn:ss", snapshot.Now)) +
       "</span> 現在 <span id=\"live\">(自動更新)</span></p></header>\n<main><div class=\"scroll\"><table id=\"stations\"><thead><tr>";
  for (const char* title : kHeaders) h += std::string("<th scope=\"col\">") + title + "</th>";
  h += "</tr></thead><tbody id=\"rows\">\n";
  for (const StationView* r : Shown(snapshot)) h += RowHtml(*r);
  h += "</tbody></table></div>\n<h2>警報</h2><ol id=\"alerts\" reversed>\n";
  // Walks from the back, so the last alert added comes first.
  for (auto it = snapshot.Alerts.rbegin(); it != snapshot.Alerts.rend(); ++it) {
    h += "<li><span class=\"t\">" + HtmlEscape(AlertTime(*it)) + "</span> <b>" + HtmlEscape(it->Station) + "</b> " +
         HtmlEscape(it->What) + "</li>\n";
  }
  if (snapshot.Alerts.empty()) h += "<li class=\"none\">警報はありません</li>\n";
  h += "</ol><ol id=\"updates\" hidden></ol></main><footer>読み取り専用 — 観測点の名前を押すと直近1時間のグラフ</footer></body></html>\n";
  return h;
}

std::string RenderChartSvg(const std::vector<WebChartPoint>& points, DayCount now) {
  constexpr double kWidth = 360, kHeight = 180, kLeft = 34, kBottom = 22;
  // The scale starts as 20 to 34 and only widens. A point of 35.2 lifts high to 36 + 1 = 37, and
  // one of 18.5 lowers low to 18 - 1 = 17. high therefore stays above low and the division in y
  // never meets zero.
  float low = 20, high = 34;
  for (const WebChartPoint& p : points) low = std::min(low, std::floor(p.Wbgt) - 1), high = std::max(high, std::ceil(p.Wbgt) + 1);
  const auto x = [&](DayCount t) {
    // Age 0 falls on the right edge at 360 and the full span on 34; half the span gives 34 + 326 *
    // 0.5 = 197. The clamp holds older points, and times after now, at the edges.
    return kLeft + (kWidth - kLeft) * std::clamp(1 - SecondsBetween(t, now) / WebHistory::kChartSpanSeconds, 0.0, 1.0);
  };
  // SVG counts y downwards, hence the 1 minus. On the starting scale 28 lands at 158 * (1 - 8 /
  // 14), about 67.7.
  const auto y = [&](double v) { return (kHeight - kBottom) * (1 - (v - low) / (high - low)); };
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 180\" class=\"chart\" role=\"img\" "
                  "aria-label=\"直近1時間のWBGT\">";
  for (const int mark : {21, 25, 28, 31}) {
    if (mark <= low || mark >= high) continue;
    const std::string yy = FormatFixed(y(mark), 1);
    s += "<line x1=\"" + FormatFixed(kLeft, 0) + "\" x2=\"360\" y1=\"" + yy + "\" y2=\"" + yy +
         "\" stroke=\"#bbb\" stroke-dasharray=\"4 3\"/><text x=\"2\" y=\"" + FormatFixed(y(mark) + 5, 1) +
         "\" font-size=\"14\">" + std::to_string(mark) + "</text>";
  }
  s += "<text x=\"" + FormatFixed(kLeft, 0) + "\" y=\"176\" font-size=\"13\">60分前</text><text x=\"320\" y=\"176\" "
       "font-size=\"13\">今</text>";
  if (points.empty()) {
    s += "<text x=\"120\" y=\"80\" font-size=\"16\">まだ値がありません</text>";
  } else {
    // Colours are SVG attributes and not a style attribute, which the Content-Security-Policy in
    // SecurityHeaders would make the browser ignore.
    s += "<polyline fill=\"none\" stroke=\"#c00\" stroke-width=\"3\" points=\"";
    for (const WebChartPoint& p : points) s += FormatFixed(x(p.Time), 1) + "," + FormatFixed(y(p.Wbgt), 1) + " ";
    s += "\"/>";
  }
  return s + "</svg>";
}

std::optional<std::string> RenderStationHtml(const WebSnapshot& snapshot, const std::string& station) {
  const auto rows = Shown(snapshot);
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const StationView* r) { return r->Station == station; });
  // Covers an unknown name and an unregistered station alike; AnswerWebRequest turns it into a
  // 404.
  if (it == rows.end()) return std::nullopt;
  const StationView& r = **it;
  const auto history = snapshot.History.find(station);
  // This page carries no script, so it reloads by itself every 30 seconds.
  std::string h = Head(station + " - 現場の暑さ指数", 30, true);
  h += "</head><body>\n<header><p><a href=\"/\">← 全観測点</a></p><h1>" + HtmlEscape(station) + "</h1><p class=\"when\">" +
       HtmlEscape(FormatDateTime("yyyy/mm/dd hh:nn:ss", snapshot.Now)) + " 現在</p></header>\n<main><table><tbody>";
  const std::string* cells[] = {&r.LevelText, &r.WbgtText, &r.AirText, &r.HumidityText, &r.ExposureText, &r.LinkText, &r.AgeText};
  for (std::size_t i = 0; i < 7; ++i) {
    // Only the level's row takes the level class, so the colour falls on that one value. The other
    // rows are either grey or plain.
    h += "<tr class=\"" + (i == 0 ? RowClass(r) : std::string(r.Current ? "" : "stale")) + "\"><th scope=\"row\">" +
         kHeaders[i + 1] + "</th><td>" + HtmlEscape(*cells[i]) + "</td></tr>";
  }
  h += "</tbody></table>\n<h2>直近1時間のWBGT</h2>" +
       RenderChartSvg(history == snapshot.History.end() ? std::vector<WebChartPoint>{} : history->second, snapshot.Now) +
       "</main></body></html>\n";
  return h;
}

// With these, a browser runs script and applies styles only from this server's own files, so an
// inline script or style block added to a page would have no effect. no-store keeps pages out of
// caches, and no-referrer keeps an address with a token in it from being passed on.
std::vector<std::pair<std::string, std::string>> SecurityHeaders() {
  return {{"X-Frame-Options", "DENY"},
          {"Content-Security-Policy",
           "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// The page links no style sheet: /style.css is itself given only to a browser with the right
// cookie, which someone refused may not have.
WebResponse RefusalResponse(int status, const std::string& why) {
  WebResponse r;
  r.Status = status;
  r.Body = "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>見られません</title></head><body><h1>" +
           HtmlEscape(why) + "</h1><p>(" + std::to_string(status) + ")</p></body></html>\n";
  return r;
}

namespace {

std::string StyleCss() {
  std::string css =
      "html{font-family:sans-serif;font-size:20px;-webkit-text-size-adjust:100%}"
      "body{margin:0.4rem;color:#111;background:#fff}h1{font-size:1.5rem;margin:0.2rem 0}h2{font-size:1.3rem}"
      ".when,#summary{font-size:1.1rem;margin:0.2rem 0}.scroll{overflow-x:auto}"
      "table{border-collapse:collapse;font-size:1.15rem}th,td{border:1px solid #999;padding:0.35rem 0.5rem;"
      "white-space:nowrap;text-align:left}thead th{background:#333;color:#fff;font-size:0.9rem}"
      "a{color:#0645ad}tr.stale td,tr.stale th{color:#808080;background:#eee}tr.stale a{color:#808080}"
      "ol{padding-left:1.6rem;font-size:1.1rem}li{margin:0.3rem 0}.t{color:#444}.chart{width:100%;max-width:40rem;"
      "border:1px solid #999}footer{margin-top:1rem;font-size:0.9rem;color:#444}"
      // A phone: each station a card, every value on a line of its own with its column's name.
      "@media (max-width:640px){#stations thead{display:none}#stations,#stations tbody,#stations tr,#stations th,"
      "#stations td{display:block}#stations tr{border:2px solid #999;margin:0 0 0.6rem}#stations th,#stations td{"
      "border:none;white-space:normal}#stations th{font-size:1.35rem}#stations td{padding:0.2rem 0.5rem}"
      "#stations td::before{content:attr(data-label) \"　\";color:inherit;opacity:0.75;font-size:0.85rem}"
      "}";
  // The level cell in the level's colours, as the office's table and the signboard show them.
  for (const HeatLevel level : kLevels) {
    css += "tr.lv" + std::to_string(LevelIndex(level)) + " td:nth-of-type(1){background:" +
           Hex(HeatLevelBackground(level)) + ";color:" + Hex(HeatLevelText(level)) + ";font-weight:bold}";
  }
  return css;
}

// Keeps the table live from the event stream; every text goes in as text, never as markup.
constexpr const char* kAppJs = R"JS('use strict';
(function () {
  var rows = document.getElementById('rows');
  var alerts = document.getElementById('alerts');
  var updates = document.getElementById('updates');
  var live = document.getElementById('live');
  var labels = Array.prototype.slice.call(document.querySelectorAll('#stations thead th'), 1)
    .map(function (th) { return th.textContent; });
  function cell(tag, text) { var c = document.createElement(tag); c.textContent = text; return c; }
  function show(state) {
    document.getElementById('summary').textContent = state.summary;
    document.getElementById('now').textContent = state.now;
    var body = document.createDocumentFragment();
    state.rows.forEach(function (r) {
      var tr = document.createElement('tr');
      tr.className = r['class'];
      var th = document.createElement('th');
      th.scope = 'row';
      var a = cell('a', r.station);
      a.href = r.link;
      th.appendChild(a);
      tr.appendChild(th);
      r.cells.forEach(function (t, i) { tr.appendChild(cell('td', t)).dataset.label = labels[i]; });
      body.appendChild(tr);
    });
    rows.replaceChildren(body);
    var list = document.createDocumentFragment();
    state.alerts.forEach(function (x) {
      var li = document.createElement('li');
      li.appendChild(cell('span', x.time)).className = 't';
      li.appendChild(document.createTextNode(' '));
      li.appendChild(cell('b', x.station));
      li.appendChild(document.createTextNode(' ' + x.what));
      list.appendChild(li);
    });
    if (!state.alerts.length) list.appendChild(cell('li', '警報はありません')).className = 'none';
    alerts.replaceChildren(list);
    // What each update showed, newest last, for whoever checks the page (kept short).
    updates.appendChild(cell('li', Date.now() + ' ' + state.version + ' ' +
      state.rows.map(function (r) { return r.station + '=' + r.cells[0] + '/' + r['class']; }).join(' ')));
    while (updates.childNodes.length > 50) updates.removeChild(updates.firstChild);
  }
  if (!window.EventSource) return;
  var source = new EventSource('/events');
  source.onmessage = function (e) { live.textContent = '(自動更新中)'; show(JSON.parse(e.data)); };
  source.onerror = function () { live.textContent = '(接続が切れました。再接続します)'; };
})();
)JS";

// Path and Query hold decoded text; the query pairs keep their order and may repeat a key.
struct Target {
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Query;
};

// Splits first and decodes the parts afterwards, so an escaped separator stays data:
// "/station?s=A%26B" gives the path "/station" and the pair s, "A&B". One bad escape anywhere
// refuses the whole target.
std::optional<Target> SplitTarget(const std::string& raw) {
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  const std::size_t q = raw.find('?');
  Target t;
  const std::optional<std::string> path = PercentDecode(std::string_view(raw).substr(0, q), false);
  if (!path) return std::nullopt;
  t.Path = *path;
  if (q == std::string::npos) return t;
  std::string_view rest = std::string_view(raw).substr(q + 1);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    const auto key = PercentDecode(pair.substr(0, eq), true);
    // A key without '=' gets an empty value.
    const auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    if (!key->empty()) t.Query.emplace_back(*key, *value);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return t;
}

// The first of several equal keys wins. A key with an empty value is found, so "?token=" counts as
// a wrong token and not as none.
std::optional<std::string> QueryValue(const Target& t, const std::string& key) {
  for (const auto& [k, v] : t.Query) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The value of our cookie in a Cookie header, or nothing.
std::optional<std::string> CookieValue(std::string_view header) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The '=' belongs to the prefix, so a cookie whose longer name merely begins with ours does
    // not match.
    const std::string prefix = std::string(kTokenCookie) + "=";
    if (part.starts_with(prefix)) return std::string(part.substr(prefix.size()));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

WebResponse AnswerWebRequest(const WebRequest& request, const WebSnapshot& snapshot, const std::string& token,
                             bool https) {
  // HEAD takes the same path as GET and gets the same answer, body included.
  if (request.Method != "GET" && request.Method != "HEAD") {
    WebResponse r = RefusalResponse(405, "このページは見るだけです (GET と HEAD のみ)");
    r.Headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  // Both sizes are tested before any of the target is decoded.
  if (request.HeaderBytes > kMaxHeaderBytes) return RefusalResponse(431, "リクエストのヘッダーが大きすぎます");
  if (request.Target.size() > kMaxTargetBytes) return RefusalResponse(414, "アドレスが長すぎます");
  const std::optional<Target> target = SplitTarget(request.Target);
  if (!target) return RefusalResponse(400, "アドレスが読めません (不正な文字かエンコード)");

  // Used only to choose where a login leads, while the answers come from the chain of tests below;
  // a new page must be added to both.
  static const char* const kRoutes[] = {"/", "/state.json", "/events", "/station", "/style.css", "/app.js"};
  const bool known = std::any_of(std::begin(kRoutes), std::end(kRoutes), [&](const char* p) { return target->Path == p; });
  // Looked at before the cookie, so a link with a new token works in a browser that still holds an
  // old cookie. A wrong token here is refused even when the cookie is right.
  if (const std::optional<std::string> given = QueryValue(*target, "token")) {
    if (!TokenMatches(*given, token)) return RefusalResponse(403, "トークンが違います。事務所で渡されたアドレスで開いてください");
    // In: the cookie keeps the browser in, and the address bar loses the token.
    WebResponse r;
    r.Status = 303;
    // The destination comes from the fixed routes, so a target such as "//name/x" leads to "/" and
    // not to another host.
    std::string location = known ? target->Path : "/";
    if (location == "/station") {
      const std::optional<std::string> s = QueryValue(*target, "s");
      // Only s is carried over, which drops the token. Encoding it again matters: a decoded line
      // break in s would otherwise end the header line.
      location = s ? "/station?s=" + PercentEncode(*s) : "/";
    }
    r.Headers.emplace_back("Location", location);
    // Max-Age is 365 days in seconds. HttpOnly hides the cookie from scripts, and SameSite=Strict
    // keeps it off requests that other sites start. Secure is added only under HTTPS, since over
    // plain HTTP a browser would not send such a cookie back.
    r.Headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + token +
                                             "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict" +
                                             (https ? "; Secure" : ""));
    r.Body = "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>移動</title></head><body><a href=\"" +
             HtmlEscape(location) + "\">ページへ</a></body></html>\n";
    return r;
  }
  const std::optional<std::string> cookie = CookieValue(request.Cookie);
  // 401 means that no token came at all, 403 below that one came and does not match, as after a
  // change of the token. This covers every path, the style sheet and unknown ones included.
  if (!cookie) {
    return RefusalResponse(401, "このページを見るには、事務所で渡されたアドレス (?token=...) で開いてください");
  }
  if (!TokenMatches(*cookie, token)) {
    return RefusalResponse(403, "トークンが違います。事務所で渡されたアドレスで開き直してください");
  }

  WebResponse r;
  if (target->Path == "/") {
    r.Body = RenderPageHtml(snapshot);
  } else if (target->Path == "/state.json") {
    r.ContentType = "application/json";
    r.Body = RenderStateJson(snapshot);
  } else if (target->Path == "/events") {
    r.ContentType = "text/event-stream";
    // Only the type and the Stream mark are set; Body stays empty. The page's script parses each
    // event's data as the JSON that RenderStateJson writes.
    r.Stream = true;
  } else if (target->Path == "/station") {
    const std::optional<std::string> s = QueryValue(*target, "s");
    // A request without s ends in the same 404 as an unknown station.
    std::optional<std::string> page = s ? RenderStationHtml(snapshot, *s) : std::nullopt;
    if (!page) return RefusalResponse(404, "その観測点はありません");
    r.Body = std::move(*page);
  } else if (target->Path == "/style.css") {
    r.ContentType = "text/css; charset=utf-8";
    r.Body = StyleCss();
  } else if (target->Path == "/app.js") {
    r.ContentType = "text/javascript; charset=utf-8";
    r.Body = kAppJs;
  } else {
    return RefusalResponse(404, "そのページはありません");
  }
  return r;
}

}  // namespace orb
