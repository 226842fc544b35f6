// The server's answers: texts, JSON, the tables' page, ready responses, the
// log.
#include "server/answers.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <openssl/evp.h>

#include "recordings/sessions/replay_session.h"
#include "server/http_rules.h"
#include "server/server.h"
#include "server/verdict.h"

namespace zorax::server::detail {

// Hashes in one EVP_Digest call and writes each byte as two lowercase hex digits, high half first:
// 0xa7 gives 'a' (167 >> 4 = 10) then '7' (167 & 15), so SHA-256's 32 bytes become 64 characters.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// millis are milliseconds since the Unix epoch, formatted in UTC as year-month-day, a space, then
// hour:minute; zero, negative or unconvertible times give an empty string.
std::string DateText(std::int64_t millis) {
  std::time_t t = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  if (millis <= 0 || gmtime_r(&t, &tm) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// Rounded with no decimals, so 12.6 prints as 13, while the JSON keeps two decimals.
std::string DistanceText(double distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", distance);
  return text;
}

// Substrings are tested in this order and the first hit wins; SignalReason's texts land in limit
// (processor time, wrote more) or crash (signal), 'gave no verdict' lands in crash, and anything
// unmatched in not_a_run.
std::string ReasonKind(const std::string& reason) {
  if (reason.find("out of step") != std::string::npos || reason.find("asks for more") != std::string::npos)
    return "out_of_step";
  if (reason.find("cut off") != std::string::npos || reason.find("stops after") != std::string::npos ||
      reason.find("without the end step") != std::string::npos)
    return "cut_off";
  if (reason.find("processor time") != std::string::npos || reason.find("took longer") != std::string::npos ||
      reason.find("wrote more") != std::string::npos)
    return "limit";
  if (reason.find("signal") != std::string::npos || reason.find("no verdict") != std::string::npos) return "crash";
  return "not_a_run";
}

void Log(const std::string& line) {
  // One write per line, so lines of several threads never mix; nothing a
  // stranger sent can start a line of its own or move the terminal.
  std::string text = LogSafe(line, 2000) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

// A type outside 0 to 2 falls back to slot 0, so -1 and 7 share type 0's slug.
std::string GameJsonType(int type) { return kTypeSlugs[type < 0 || type > 2 ? 0 : type]; }

std::string WatchLink(const std::string& runId) { return "/play/?replay=/runs/" + runId + ".zrec"; }

// id, state and removed are always set; reason only for rejected or waiting runs; games, length,
// date and watch link only for verified ones.
nlohmann::json RunJson(const RunInfo& run) {
  nlohmann::json j = {{"id", run.id}, {"state", run.state}};
  if (run.state == kRejected || run.state == kWaiting) j["reason"] = run.reason;
  if (run.state == kVerified) {
    nlohmann::json games = nlohmann::json::array();
    for (const VerifiedGame& g : run.games) {
      nlohmann::json game = {{"type", GameJsonType(g.type)}, {"score", g.score}, {"end", g.end}};
      // Level is set only for type 0 and distance only for type 2, rounded to two decimals:
      // 123.456 gives round(12345.6) / 100 = 123.46.
      if (g.type == 0) game["level"] = g.level;
      if (g.type == 2) game["distance"] = std::round(g.distance * 100) / 100;
      // The shown name is the cleaned typed name when it is non-empty, else the run's name;
      // typed_name keeps the cleaned text even when empty.
      std::string typed = CleanName(g.typedName);
      game["name"] = typed.empty() ? run.name : typed;
      game["typed_name"] = typed;
      games.push_back(game);
    }
    j["games"] = games;
    // VerifiedExtent's keys are merged in, overwriting any key of the same name.
    j.update(VerifiedExtent(run.games.size(), run.reason));
    j["length_seconds"] = run.micros / 1e6;
    j["date"] = DateText(run.startedAt);
    j["watch"] = WatchLink(run.id);
  }
  j["removed"] = run.removed;
  if (run.removed) j["note"] = "removed from the tables by a moderator";
  return j;
}

std::string JsonText(const nlohmann::json& j) {
  // Compact output, with non-ASCII kept as UTF-8 rather than escaped and invalid UTF-8 replaced
  // instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::json TableJson(int type, const std::vector<TableEntry>& rows) {
  nlohmann::json out = nlohmann::json::array();
  // Ranks count from 1 in the order the rows are given, with no sorting here; game is shown one
  // higher, so game 0 reads as 1.
  int rank = 0;
  for (const TableEntry& e : rows) {
    nlohmann::json row = {{"rank", ++rank},
                          {"name", e.name},
                          {"score", e.score},
                          {"date", DateText(e.startedAt)},
                          {"length_seconds", e.micros / 1e6},
                          {"run", e.runId},
                          {"game", e.game + 1},
                          {"watch", WatchLink(e.runId)}};
    if (type == 0) row["level"] = e.level;
    if (type == 2) row["distance"] = std::round(e.distance * 100) / 100;
    out.push_back(row);
  }
  return out;
}

// Names pass through EscapeHtml; the date is split at its space into two non-wrapping spans, so a
// narrow screen puts day and time on two lines.
std::string PageHtml(const std::vector<TableEntry> (&tables)[3], bool withSite) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>ZORAX high scores</title>"
      "<link rel=\"stylesheet\" href=\"/page.css\"></head><body>\n<h1>ZORAX high scores</h1>\n"
      "<p>Every score here was replayed in full by the server: only what the game itself computed counts.</p>\n";
  if (withSite) html += "<p><a href=\"/play/\">Play ZORAX in the browser</a></p>\n";
  for (int type = 0; type < 3; ++type) {
    html += "<h2>" + std::string(kTypeNames[type]) + "</h2>\n<table><tr><th>Rank</th><th class=\"name\">Name</th><th>Score</th>";
    if (type == 0) html += "<th>Level</th>";
    if (type == 2) html += "<th>Distance</th>";
    html += "<th>Date</th><th class=\"length\">Length</th><th></th></tr>\n";
    int rank = 0;
    for (const TableEntry& e : tables[type]) {
      html += "<tr><td>" + std::to_string(++rank) + "</td><td class=\"name\">" + EscapeHtml(e.name) + "</td><td>" +
              std::to_string(e.score) + "</td>";
      if (type == 0) html += "<td>" + std::to_string(e.level) + "</td>";
      if (type == 2) html += "<td>" + DistanceText(e.distance) + "</td>";
      std::string date = DateText(e.startedAt);
      std::size_t space = date.find(' ');
      // A date without a space (the empty one) is escaped whole; strftime's two halves hold only
      // digits, dashes and a colon.
      html += "<td class=\"date\">" +
              (space == std::string::npos ? EscapeHtml(date)
                                          : "<span>" + date.substr(0, space) + "</span> <span>" +
                                                date.substr(space + 1) + "</span>") +
              "</td><td class=\"length\">" + LengthText(e.micros) + "</td><td><a href=\"" + WatchLink(e.runId) +
              "\">Watch</a></td></tr>\n";
    }
    // rank still 0 here means the table had no rows; the message cell spans the six columns.
    if (rank == 0) html += "<tr><td colspan=\"6\">No verified games yet.</td></tr>\n";
    html += "</table>\n";
  }
  return html + "</body></html>\n";
}

std::string Gzip(const std::string& text) {
  z_stream z{};
  // windowBits 15 + 16 asks for a gzip header and trailer rather than zlib's; the output gets
  // deflateBound plus 32 bytes so one Z_FINISH call can end the stream, and anything short of
  // Z_STREAM_END returns an empty string.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

Ready MakeReady(std::string body, std::string type, std::string policy) {
  Ready r;
  // The ETag is the first 20 hex digits of the body's SHA-256 in quotes; hashing and packing must
  // come before body is moved from.
  r.etag = "\"" + Sha256Hex(body).substr(0, 20) + "\"";
  std::string packed = Gzip(body);
  // The gzip copy is kept only when it is smaller: a 40-byte body that packs to 60 bytes is always
  // sent plain.
  if (!packed.empty() && packed.size() < body.size()) r.gzip = std::make_shared<const std::string>(std::move(packed));
  r.body = std::make_shared<const std::string>(std::move(body));
  r.type = std::move(type);
  r.policy = std::move(policy);
  return r;
}

bool AcceptsGzip(const HttpRequest& req) {
  const std::string* accept = req.Header("accept-encoding");
  if (accept == nullptr) return false;
  // Only the first 'gzip' counts; it is refused when the text from there equals 'gzip;q=0' or
  // 'gzip; q=0' over 10 or 11 characters, so 'gzip, deflate' is accepted and a final 'gzip;q=0' is
  // not.
  std::size_t at = accept->find("gzip");
  return at != std::string::npos && accept->compare(at, 10, "gzip;q=0") != 0 &&
         accept->compare(at, 11, "gzip; q=0") != 0;
}

HttpResponse Serve(const Ready& r, const HttpRequest& req) {
  HttpResponse res;
  // Set before the 304 test so that answer carries the ETag too; Vary tells caches the same
  // address may come back plain or gzip.
  res.headers = {{"ETag", r.etag},
                 {"Cache-Control", "no-cache"},
                 {"Vary", "Accept-Encoding"},
                 {"Content-Security-Policy", r.policy}};
  const std::string* match = req.Header("if-none-match");
  // A substring test, so a list of several tags or a W/ prefix around this one still gets a 304
  // with no body.
  if (match != nullptr && match->find(r.etag) != std::string::npos) {
    res.status = 304;
    return res;
  }
  res.contentType = r.type;
  if (r.gzip && AcceptsGzip(req)) {
    res.body = r.gzip;
    res.headers.emplace_back("Content-Encoding", "gzip");
  } else {
    res.body = r.body;
  }
  return res;
}

HttpResponse Json(int status, const nlohmann::json& j, const char* cache) {
  HttpResponse res;
  res.status = status;
  res.contentType = "application/json";
  res.body = std::make_shared<const std::string>(JsonText(j));
  res.headers = {{"Content-Security-Policy", kDataPolicy}, {"Cache-Control", cache}};
  return res;
}

HttpResponse Error(int status, const std::string& message, int retryAfter) {
  HttpResponse res = Json(status, {{"error", message}});
  // Retry-After is added only for a positive wait, such as the seconds RateLimiter::Take returns.
  if (retryAfter > 0) res.headers.emplace_back("Retry-After", std::to_string(retryAfter));
  return res;
}

HttpResponse Text(int status, std::string text, const std::string& type) {
  HttpResponse res;
  res.status = status;
  res.contentType = type;
  res.body = std::make_shared<const std::string>(std::move(text));
  res.headers = {{"Content-Security-Policy", kDataPolicy}, {"Cache-Control", "no-store"}};
  return res;
}

}  // namespace zorax::server::detail
