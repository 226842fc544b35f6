// Sending a run to a score server and waiting for its verdict, through the
// HTTP client of the system the game runs on (submit_http.h). Everything the
// server says is bounded (kMaxAnswerBytes an answer, kSubmitSeconds in all)
// and reaches the terminal with its control characters escaped.
#include "desktop/submit.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/runs.h"
#include "desktop/submit_http.h"
#include "machine/platform.h"
#include "recordings/recording.h"

namespace zorax {

namespace {

// Runs larger than this are refused before any connection is opened; the fault line in SubmitRun
// spells the same bound as 2 MB.
constexpr std::size_t kMaxRunBytes = 2 * 1024 * 1024;

using Answer = SubmitHttp::Answer;

// `text` for a URL's query: every byte but the unreserved characters as %XX.
std::string QueryText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each byte is taken unsigned, so bytes of UTF-8 encode as two hex digits: a name with "é" (0xc3
  // 0xa9) gives "%C3%A9", and a space gives "%20".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The server's own words for a refusal come from the "error" string of a JSON body. A body that is
// no JSON, lacks that key or holds no string there makes at() or get() throw, and gives "status N"
// instead.
std::string ServerError(const Answer& answer) {
  try {
    return nlohmann::json::parse(answer.body).at("error").get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return "status " + std::to_string(answer.status);
  }
}

// A JSON value as text, whatever its type ("?" when it is no string).
std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return "?";
  return it->get<std::string>();
}

// A number of the verdict as text: whole, "?" when it is none or out of
// any game's range.
std::string Number(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return "?";
  double v = it->get<double>();
  // The negated test also sends NaN to "?", since every comparison with it is false; the bound
  // keeps the printed number well within the 32-byte buffer.
  if (!(v > -1e9 && v < 1e9)) return "?";
  char text[32];
  // "%.0f" rounds to a whole number: 230.6 prints as "231".
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

std::string GameLine(const nlohmann::json& g) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"standard", "Standard"}, {"target-practice", "Target Practice"}, {"distance-challenge", "Distance Challenge"}};
  // Known slugs become the names the game shows; any other type stays as the server wrote it and
  // is escaped only when printed.
  std::string type = Text(g, "type");
  for (const auto& [slug, name] : kTypes)
    if (type == slug) type = name;
  std::string line = type + ", score " + Number(g, "score");
  if (g.contains("level")) line += ", level " + Number(g, "level");
  if (g.contains("distance")) line += ", distance " + Number(g, "distance");
  std::string end = Text(g, "end");
  line += ", " + end;
  auto name = g.find("name");
  // The player's name is added only for a game that ended in "game over", and only when it is a
  // non-empty string.
  if (end == "game over" && name != g.end() && name->is_string() && !name->get<std::string>().empty())
    line += " (" + name->get<std::string>() + ")";
  return line;
}

void PrintLine(std::FILE* out, const std::string& line) {
  std::string text = TerminalText(line);
  std::fprintf(out, "%s\n", text.c_str());
}

}  // namespace

// kSubmitSeconds is truncated to whole seconds: 30.0 gives "no answer within 30 s".
std::string NoAnswerText() { return "no answer within " + std::to_string(static_cast<int>(kSubmitSeconds)) + " s"; }

std::string AnswerTooLargeText() {
  return "its answer is larger than " + std::to_string(kMaxAnswerBytes / 1024) + " KB";
}

