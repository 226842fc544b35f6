// The score server's HTTP side and its verifying workers.
#include "server/server.h"
#include "server/check_sandbox.h"

#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <regex>
#include <thread>
#include <vector>

#include "desktop/replay_session.h"
#include "zorax_version.h"

namespace zorax::server {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxRecordingBytes = 2 * 1024 * 1024;
constexpr int kTableRows = 100;
const char* const kTypeNames[3] = {"Standard", "Target Practice", "Distance Challenge"};

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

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

std::string DateText(std::int64_t millis) {
  std::time_t t = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  if (millis <= 0 || gmtime_r(&t, &tm) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

std::string DistanceText(double distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", distance);
  return text;
}

// Which kind of rejection a reason is, for the metrics' labels.
std::string ReasonKind(const std::string& reason) {
  if (reason.find("recorded by zorax") != std::string::npos) return "another_version";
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

// A histogram in Prometheus' shape.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1) {}
  void Observe(double value) {
    std::lock_guard lock(mutex_);
    std::size_t i = 0;
    while (i < bounds_.size() && value > bounds_[i]) ++i;
    ++counts_[i];
    sum_ += value;
    ++count_;
  }
  std::string Text(const std::string& name, const std::string& help) {
    std::lock_guard lock(mutex_);
    std::string out = "# HELP " + name + " " + help + "\n# TYPE " + name + " histogram\n";
    unsigned long long running = 0;
    char line[160];
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
      running += counts_[i];
      std::snprintf(line, sizeof line, "%s_bucket{le=\"%g\"} %llu\n", name.c_str(), bounds_[i], running);
      out += line;
    }
    std::snprintf(line, sizeof line, "%s_bucket{le=\"+Inf\"} %llu\n%s_sum %.6f\n%s_count %llu\n", name.c_str(),
                  count_, name.c_str(), sum_, name.c_str(), count_);
    return out + line;
  }

 private:
  std::mutex mutex_;
  std::vector<double> bounds_;
  std::vector<unsigned long long> counts_;
  double sum_ = 0;
  unsigned long long count_ = 0;
};

// Submissions per address: a bucket of `burst` tokens refilled at `perMinute`.
class RateLimiter {
 public:
  RateLimiter(double perMinute, int burst) : perSecond_(perMinute / 60.0), burst_(burst) {}
  // 0 when allowed, else the seconds to wait.
  int Take(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (buckets_.size() > 100000) {
      // Forget the full buckets: they are as good as new.
      for (auto it = buckets_.begin(); it != buckets_.end();) {
        it = Level(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
      }
    }
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(burst_), now});
    double tokens = Level(it->second, now);
    if (tokens >= 1) {
      it->second.tokens = tokens - 1;
      it->second.at = now;
      return 0;
    }
    return perSecond_ > 0 ? static_cast<int>(std::ceil((1 - tokens) / perSecond_)) : 60;
  }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double Level(const Bucket& b, Clock::time_point now) const {
    return std::min<double>(burst_, b.tokens + perSecond_ * std::chrono::duration<double>(now - b.at).count());
  }
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
  double perSecond_;
  int burst_;
};

struct Metrics {
  Histogram verifySeconds{{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120}};
  Histogram requestSeconds{{0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5}};
  std::mutex mutex;
  std::map<std::string, unsigned long long> rejected;  // by reason kind
  unsigned long long verified = 0;
  std::map<int, unsigned long long> responses;  // by status
};

void Log(const std::string& line) {
  // One write per line, so lines of several threads never mix.
  std::string text = line + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

std::string GameJsonType(int type) { return kTypeSlugs[type < 0 || type > 2 ? 0 : type]; }

nlohmann::json RunJson(const RunInfo& run) {
  nlohmann::json j = {{"id", run.id}, {"state", run.state}};
  if (run.state == "rejected") j["reason"] = run.reason;
  if (run.state == "verified") {
    nlohmann::json games = nlohmann::json::array();
    for (const VerifiedGame& g : run.games) {
      nlohmann::json game = {{"type", GameJsonType(g.type)}, {"score", g.score}, {"end", g.end}};
      if (g.type == 0) game["level"] = g.level;
      if (g.type == 2) game["distance"] = std::round(g.distance * 100) / 100;
      std::string name = CleanName(g.typedName);
      game["name"] = name.empty() ? run.name : name;
      game["typed_name"] = CleanName(g.typedName);
      games.push_back(game);
    }
    j["games"] = games;
    j.update(VerifiedExtent(run.games.size(), run.reason));
    j["length_seconds"] = run.micros / 1e6;
    j["date"] = DateText(run.startedAt);
    j["watch"] = "/play/?replay=/runs/" + run.id + ".zrec";
  }
  j["removed"] = run.removed;
  if (run.removed) j["note"] = "removed from the tables by a moderator";
  return j;
}

nlohmann::json TableJson(int type, const std::vector<TableEntry>& rows) {
  nlohmann::json out = nlohmann::json::array();
  int rank = 0;
  for (const TableEntry& e : rows) {
    nlohmann::json row = {{"rank", ++rank},
                          {"name", e.name},
                          {"score", e.score},
                          {"date", DateText(e.startedAt)},
                          {"length_seconds", e.micros / 1e6},
                          {"run", e.runId},
                          {"game", e.game + 1},
                          {"watch", "/play/?replay=/runs/" + e.runId + ".zrec"}};
    if (type == 0) row["level"] = e.level;
    if (type == 2) row["distance"] = std::round(e.distance * 100) / 100;
    out.push_back(row);
  }
  return out;
}

const char* kPageStyle =
    "body{background:#000;color:#fff;font-family:monospace;margin:2em}"
    "h1,h2{color:#ff5}table{border-collapse:collapse;margin-bottom:2em}"
    "td,th{padding:.2em .8em;text-align:right}td.name{text-align:left}a{color:#5ff}";

std::string PageHtml(Store& store) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>ZORAX high scores</title>"
      "<link rel=\"stylesheet\" href=\"/page.css\"></head><body>\n<h1>ZORAX high scores</h1>\n"
      "<p>Every score here was replayed in full by the server: only what the game itself computed counts.</p>\n";
  for (int type = 0; type < 3; ++type) {
    html += "<h2>" + std::string(kTypeNames[type]) + "</h2>\n<table><tr><th>Rank</th><th>Name</th><th>Score</th>";
    if (type == 0) html += "<th>Level</th>";
    if (type == 2) html += "<th>Distance</th>";
    html += "<th>Date</th><th>Length</th><th></th></tr>\n";
    int rank = 0;
    for (const TableEntry& e : store.Table(type, kTableRows)) {
      html += "<tr><td>" + std::to_string(++rank) + "</td><td class=\"name\">" + EscapeHtml(e.name) + "</td><td>" +
              std::to_string(e.score) + "</td>";
      if (type == 0) html += "<td>" + std::to_string(e.level) + "</td>";
      if (type == 2) html += "<td>" + DistanceText(e.distance) + "</td>";
      html += "<td>" + EscapeHtml(DateText(e.startedAt)) + "</td><td>" + LengthText(e.micros) +
              "</td><td><a href=\"/play/?replay=/runs/" + e.runId + ".zrec\">Watch</a></td></tr>\n";
    }
    if (rank == 0) html += "<tr><td colspan=\"6\">No verified games yet.</td></tr>\n";
    html += "</table>\n";
  }
  return html + "</body></html>\n";
}

void SecurityHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
                 "frame-ancestors 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
}

