// Sending a run to a score server and waiting for its verdict. HTTP is
// Debian's libcurl (which also honours the proxy settings), opened only when
// a run is sent: the game itself never loads a network library. Everything
// the server says is bounded (kMaxAnswerBytes an answer, kSubmitSeconds in
// all) and reaches the terminal with its control characters escaped.
#include "desktop/submit.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/runs.h"
#include "recordings/recording.h"

namespace zorax {

namespace {

constexpr std::size_t kMaxRunBytes = 2 * 1024 * 1024;

// libcurl's entry points this file uses, found in libcurl.so.4 at the time
// of --submit.
struct CurlLibrary {
  void* handle = nullptr;
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  char* (*easyEscape)(CURL*, const char*, int) = nullptr;
  void (*free)(void*) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;

  ~CurlLibrary() {
    if (handle != nullptr) ::dlclose(handle);
  }

  bool Open(std::string& error) {
    handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      error = std::string("sending runs needs libcurl (the Debian package libcurl4): ") +
              (why != nullptr ? why : "libcurl.so.4 not found");
      return false;
    }
    bool found = true;
    auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
      if (entry == nullptr) found = false;
    };
    find(globalInit, "curl_global_init");
    find(easyInit, "curl_easy_init");
    find(easySetopt, "curl_easy_setopt");
    find(easyPerform, "curl_easy_perform");
    find(easyGetinfo, "curl_easy_getinfo");
    find(easyCleanup, "curl_easy_cleanup");
    find(easyStrerror, "curl_easy_strerror");
    find(easyEscape, "curl_easy_escape");
    find(free, "curl_free");
    find(slistAppend, "curl_slist_append");
    find(slistFreeAll, "curl_slist_free_all");
    if (!found || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      error = "the libcurl found (libcurl.so.4) cannot be used";
      return false;
    }
    return true;
  }
};

// One answer of the server, at most kMaxAnswerBytes of head and body.
struct Answer {
  long status = 0;
  std::string body;
  std::size_t received = 0;
  bool tooLarge = false;
};

std::size_t Take(Answer& answer, const char* data, std::size_t size, bool keep) {
  answer.received += size;
  if (answer.received > kMaxAnswerBytes) {
    answer.tooLarge = true;
    return 0;  // libcurl stops the transfer
  }
  if (keep) answer.body.append(data, size);
  return size;
}

std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* answer) {
  return Take(*static_cast<Answer*>(answer), data, size * count, true);
}

std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* answer) {
  return Take(*static_cast<Answer*>(answer), data, size * count, false);
}

// Requests to one server, all of them within one deadline.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  Connection(CurlLibrary& curl, std::string server, Clock::time_point deadline)
      : curl_(curl), server_(std::move(server)), deadline_(deadline) {
    easy_ = curl_.easyInit();
  }
  ~Connection() {
    if (easy_ != nullptr) curl_.easyCleanup(easy_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return easy_ != nullptr; }

  // Sends the request; false with `error` set (one line) when no whole
  // answer came in time.
  bool Request(const std::string& target, const std::string* body, Answer& answer, std::string& error) {
    answer = Answer{};
    long leftMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count());
    if (leftMs <= 0) {
      error = "no answer within " + std::to_string(static_cast<int>(kSubmitSeconds)) + " s";
      return false;
    }
    std::string url = server_ + target;
    curl_slist* headers = curl_.slistAppend(nullptr, "Content-Type: application/octet-stream");
    headers = curl_.slistAppend(headers, "Expect:");
    CURL* e = easy_;
    curl_.easySetopt(e, CURLOPT_URL, url.c_str());
    curl_.easySetopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.easySetopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_.easySetopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_.easySetopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(leftMs, 10000L));
    curl_.easySetopt(e, CURLOPT_TIMEOUT_MS, leftMs);
    curl_.easySetopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_.easySetopt(e, CURLOPT_WRITEFUNCTION, &TakeBody);
    curl_.easySetopt(e, CURLOPT_WRITEDATA, &answer);
    curl_.easySetopt(e, CURLOPT_HEADERFUNCTION, &TakeHeader);
    curl_.easySetopt(e, CURLOPT_HEADERDATA, &answer);
    curl_.easySetopt(e, CURLOPT_USERAGENT, "zorax");
    if (body != nullptr) {
      curl_.easySetopt(e, CURLOPT_POST, 1L);
      curl_.easySetopt(e, CURLOPT_POSTFIELDS, body->data());
      curl_.easySetopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_.easySetopt(e, CURLOPT_HTTPHEADER, headers);
    } else {
      curl_.easySetopt(e, CURLOPT_HTTPGET, 1L);
      curl_.easySetopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }
    CURLcode code = curl_.easyPerform(e);
    curl_.slistFreeAll(headers);
    if (answer.tooLarge) {
      error = "its answer is larger than " + std::to_string(kMaxAnswerBytes / 1024) + " KB";
      return false;
    }
    if (code != CURLE_OK) {
      error = Describe(code);
      return false;
    }
    curl_.easyGetinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
    return true;
  }

  std::string Escape(const std::string& text) {
    char* escaped = curl_.easyEscape(easy_, text.data(), static_cast<int>(text.size()));
    if (escaped == nullptr) return std::string();
    std::string out = escaped;
    curl_.free(escaped);
    return out;
  }

 private:
  std::string Describe(CURLcode code) {
    switch (code) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "no connection (is the server running, is the address right?)";
      case CURLE_OPERATION_TIMEDOUT:
        return "no answer within " + std::to_string(static_cast<int>(kSubmitSeconds)) + " s";
      case CURLE_FILESIZE_EXCEEDED:
        return "its answer is larger than " + std::to_string(kMaxAnswerBytes / 1024) + " KB";
      case CURLE_SEND_ERROR:
        return "the connection broke while sending";
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        return "the connection broke while reading the answer";
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
        return "the secure connection failed";
      default:
        return curl_.easyStrerror(code);
    }
  }

  CurlLibrary& curl_;
  std::string server_;
  Clock::time_point deadline_;
  CURL* easy_ = nullptr;
};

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
  if (!(v > -1e9 && v < 1e9)) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