std::string TerminalText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 character past the control characters stays as it is;
    // a control character (C0, DEL, C1) or a byte of no character is
    // escaped, so nothing the server sends can steer the terminal.
    int length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // length is 0 for a byte that cannot begin a character (continuation bytes, 0xc0, 0xc1, 0xf5
    // and up); the sequence must also fit in what is left and have only 10xxxxxx continuation
    // bytes.
    bool whole = length > 0 && i + length <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (whole) {
      // The lead byte keeps its payload bits (mask 0x1f, 0x0f or 0x07). least[] rejects overlong
      // forms and the C1 controls: 0xc2 0x9b decodes to 0x9b, below 0xa0, so it is escaped, while
      // "é" (0xc3 0xa9) decodes to 0xe9 and stays.
      char32_t code = c & (0x7f >> length);
      for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
      const char32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
      whole = code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }
    if (!whole) {
      // Only the lead byte is escaped here; the bytes after it are judged again on their own, so
      // 0xc2 0x9b comes out as "\xc2\x9b".
      escape(c);
      ++i;
      continue;
    }
    out.append(text, i, static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string ScoreServer(const std::string& given) {
  // An empty --server, like an empty ZORAX_SERVER, falls through to the next choice.
  if (!given.empty()) return given;
  std::string fromEnvironment = GetEnv("ZORAX_SERVER");
  return fromEnvironment.empty() ? kDefaultScoreServer : fromEnvironment;
}

int SubmitRun(const std::string& run, const std::string& serverGiven, const std::string& name, std::FILE* out,
              std::FILE* err, double waitSeconds) {
  // The deadline is fixed before the run is read, so the upload and every poll share the one
  // waitSeconds budget; the cast truncates to the clock's tick.
  const auto deadline = SubmitClock::now() + std::chrono::duration_cast<SubmitClock::duration>(
                                                std::chrono::duration<double>(waitSeconds));
  auto fault = [&](const std::string& line) {
    PrintLine(err, "zorax: " + line);
    return 1;
  };
  // A file, "last" or a number from --runs.
  std::string path, error;
  if (!ResolveRunToSend(run, path, error)) return fault(error);
  std::string bytes;
  if (!replay::ReadWholeFile(path, bytes, error)) return fault(path + ": " + error);
  if (bytes.size() > kMaxRunBytes) return fault(path + ": larger than the 2 MB a score server takes");
  std::string server = ScoreServer(serverGiven);
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes were stripped just above, so "/api/runs" joins without a doubled slash; rfind
  // from position 0 tests only the prefix.
  if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) {
    return fault("the score server's address must start with http:// or https:// (" + server + ")");
  }
  std::unique_ptr<SubmitHttp> connection = OpenSubmitHttp(server, deadline, error);
  if (connection == nullptr) return fault(error);
  auto unreachable = [&](const std::string& why) {
    return fault("cannot reach the score server at " + server + ": " + why);
  };

  std::string target = "/api/runs";
  // The name is escaped byte by byte, so characters such as & or = cannot add query fields.
  if (!name.empty()) target += "?name=" + QueryText(name);
  Answer answer;
  if (!connection->Request(target, &bytes, answer, error)) return unreachable(error);
  // Only 202 counts as taking the run; any other status is a refusal, including a redirect, which
  // neither client follows.
  if (answer.status != 202) {
    return fault("the score server at " + server + " refused the run: " + ServerError(answer));
  }
  std::string id;
  try {
    id = nlohmann::json::parse(answer.body).at("id").get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  // The id goes into every later URL and printed address, so only exactly 64 lowercase hex
  // characters are taken. A missing or non-string id stays empty and ends up here.
  if (id.size() != 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return fault("the score server at " + server + " gave no run number");
  }

  // Waits for the verdict, asking twice a second, until the deadline.
  nlohmann::json verdict;
  for (;;) {
    if (!connection->Request("/api/runs/" + id, nullptr, answer, error)) {
      // A failed poll after the deadline is not reported as unreachable. The loop ends, and the
      // run is reported as not checked yet, with its address.
      if (SubmitClock::now() >= deadline) break;
      return unreachable(error);
    }
    if (answer.status != 200) {
      return fault("the score server at " + server + " lost the run: " + ServerError(answer));
    }
    try {
      verdict = nlohmann::json::parse(answer.body);
    } catch (const nlohmann::json::exception&) {
      verdict = nullptr;
    }
    if (!verdict.is_object()) {
      return fault("the score server at " + server + " answered something else than a verdict");
    }
    // Any state but "queued" ends the polling, even one the printing below does not know; such a
    // state falls into the rejected branch.
    if (Text(verdict, "state") != "queued") break;
    // The loop stops rather than sleeping past the deadline, and the verdict then still reads
    // queued.
    if (SubmitClock::now() + std::chrono::milliseconds(500) >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // verdict is still null when the first poll failed after the deadline; that case also counts as
  // queued.
  std::string state = verdict.is_object() ? Text(verdict, "state") : "queued";
  if (state == "queued") {
    return fault("the score server at " + server + " has not checked the run yet; it is " + server + "/api/runs/" +
                 id);
  }
  if (state == "verified") {
    PrintLine(out, path + ": verified by " + server);
    int number = 0;
    auto games = verdict.find("games");
    if (games != verdict.end() && games->is_array()) {
      for (const auto& g : *games) {
        if (g.is_object()) PrintLine(out, "game " + std::to_string(++number) + ": " + GameLine(g));
      }
    }
    // number counts only the array's objects, so a verdict without usable games prints "no game
    // played".
    if (number == 0) PrintLine(out, "no game played");
    // A run cut off (a session still going, or stopped outright) counts up
    // to its last finished game.
    auto cut = verdict.find("cut_off");
    if (cut != verdict.end() && cut->is_string()) {
      PrintLine(out, "cut off after game " + std::to_string(number) + ": " + cut->get<std::string>() +
                         "; a game cut off counts for nothing");
    }
  } else if (state == "waiting") {
    PrintLine(out, path + ": waiting at " + server + " for a newer version of the server: " + Text(verdict, "reason"));
  } else {
    PrintLine(out, path + ": rejected by " + server + ": " + Text(verdict, "reason"));
  }
  PrintLine(out, "run: " + server + "/api/runs/" + id);
  if (state == "verified") PrintLine(out, "watch: " + server + "/play/?replay=/runs/" + id + ".zrec");
  return state == "verified" ? 0 : 1;
}

}  // namespace zorax