void JsonReply(httplib::Response& res, int status, const nlohmann::json& j) {
  res.status = status;
  res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "application/json");
}

void ErrorReply(httplib::Response& res, int status, const std::string& message, int retryAfter = 0) {
  if (retryAfter > 0) res.set_header("Retry-After", std::to_string(retryAfter));
  JsonReply(res, status, {{"error", message}});
}

// The verifying workers: each claims a queued run, checks it in a child and
// keeps the verdict; when the server stops, a check still running after the
// grace time is ended and its run given back to the queue.
class Workers {
 public:
  Workers(const ServerOptions& options, Store& store, Metrics& metrics, std::atomic<bool>& stop)
      : options_(options), store_(store), metrics_(metrics), stop_(stop) {
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    prefix_ = std::string(host) + ":" + std::to_string(::getpid()) + ":";
    lease_ = options.leaseSeconds > 0 ? options.leaseSeconds : options.limits.ceilingSeconds + 30;
    for (int i = 0; i < options.workers; ++i) threads_.emplace_back([this, i] { Loop(prefix_ + std::to_string(i)); });
  }
  ~Workers() { Join(); }
  void Wake() { wake_.notify_all(); }
  void Join() {
    Wake();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void Loop(const std::string& worker) {
    while (!stop_) {
      std::optional<std::string> id;
      try {
        id = store_.Claim(worker, Now(), lease_);
      } catch (const StoreError& e) {
        Log(std::string("verify: cannot claim a run: ") + e.what());
      }
      if (!id) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_.load(); });
        continue;
      }
      Verify(*id, worker);
    }
  }

  void Verify(const std::string& id, const std::string& worker) {
    std::optional<std::string> recording;
    try {
      recording = store_.Recording(id);
    } catch (const StoreError& e) {
      Log("verify " + id + ": cannot read its recording: " + e.what());
    }
    Log("verify " + id + " started by " + worker);
    CheckOutcome outcome;
    if (!recording) {
      outcome.verdict.reason = "its recording is missing";
    } else {
      outcome = CheckInChild("/proc/self/exe", *recording, options_.limits, stop_, 3.0);
    }
    try {
      if (outcome.abandoned) {
        store_.Release(id, worker);
        Log("verify " + id + " released: " + outcome.verdict.reason);
        // A check that could not start is tried again, not at once.
        if (!stop_) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, std::chrono::seconds(5), [this] { return stop_.load(); });
        }
        return;
      }
      bool kept = store_.Finish(id, worker, outcome.verdict);
      metrics_.verifySeconds.Observe(outcome.seconds);
      {
        std::lock_guard lock(metrics_.mutex);
        if (outcome.verdict.verified) {
          ++metrics_.verified;
        } else {
          ++metrics_.rejected[ReasonKind(outcome.verdict.reason)];
        }
      }
      char line[128];
      std::snprintf(line, sizeof line, " %.3f s %ld kB", outcome.seconds, outcome.maxResidentKb);
      std::string what = outcome.verdict.verified
                             ? "verified, " + std::to_string(outcome.verdict.games.size()) + " game(s)"
                             : "rejected: " + outcome.verdict.reason;
      Log("verify " + id + " " + what + line + (kept ? "" : " (taken over by another worker; not kept)"));
    } catch (const StoreError& e) {
      Log("verify " + id + ": cannot keep the verdict: " + e.what());
    }
  }

  const ServerOptions& options_;
  Store& store_;
  Metrics& metrics_;
  std::atomic<bool>& stop_;
  std::string prefix_;
  int lease_ = 60;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
};

