// What the server's routes and workers share: the limits and the browsers'
// policies, the counters of /metrics, the log, and the answers (JSON, the
// tables' page, ready responses built once). For src/server alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/http.h"
#include "server/store.h"

namespace zorax::server::detail {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRecordingBytes = 2 * 1024 * 1024;

constexpr int kTableRows = 100;

const char* const kTypeNames[3] = {"Standard", "Target Practice", "Distance Challenge"};

// What each kind of answer may do in a browser. The page and the API run no
// script at all; the browser build runs its own scripts and WebAssembly and
// reaches this server, and another address over HTTPS only for a run the
// player chose to watch from there (it asks first).
const char* const kStrictPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

const char* const kDataPolicy = "default-src 'none'; frame-ancestors 'none'; sandbox";

const char* const kSitePolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self' https:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

inline std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string Sha256Hex(const std::string& bytes);

std::string DateText(std::int64_t millis);

std::string DistanceText(double distance);

// Which kind of rejection a reason is, for the metrics' labels.
std::string ReasonKind(const std::string& reason);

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

// Submissions per address (RateKey): a bucket of `burst` tokens refilled at
// `perMinute`.
class RateLimiter {
 public:
  RateLimiter(double perMinute, int burst) : perSecond_(perMinute / 60.0), burst_(burst) {}
  // 0 when allowed, else the seconds to wait.
  int Take(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (buckets_.size() > 100000) {
      // Forget the full buckets: they are as good as new.
      for (auto it = buckets_.begin(); it != buckets_.end();) {
        it = Level(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
      }
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(burst_), now});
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

void Log(const std::string& line);

std::string GameJsonType(int type);

std::string WatchLink(const std::string& runId);

nlohmann::json RunJson(const RunInfo& run);

std::string JsonText(const nlohmann::json& j);

nlohmann::json TableJson(int type, const std::vector<TableEntry>& rows);

std::string PageHtml(const std::vector<TableEntry> (&tables)[3], bool withSite);

std::string Gzip(const std::string& text);

// The page is read at any width from 320 pixels up without scrolling
// sideways: on a narrow screen the length goes, the type is smaller, a long
// name may break and the date takes two lines (day, then time).
inline const char* kPageStyle =
    "body{background:#000;color:#fff;font-family:monospace;margin:2em;max-width:60em}"
    "h1,h2{color:#ff5}table{border-collapse:collapse;margin-bottom:2em}"
    "td,th{padding:.2em .8em;text-align:right;vertical-align:top}.name{text-align:left;word-break:break-all}"
    "td.date span{white-space:nowrap}a{color:#5ff}"
    "@media (max-width:40em){body{margin:.5em;font-size:13px}td,th{padding:.15em .3em}.length{display:none}}"
    "@media (max-width:22em){body{font-size:11px}h1{font-size:1.5em}}";

// A response built once and sent to every reader from memory, plain or
// gzip, with its ETag.
struct Ready {
  std::shared_ptr<const std::string> body, gzip;
  std::string etag, type, policy;
};

Ready MakeReady(std::string body, std::string type, std::string policy);

bool AcceptsGzip(const HttpRequest& req);

HttpResponse Serve(const Ready& r, const HttpRequest& req);

HttpResponse Json(int status, const nlohmann::json& j, const char* cache = "no-store");

HttpResponse Error(int status, const std::string& message, int retryAfter = 0);

HttpResponse Text(int status, std::string text, const std::string& type = "text/plain; charset=utf-8");

}  // namespace zorax::server::detail
