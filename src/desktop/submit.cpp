// Sending a run to a score server and waiting for its verdict.
#include "desktop/submit.h"

#include "desktop/runs.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/replay/recording.h"

namespace zorax {

namespace {

constexpr std::size_t kMaxRunBytes = 2 * 1024 * 1024;

// The recording --submit names. Once the game keeps its runs, ResolveRun
// (desktop/runs.h) turns "last" and a number into a path here; until then
// the argument is a recording's path.

std::string NetworkError(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
      return "no connection (is the server running, is the address right?)";
    case httplib::Error::ConnectionTimeout:
      return "no answer to the connection in time";
    case httplib::Error::Read:
      return "the connection broke while reading the answer";
    case httplib::Error::Write:
      return "the connection broke while sending";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
      return "the secure connection failed";
    default:
      return httplib::to_string(error);
  }
}

std::string ServerError(const httplib::Result& result) {
  try {
    return nlohmann::json::parse(result->body).at("error").get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return "status " + std::to_string(result->status);
  }
}

std::string GameLine(const nlohmann::json& g) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"standard", "Standard"}, {"target-practice", "Target Practice"}, {"distance-challenge", "Distance Challenge"}};
  std::string type = g.value("type", "");
  for (const auto& [slug, name] : kTypes)
    if (type == slug) type = name;
  std::string line = type + ", score " + std::to_string(g.value("score", 0));
  if (g.contains("level")) line += ", level " + std::to_string(g.value("level", 0));
  if (g.contains("distance")) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", g.value("distance", 0.0));
    line += std::string(", distance ") + text;
  }
  line += ", " + g.value("end", std::string("?"));
  std::string name = g.value("name", std::string());
  if (g.value("end", std::string()) == "game over" && !name.empty()) line += " (" + name + ")";
  return line;
}

}  // namespace

std::string ScoreServer(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv("ZORAX_SERVER");
  if (env != nullptr && env[0] != '\0') return env;
  return kDefaultScoreServer;
}

int SubmitRun(const std::string& run, const std::string& serverGiven, const std::string& name, std::FILE* out,
              std::FILE* err, double waitSeconds) {
  // A file, "last" or a number from --runs.
  std::string path, error;
  if (!ResolveRun(run, path, error)) {
    std::fprintf(err, "zorax: %s\n", error.c_str());
    return 1;
  }
  std::string bytes;
  if (!replay::ReadWholeFile(path, bytes, error)) {
    std::fprintf(err, "zorax: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (bytes.size() > kMaxRunBytes) {
    std::fprintf(err, "zorax: %s: larger than the 2 MB a score server takes\n", path.c_str());
    return 1;
  }
  std::string server = ScoreServer(serverGiven);
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0) {
    std::fprintf(err, "zorax: the score server's address must start with http:// or https:// (%s)\n",
                 server.c_str());
    return 1;
  }
  httplib::Client client(server);
  if (!client.is_valid()) {
    std::fprintf(err, "zorax: cannot use the score server's address %s\n", server.c_str());
    return 1;
  }
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(30, 0);
  client.set_write_timeout(30, 0);
  auto unreachable = [&](const httplib::Result& result) {
    std::fprintf(err, "zorax: cannot reach the score server at %s: %s\n", server.c_str(),
                 NetworkError(result.error()).c_str());
    return 1;
  };

  std::string target = "/api/runs";
  if (!name.empty()) target += "?name=" + httplib::detail::encode_query_param(name);
  httplib::Result sent = client.Post(target, bytes, "application/octet-stream");
  if (!sent) return unreachable(sent);
  if (sent->status != 202) {
    std::fprintf(err, "zorax: the score server at %s refused the run: %s\n", server.c_str(),
                 ServerError(sent).c_str());
    return 1;
  }
  std::string id;
  try {
    id = nlohmann::json::parse(sent->body).at("id").get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  if (id.size() != 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    std::fprintf(err, "zorax: the score server at %s gave no run number\n", server.c_str());
    return 1;
  }

  // Waits for the verdict, asking twice a second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  nlohmann::json verdict;
  for (;;) {
    httplib::Result asked = client.Get("/api/runs/" + id);
    if (!asked) return unreachable(asked);
    if (asked->status != 200) {
      std::fprintf(err, "zorax: the score server at %s lost the run: %s\n", server.c_str(), ServerError(asked).c_str());
      return 1;
    }
    try {
      verdict = nlohmann::json::parse(asked->body);
    } catch (const nlohmann::json::exception&) {
      std::fprintf(err, "zorax: the score server at %s answered something else than a verdict\n", server.c_str());
      return 1;
    }
    if (verdict.value("state", std::string()) != "queued") break;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(err, "zorax: the score server at %s has not checked the run yet; it is %s/api/runs/%s\n",
                   server.c_str(), server.c_str(), id.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  std::string state = verdict.value("state", std::string());
  if (state == "verified") {
    std::fprintf(out, "%s: verified by %s\n", path.c_str(), server.c_str());
    int number = 0;
    if (verdict.contains("games") && verdict["games"].is_array()) {
      for (const auto& g : verdict["games"]) std::fprintf(out, "game %d: %s\n", ++number, GameLine(g).c_str());
    }
    if (number == 0) std::fprintf(out, "no game played\n");
  } else {
    std::fprintf(out, "%s: rejected by %s: %s\n", path.c_str(), server.c_str(),
                 verdict.value("reason", std::string("?")).c_str());
  }
  std::fprintf(out, "run: %s/api/runs/%s\n", server.c_str(), id.c_str());
  if (state == "verified") std::fprintf(out, "watch: %s/play/?replay=/runs/%s.zrec\n", server.c_str(), id.c_str());
  return state == "verified" ? 0 : 1;
}

}  // namespace zorax