std::string ClientAddress(const httplib::Request& req, bool trustProxy) {
  if (trustProxy && req.has_header("X-Forwarded-For")) {
    std::string chain = req.get_header_value("X-Forwarded-For");
    std::size_t comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    std::size_t first = last.find_first_not_of(' ');
    if (first != std::string::npos) {
      // An address, nothing else: it goes into the log.
      std::string address = last.substr(first, 64);
      if (address.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos) return address;
    }
  }
  return req.remote_addr;
}

}  // namespace

std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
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

int RunServer(const ServerOptions& options, Store& store, std::atomic<bool>& stop) {
  Metrics metrics;
  RateLimiter limiter(options.submitsPerMinute, options.submitBurst);
  httplib::Server http;
  const int threads = options.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  http.set_payload_max_length(kMaxRecordingBytes);
  http.set_read_timeout(options.readTimeoutSeconds, 0);
  http.set_write_timeout(options.readTimeoutSeconds, 0);
  http.set_keep_alive_timeout(5);

  // (check_sandbox.h) What the checks' sandbox lacks here, if anything.
  if (std::string note = SandboxNote(); !note.empty()) Log("note: " + note);

  Workers workers(options, store, metrics, stop);

  // Start times of the requests being answered, for the latency and the log.
  thread_local Clock::time_point requestStart;
  http.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
    requestStart = Clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    double seconds = requestStart.time_since_epoch().count() == 0
                         ? 0
                         : std::chrono::duration<double>(Clock::now() - requestStart).count();
    requestStart = {};
    metrics.requestSeconds.Observe(seconds);
    {
      std::lock_guard lock(metrics.mutex);
      ++metrics.responses[res.status];
    }
    char line[96];
    std::snprintf(line, sizeof line, " %d %zu %.1f ms", res.status, res.body.size(), seconds * 1000);
    std::string path = req.path.substr(0, 200);
    for (char& c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    Log(ClientAddress(req, options.trustProxy) + " " + req.method + " " + path + line);
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "?";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Log("error: " + what);
    ErrorReply(res, 500, "the server could not answer");
  });

  http.Post("/api/runs", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // The body is read in any case (within the cap), so the connection
    // stays in step for the next request.
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxRecordingBytes)
      return ErrorReply(res, 413, "a recording is at most 2 MB");
    std::string body;
    bool tooLarge = false;
    bool read = reader([&](const char* data, std::size_t length) {
      if (body.size() + length > kMaxRecordingBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge) return ErrorReply(res, 413, "a recording is at most 2 MB");
    if (!read) return ErrorReply(res, 400, "the request's body could not be read");
    if (int wait = limiter.Take(ClientAddress(req, options.trustProxy)); wait > 0)
      return ErrorReply(res, 429, "too many submissions from this address; try again later", wait);
    if (body.empty()) return ErrorReply(res, 400, "the request's body is the recording (a .zrec file)");
    std::string id = Sha256Hex(body);
    if (auto known = store.Run(id)) return JsonReply(res, 202, {{"id", id}, {"state", known->state}});
    if (store.QueueLength() >= options.queueMax)
      return ErrorReply(res, 503, "too many runs are waiting for their check; try again later", 30);
    std::string name = CleanName(req.get_param_value("name"));
    store.Submit(id, body, name, Now());
    workers.Wake();
    JsonReply(res, 202, {{"id", id}, {"state", "queued"}});
  });

  http.Get(R"(/api/runs/([0-9a-f]{64}))", [&](const httplib::Request& req, httplib::Response& res) {
    auto run = store.Run(req.matches[1]);
    if (!run) return ErrorReply(res, 404, "no such run");
    JsonReply(res, 200, RunJson(*run));
  });

  http.Get(R"(/api/tables/([a-z-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    for (int type = 0; type < 3; ++type) {
      if (req.matches[1] == kTypeSlugs[type]) return JsonReply(res, 200, TableJson(type, store.Table(type, kTableRows)));
    }
    ErrorReply(res, 404, "the tables are standard, target-practice and distance-challenge");
  });

  http.Get(R"(/runs/([0-9a-f]{64})\.zrec)", [&](const httplib::Request& req, httplib::Response& res) {
    auto bytes = store.Recording(req.matches[1]);
    if (!bytes) return ErrorReply(res, 404, "no such run");
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(std::move(*bytes), "application/octet-stream");
  });

  http.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    SecurityHeaders(res);
    res.set_content(PageHtml(store), "text/html; charset=utf-8");
  });
  http.Get("/page.css", [&](const httplib::Request&, httplib::Response& res) {
    SecurityHeaders(res);
    res.set_content(kPageStyle, "text/css");
  });

  http.Get("/healthz", [&](const httplib::Request&, httplib::Response& res) {
    try {
      store.QueueLength();
      res.set_content("ok\n", "text/plain");
    } catch (const StoreError& e) {
      res.status = 503;
      res.set_content(std::string("storage: ") + e.what() + "\n", "text/plain");
    }
  });

  http.Get("/metrics", [&](const httplib::Request&, httplib::Response& res) {
    std::string out;
    out += "# HELP zorax_queue_length Runs waiting for their check.\n# TYPE zorax_queue_length gauge\n";
    out += "zorax_queue_length " + std::to_string(store.QueueLength()) + "\n";
    out += "# HELP zorax_runs Runs kept, by state.\n# TYPE zorax_runs gauge\n";
    for (const auto& [state, count] : store.Counts())
      out += "zorax_runs{state=\"" + state + "\"} " + std::to_string(count) + "\n";
    {
      std::lock_guard lock(metrics.mutex);
      out += "# HELP zorax_runs_verified_total Runs this process verified.\n# TYPE zorax_runs_verified_total counter\n";
      out += "zorax_runs_verified_total " + std::to_string(metrics.verified) + "\n";
      out += "# HELP zorax_runs_rejected_total Runs this process rejected, by reason.\n"
             "# TYPE zorax_runs_rejected_total counter\n";
      for (const char* kind : {"another_version", "crash", "cut_off", "limit", "not_a_run", "out_of_step"}) {
        out += std::string("zorax_runs_rejected_total{reason=\"") + kind + "\"} " +
               std::to_string(metrics.rejected[kind]) + "\n";
      }
      out += "# HELP zorax_http_responses_total Responses, by status.\n# TYPE zorax_http_responses_total counter\n";
      for (const auto& [status, count] : metrics.responses)
        out += "zorax_http_responses_total{code=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    out += metrics.verifySeconds.Text("zorax_verification_seconds", "Time of one check, start to verdict.");
    out += metrics.requestSeconds.Text("zorax_request_seconds", "Time to answer one request.");
    res.set_content(out, "text/plain; version=0.0.4");
  });

  if (!options.site.empty()) {
    if (!http.set_mount_point("/play", options.site)) {
      Log("cannot serve " + options.site + ": not a folder");
      stop = true;
      workers.Join();
      return 1;
    }
  }

  int port = options.port;
  if (port == 0) {
    port = http.bind_to_any_port(options.host);
  } else if (!http.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    Log("cannot listen on " + options.host + ":" + std::to_string(options.port));
    stop = true;
    workers.Join();
    return 1;
  }
  Log("zorax-server " + std::string(ZORAX_VERSION) + " listening on " + options.host + ":" + std::to_string(port));

  std::thread watcher([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    http.stop();
  });
  http.listen_after_bind();
  stop = true;
  watcher.join();
  workers.Join();
  Log("zorax-server stopped");
  return 0;
}

}  // namespace zorax::server