std::string GameLine(const nlohmann::json& g) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"standard", "Standard"}, {"target-practice", "Target Practice"}, {"distance-challenge", "Distance Challenge"}};
  std::string type = Text(g, "type");
  for (const auto& [slug, name] : kTypes)
    if (type == slug) type = name;
  std::string line = type + ", score " + Number(g, "score");
  if (g.contains("level")) line += ", level " + Number(g, "level");
  if (g.contains("distance")) line += ", distance " + Number(g, "distance");
  std::string end = Text(g, "end");
  line += ", " + end;
  auto name = g.find("name");
  if (end == "game over" && name != g.end() && name->is_string() && !name->get<std::string>().empty())
    line += " (" + name->get<std::string>() + ")";
  return line;
}

void PrintLine(std::FILE* out, const std::string& line) {
  std::string text = TerminalText(line);
  std::fprintf(out, "%s\n", text.c_str());
}

}  // namespace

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
    bool whole = length > 0 && i + length <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (whole) {
      char32_t code = c & (0x7f >> length);
      for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
      const char32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
      whole = code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }
    if (!whole) {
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
  if (!given.empty()) return given;
  const char* env = std::getenv("ZORAX_SERVER");
  if (env != nullptr && env[0] != '\0') return env;
  return kDefaultScoreServer;
}

int SubmitRun(const std::string& run, const std::string& serverGiven, const std::string& name, std::FILE* out,
              std::FILE* err, double waitSeconds) {
  const auto deadline = Connection::Clock::now() + std::chrono::duration_cast<Connection::Clock::duration>(
                                                       std::chrono::duration<double>(waitSeconds));
  auto fault = [&](const std::string& line) {
    PrintLine(err, "zorax: " + line);
    return 1;
  };
  // A file, "last" or a number from --runs.
  std::string path, error;
  if (!ResolveRun(run, path, error)) return fault(error);
  std::string bytes;
  if (!replay::ReadWholeFile(path, bytes, error)) return fault(path + ": " + error);
  if (bytes.size() > kMaxRunBytes) return fault(path + ": larger than the 2 MB a score server takes");
  std::string server = ScoreServer(serverGiven);
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) {
    return fault("the score server's address must start with http:// or https:// (" + server + ")");
  }
  CurlLibrary curl;
  if (!curl.Open(error)) return fault(error);
  Connection connection(curl, server, deadline);
  if (!connection.ok()) return fault("cannot use the score server's address " + server);
  auto unreachable = [&](const std::string& why) {
    return fault("cannot reach the score server at " + server + ": " + why);
  };

  std::string target = "/api/runs";
  if (!name.empty()) target += "?name=" + connection.Escape(name);
  Answer answer;
  if (!connection.Request(target, &bytes, answer, error)) return unreachable(error);
  if (answer.status != 202) {
    return fault("the score server at " + server + " refused the run: " + ServerError(answer));
  }
  std::string id;
  try {
    id = nlohmann::json::parse(answer.body).at("id").get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  if (id.size() != 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return fault("the score server at " + server + " gave no run number");
  }

  // Waits for the verdict, asking twice a second, until the deadline.
  nlohmann::json verdict;
  for (;;) {
    if (!connection.Request("/api/runs/" + id, nullptr, answer, error)) {
      if (Connection::Clock::now() >= deadline) break;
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
    if (Text(verdict, "state") != "queued") break;
    if (Connection::Clock::now() + std::chrono::milliseconds(500) >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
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
    if (number == 0) PrintLine(out, "no game played");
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
