#pragma once
// The office's page for phones and PCs: its settings (Site.ini [Web]), the token that lets a
// browser in, and every answer the page gives, as text. Standard C++ only: the server glue
// (web_server.*) hands each request here and sends back what comes out, so that every rule of
// access, escaping and rendering is tested without a socket.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "site/site_core.h"

namespace orb {

// Site.ini [Web]: Listen=ADDRESS:PORT turns the page on; TokenFile (required), CertFile and
// KeyFile (HTTPS, both or neither) are relative to Site.ini's folder.
struct WebSettings {
  bool Enabled = false;
  std::string Host;  // as written; an IPv6 address without its brackets
  int Port = 0;
  std::filesystem::path TokenFile;
  std::filesystem::path CertFile;
  std::filesystem::path KeyFile;
  bool Https() const { return !CertFile.empty(); }
  std::string Refusal;  // why the page cannot be started, in words; empty when it can (or is off)
};
WebSettings LoadWebSettings(const std::filesystem::path& iniPath);

// The token's first line. Refused, in words, when the file is missing, cannot be read, is empty or
// shorter than kMinTokenBytes, or when users other than its owner may read or change it.
inline constexpr std::size_t kMinTokenBytes = 16;
struct WebToken {
  std::string Value;
  std::string Refusal;
};
WebToken LoadWebToken(const std::filesystem::path& file);

// Equal, in a time that does not depend on where the two first differ.
bool TokenMatches(std::string_view given, std::string_view token);

std::string HtmlEscape(std::string_view text);
// Strict percent-decoding ("+" is a space in a query); nothing when an escape is not two hex
// digits or the result is not UTF-8.
std::optional<std::string> PercentDecode(std::string_view text, bool query);

// One point of a station's chart.
struct WebChartPoint {
  DayCount Time = 0;
  float Wbgt = 0;
};

// What the page shows, taken by the office once a second; read by the server's threads, never
// changed after it is published.
struct WebSnapshot {
  std::uint64_t Version = 0;
  DayCount Now = 0;
  std::vector<StationView> Rows;  // the table's rows, sorted as the office's table
  std::vector<SiteAlertLine> Alerts;  // the newest last, at most kWebAlertLines
  std::map<std::string, std::vector<WebChartPoint>> History;  // the last hour of each station's WBGT
};
inline constexpr std::size_t kWebAlertLines = 100;

// The last hour of each station's WBGT, a point every kChartStepSeconds from its current values.
class WebHistory {
 public:
  static constexpr double kChartStepSeconds = 30;
  static constexpr double kChartSpanSeconds = 3600;
  // Adds what the rows show now; stations no longer in the rows are forgotten.
  void Add(const std::vector<StationView>& rows, DayCount now);
  const std::map<std::string, std::vector<WebChartPoint>>& Points() const { return points_; }

 private:
  std::map<std::string, std::vector<WebChartPoint>> points_;
};

std::shared_ptr<const WebSnapshot> MakeWebSnapshot(std::uint64_t version, DayCount now, std::vector<StationView> rows,
                                                   const std::deque<SiteAlertLine>& alerts, const WebHistory& history);

// The state as one JSON object (what each server-sent event carries): rows, alerts, summary.
std::string RenderStateJson(const WebSnapshot& snapshot);
// The whole page: the table and alert list as HTML (it works without JavaScript, refreshing
// itself), with the script that keeps it live.
std::string RenderPageHtml(const WebSnapshot& snapshot);
// A station's own page with its last hour as a chart (inline SVG); nothing for an unknown station.
std::optional<std::string> RenderStationHtml(const WebSnapshot& snapshot, const std::string& station);
// The chart alone, as SVG.
std::string RenderChartSvg(const std::vector<WebChartPoint>& points, DayCount now);

// A request as the server read it: the method, the target as sent (path and query, still
// percent-encoded) and the headers that matter.
struct WebRequest {
  std::string Method;
  std::string Target;
  std::string Cookie;        // the Cookie header, whole
  std::size_t HeaderBytes = 0;  // every header line together
};

struct WebResponse {
  int Status = 200;
  std::string ContentType = "text/html; charset=utf-8";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;  // besides the security headers
  bool Stream = false;  // the event stream: the server sends RenderStateJson as each snapshot comes
};

inline constexpr std::size_t kMaxHeaderBytes = 8192;
inline constexpr std::size_t kMaxTargetBytes = 2048;
inline constexpr const char* kTokenCookie = "orb_site_token";

// The headers every answer carries: no framing, no sniffing, no referrer, no caching.
std::vector<std::pair<std::string, std::string>> SecurityHeaders();
// A page that says why a request was refused, with its status.
WebResponse RefusalResponse(int status, const std::string& why);
// Every answer of the page. Read-only: only GET and HEAD; the token from "?token=" (which sets the
// cookie and sends the browser on to the same page without it) or from the cookie.
WebResponse AnswerWebRequest(const WebRequest& request, const WebSnapshot& snapshot, const std::string& token,
                             bool https);

}  // namespace orb
