// The score server's routes, its ready responses and its verifying workers.
#include "server/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "server/answers.h"
#include "server/check_sandbox.h"
#include "server/http.h"
#include "server/http_rules.h"
#include "zorax_version.h"

namespace zorax::server {

namespace {

using namespace detail;

// The tables and the page as ready responses, built again whenever the
// storage says a verdict or a removal may have changed them (this process's
// or another's on the same database).
class ReadyTables {
 public:
  // withSite_ is handed to PageHtml when the page is built.
  ReadyTables(Store& store, bool withSite) : store_(store), withSite_(withSite) {}
  struct Set {
    // One ready response per table type (the 0..2 indexes Routes uses with kTypeSlugs), plus the
    // HTML page.
    Ready tables[3];
    Ready page;
  };
  // Copies the pointer under the lock. A caller keeps its set alive even if Rebuild swaps in a new
  // one meanwhile. The pointer is null until the first Rebuild succeeds, which FromTables answers
  // with 503.
  std::shared_ptr<const Set> Get() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  void Rebuild() {
    // All three tables are read and every response built before the lock is taken. Readers never
    // see half a set, and Get never waits on the storage. On a StoreError the previous set keeps
    // being served.
    try {
      std::vector<TableEntry> rows[3];
      for (int type = 0; type < 3; ++type) rows[type] = store_.Table(type, kTableRows);
      auto set = std::make_shared<Set>();
      for (int type = 0; type < 3; ++type)
        set->tables[type] = MakeReady(JsonText(TableJson(type, rows[type])), "application/json", kDataPolicy);
      set->page = MakeReady(PageHtml(rows, withSite_), "text/html; charset=utf-8", kStrictPolicy);
      std::lock_guard lock(mutex_);
      set_ = std::move(set);
    } catch (const StoreError& e) {
      Log(std::string("tables: cannot read them: ") + e.what());
    }
  }

 private:
  Store& store_;
  bool withSite_;
  std::mutex mutex_;
  std::shared_ptr<const Set> set_;
};

// The verifying workers: each claims a queued run, checks it in a child and
// keeps the verdict; when the server stops, a check still running after the
// grace time is ended and its run given back to the queue.
class Workers {
 public:
  Workers(const ServerOptions& options, Store& store, Metrics& metrics, std::atomic<bool>& stop)
      : options_(options), store_(store), metrics_(metrics), stop_(stop) {
    // The host name and pid make the prefix "host:pid:", and each worker adds its index. This
    // names it across every process sharing the database, for Claim, Release and Finish.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    prefix_ = std::string(host) + ":" + std::to_string(::getpid()) + ":";
    // With no --lease the lease is the ceiling plus 30 s. For example, a 300 s ceiling gives 330
    // s, longer than any check may run.
    lease_ = options.leaseSeconds > 0 ? options.leaseSeconds : options.limits.ceilingSeconds + 30;
    // Threads start in the constructor, so checking begins before the HTTP side listens; with
    // workers 0 none start.
    for (int i = 0; i < options.workers; ++i) threads_.emplace_back([this, i] { Loop(prefix_ + std::to_string(i)); });
  }
  ~Workers() { Join(); }
  void Wake() { wake_.notify_all(); }
  // Wakes any waits, then joins. Join runs again from the destructor, where the already-joined
  // threads are no longer joinable and are skipped.
  void Join() {
    Wake();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void Loop(const std::string& worker) {
    int failedStarts = 0;  // checks in a row that could not start
    while (!stop_) {
      std::optional<std::string> id;
      try {
        // A storage failure is logged and handled like an empty queue: the worker waits and tries
        // again.
        id = store_.Claim(worker, Now(), lease_);
      } catch (const StoreError& e) {
        Log(std::string("verify: cannot claim a run: ") + e.what());
      }
      if (!id) {
        std::unique_lock lock(mutex_);
        // The wait ends after 500 ms, or once stop_ is set.
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_.load(); });
        continue;
      }
      Verify(*id, worker, failedStarts);
    }
  }

  void Verify(const std::string& id, const std::string& worker, int& failedStarts) {
    std::optional<std::string> recording;
    try {
      recording = store_.Recording(id);
    } catch (const StoreError& e) {
      Log("verify " + id + ": cannot read its recording: " + e.what());
    }
    Log("verify " + id + " started by " + worker);
    CheckOutcome outcome;
    // With no recording there is no check; the run's verdict carries this reason.
    if (!recording) {
      outcome.verdict.reason = "its recording is missing";
    } else {
      // Runs the same program (/proc/self/exe), whose --check mode checks one recording, under
      // options_.limits. stop_ is handed along so a stopping server can end it.
      outcome = CheckInChild("/proc/self/exe", *recording, options_.limits, stop_, 3.0);
    }
    try {
      // The check did not finish. The run goes back to the queue under this worker's name, and
      // while stopping nothing more is done.
      if (outcome.abandoned) {
        store_.Release(id, worker);
        if (stop_) {
          Log("verify " + id + " released: " + outcome.verdict.reason);
          return;
        }
        // A check that could not start is tried again, not at once: a
        // machine that cannot start checks is waited on ever longer (5 s,
        // doubling up to 5 minutes).
        failedStarts = std::min(failedStarts + 1, 7);
        // failedStarts 1 to 6 gives 5, 10, 20, 40, 80 and 160 s. At 7, 5<<6 is 320, which is cut
        // to 300. The cap at 7 keeps the shift small however many starts fail.
        const int wait = std::min(5 << (failedStarts - 1), 300);
        Log("verify " + id + " released: " + outcome.verdict.reason + "; this worker waits " + std::to_string(wait) +
            " s");
        {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, std::chrono::seconds(wait), [this] { return stop_.load(); });
        }
        return;
      }
      // A check that ran resets the back-off.
      failedStarts = 0;
      // Finish returns false when the run's lease has passed to another worker. The verdict is
      // then not kept, and the log says so.
      bool kept = store_.Finish(id, worker, outcome.verdict);
      metrics_.verifySeconds.Observe(outcome.seconds);
      {
        std::lock_guard lock(metrics_.mutex);
        // Runs made by a newer build (newer) count as neither verified nor rejected.
        if (outcome.verdict.verified) {
          ++metrics_.verified;
        } else if (!outcome.verdict.newer) {
          ++metrics_.rejected[ReasonKind(outcome.verdict.reason)];
        }
      }
      char line[128];
      std::snprintf(line, sizeof line, " %.3f s %ld kB", outcome.seconds, outcome.maxResidentKb);
      std::string what = outcome.verdict.verified
                             ? "verified, " + std::to_string(outcome.verdict.games.size()) + " game(s)"
                             : (outcome.verdict.newer ? "waiting: " : "rejected: ") + outcome.verdict.reason;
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

// Everything a request may ask for, over one store.
class Routes {
 public:
  Routes(const ServerOptions& options, Store& store, Metrics& metrics, Workers& workers, ReadyTables& tables,
         boost::asio::thread_pool& pool)
      : options_(options),
        store_(store),
        metrics_(metrics),
        workers_(workers),
        tables_(tables),
        pool_(pool),
        limiter_(options.submitsPerMinute, options.submitBurst),
        style_(MakeReady(kPageStyle, "text/css; charset=utf-8", kStrictPolicy)) {}

  // Only POST /api/runs may carry a body, up to kMaxRecordingBytes. Every other request gets 0, so
  // the HTTP side refuses any body it brings.
  long long BodyLimit(const HttpRequest& head) const {
    return head.method == "POST" && head.path == "/api/runs" ? static_cast<long long>(kMaxRecordingBytes) : 0;
  }

  void Handle(HttpRequest& req, const std::function<void(HttpResponse)>& respond) {
    const std::string& path = req.path;
    // HEAD is routed like GET here.
    bool read = req.method == "GET" || req.method == "HEAD";
    if (path == "/api/runs") {
      if (req.method != "POST") return respond(NotAllowed("POST"));
      // The storage's work is done off the event loops. The body moves
      // there; the request's line stays for the log.
      std::string bytes = std::move(req.body);
      auto body = std::make_shared<HttpRequest>(req);
      body->body = std::move(bytes);
      // respond is captured by copy and called once, on a pool thread. Guarded turns any exception
      // from Submit into a 500.
      boost::asio::post(pool_, [this, body, respond] { respond(Guarded([&] { return Submit(*body); })); });
      return;
    }
    if (!read) return respond(NotAllowed("GET, HEAD"));
    if (path == "/") return respond(FromTables(req, -1));
    if (path == "/page.css") return respond(Serve(style_, req));
    if (path.rfind("/api/tables/", 0) == 0) {
      // The rest of the path must equal a slug exactly, so "/api/tables/" plus a slug plus
      // anything more is a 404.
      for (int type = 0; type < 3; ++type)
        if (path.compare(12, std::string::npos, kTypeSlugs[type]) == 0) return respond(FromTables(req, type));
      return respond(Error(404, "the tables are standard, target-practice and distance-challenge"));
    }
    if (path.rfind("/api/runs/", 0) == 0 && IsRunId(path.substr(10))) {
      std::string id = path.substr(10);
      boost::asio::post(pool_, [this, id, respond] { respond(Guarded([&] { return RunState(id); })); });
      return;
    }
    // 75 = "/runs/" (6) + a 64-character id + ".zrec" (5); the suffix starts at 70.
    if (path.rfind("/runs/", 0) == 0 && path.size() == 6 + 64 + 5 && path.compare(70, 5, ".zrec") == 0 &&
        IsRunId(path.substr(6, 64))) {
      std::string id = path.substr(6, 64);
      boost::asio::post(pool_, [this, id, respond] { respond(Guarded([&] { return RunRecording(id); })); });
      return;
    }
    if (path == "/healthz") {
      // Health catches StoreError itself, so it is not wrapped in Guarded.
      boost::asio::post(pool_, [this, respond] { respond(Health()); });
      return;
    }
    if (path == "/metrics") {
      boost::asio::post(pool_, [this, respond] { respond(Guarded([&] { return MetricsText(); })); });
      return;
    }
    // Without --site, "/play" and everything under it fall through to the 404.
    if (!options_.site.empty() && path == "/play") {
      HttpResponse res = Error(301, "the browser version is at /play/");
      res.headers.emplace_back("Location", "/play/");
      return respond(res);
    }
    if (!options_.site.empty() && path.rfind("/play/", 0) == 0) return respond(SiteResponse(req));
    respond(Error(404, "nothing here"));
  }

  // The HTTP side calls this after each answer, its own refusals included. A refused request may
  // have no method or path, which are logged as "-".
  void Done(const HttpRequest& req, int status, std::size_t bytes, double seconds) {
    metrics_.requestSeconds.Observe(seconds);
    {
      std::lock_guard lock(metrics_.mutex);
      ++metrics_.responses[status];
    }
    char line[96];
    std::snprintf(line, sizeof line, " %d %zu %.1f ms", status, bytes, seconds * 1000);
    // The method is cut to 16 bytes; the path goes through LogSafe with 200 bytes.
    Log(req.client + " " + (req.method.empty() ? "-" : req.method.substr(0, 16)) + " " +
        LogSafe(req.path.empty() ? "-" : req.path, 200) + line);
  }

 private:
  template <typename F>
  HttpResponse Guarded(F answer) {
    // Logs what went wrong and answers a generic 500, so the exception's text stays in the log.
    try {
      return answer();
    } catch (const std::exception& e) {
      Log(std::string("error: ") + e.what());
      return Error(500, "the server could not answer");
    }
  }

  static HttpResponse NotAllowed(const char* allow) {
    // The Allow header names the methods the path takes.
    HttpResponse res = Error(405, std::string("this address takes ") + allow);
    res.headers.emplace_back("Allow", allow);
    return res;
  }

  HttpResponse FromTables(const HttpRequest& req, int type) {
    auto set = tables_.Get();
    if (!set) return Error(503, "the tables cannot be read now", 5);
    // A type of -1 asks for the HTML page, and 0..2 for a table's JSON.
    return Serve(type < 0 ? set->page : set->tables[type], req);
  }

  HttpResponse Submit(const HttpRequest& req) {
    // The checks run in this order: an empty body first, then the address's rate, then a known
    // run, then the queue limits.
    if (req.body.empty()) return Error(400, "the request's body is the recording (a .zrec file)");
    // The key is RateKey's, so every address in one IPv6 /64 shares a rate and a queued count.
    std::string key = RateKey(req.client);
    // Take returns the seconds to wait, 0 when a submission is allowed. A positive wait answers
    // 429 with that wait.
    if (int wait = limiter_.Take(key); wait > 0)
      return Error(429, "too many submissions from this address; try again later", wait);
    // The id is the SHA-256 of the bytes. The same recording sent twice has one id and is answered
    // with its current state, without being queued again.
    std::string id = Sha256Hex(req.body);
    if (auto known = store_.Run(id)) return Json(202, {{"id", id}, {"state", known->state}});
    // The whole queue is checked before this key's share: a full queue gives 503, too many from
    // one key gives 429.
    if (store_.QueueLength() >= options_.queueMax)
      return Error(503, "too many runs are waiting for their check; try again later", 30);
    if (store_.QueuedBy(key) >= options_.queuedPerAddress)
      return Error(429, "this address has " + std::to_string(options_.queuedPerAddress) +
                            " runs waiting for their check; send more once they have their verdicts",
                   30);
    // The "name" query parameter passes through CleanName. The key is stored with the run, so
    // QueuedBy can count it.
    store_.Submit(id, req.body, CleanName(req.Param("name")), Now(), key);
    workers_.Wake();
    return Json(202, {{"id", id}, {"state", kQueued}});
  }

  HttpResponse RunState(const std::string& id) {
    auto run = store_.Run(id);
    if (!run) return Error(404, "no such run");
    return Json(200, RunJson(*run));
  }

  // Only what this server verified is served, and only while it stands on
  // the tables: no file hosting for strangers.
  HttpResponse RunRecording(const std::string& id) {
    auto run = store_.Run(id);
    // Unknown, unverified and removed runs all get the same 404, so the answer tells nothing about
    // runs that are not on the tables.
    if (!run || run->state != kVerified || run->removed) return Error(404, "no verified run " + id);
    auto bytes = store_.Recording(id);
    if (!bytes) return Error(404, "no verified run " + id);
    HttpResponse res;
    res.contentType = "application/octet-stream";
    res.body = std::make_shared<const std::string>(std::move(*bytes));
    // The download is named after the id and may be cached for a day.
    res.headers = {{"Content-Security-Policy", kDataPolicy},
                   {"Cache-Control", "public, max-age=86400"},
                   {"Content-Disposition", "attachment; filename=\"" + id + ".zrec\""}};
    return res;
  }

  HttpResponse Health() {
    try {
      // The queue's length serves as a probe: any StoreError makes the answer 503 with its text.
      store_.QueueLength();
      return Text(200, "ok\n");
    } catch (const StoreError& e) {
      return Text(503, std::string("storage: ") + e.what() + "\n");
    }
  }

  HttpResponse MetricsText() {
    // Prometheus text format. The store is queried outside metrics_.mutex; the process's own
    // counters are read under it, so they come from one moment.
    std::string out;
    out += "# HELP zorax_queue_length Runs waiting for their check.\n# TYPE zorax_queue_length gauge\n";
    out += "zorax_queue_length " + std::to_string(store_.QueueLength()) + "\n";
    out += "# HELP zorax_runs Runs kept, by state.\n# TYPE zorax_runs gauge\n";
    for (const auto& [state, count] : store_.Counts())
      out += "zorax_runs{state=\"" + state + "\"} " + std::to_string(count) + "\n";
    {
      std::lock_guard lock(metrics_.mutex);
      out += "# HELP zorax_runs_verified_total Runs this process verified.\n# TYPE zorax_runs_verified_total counter\n";
      out += "zorax_runs_verified_total " + std::to_string(metrics_.verified) + "\n";
      out += "# HELP zorax_runs_rejected_total Runs this process rejected, by reason.\n"
             "# TYPE zorax_runs_rejected_total counter\n";
      // The rejection reasons are written from this fixed list of five kinds.
      for (const char* kind : {"crash", "cut_off", "limit", "not_a_run", "out_of_step"}) {
        out += std::string("zorax_runs_rejected_total{reason=\"") + kind + "\"} " +
               std::to_string(metrics_.rejected[kind]) + "\n";
      }
      out += "# HELP zorax_http_responses_total Responses, by status.\n# TYPE zorax_http_responses_total counter\n";
      for (const auto& [status, count] : metrics_.responses)
        out += "zorax_http_responses_total{code=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
    out += metrics_.verifySeconds.Text("zorax_verification_seconds", "Time of one check, start to verdict.");
    out += metrics_.requestSeconds.Text("zorax_request_seconds", "Time to answer one request.");
    // 0.0.4 is the version of the Prometheus text format.
    return Text(200, out, "text/plain; version=0.0.4");
  }

  // A file of the browser build: plain names only, regular files only.
  HttpResponse SiteResponse(const HttpRequest& req) {
    // substr(6) strips "/play/"; SiteFile rules on the rest.
    auto file = SiteFile(req.path.substr(6));
    if (!file) return Error(400, "not a file name of the browser version");
    std::string full = options_.site + "/" + *file;
    // O_NOFOLLOW makes a symbolic link as the last step fail to open, which answers 404. fstat
    // checks the file that was opened, not the path again.
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0) ::close(fd);
    if (!regular) return Error(404, "no such file");
    HttpResponse res;
    // A weak tag of size and modification time: a file of 512 bytes with mtime 90 gets W/"512-90".
    // Any change to either changes the tag.
    std::string etag = "W/\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtime) + "\"";
    res.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}, {"Content-Security-Policy", kSitePolicy}};
    const std::string* match = req.Header("if-none-match");
    // Only an exact string match gives 304. A list of tags or "*" does not match, and the whole
    // file is sent.
    if (match != nullptr && *match == etag) {
      res.status = 304;
      return res;
    }
    res.contentType = SiteContentType(*file);
    // The path is handed on, not the descriptor, so the HTTP side opens the file again.
    res.file = full;
    return res;
  }

  const ServerOptions& options_;
  Store& store_;
  Metrics& metrics_;
  Workers& workers_;
  ReadyTables& tables_;
  boost::asio::thread_pool& pool_;
  RateLimiter limiter_;
  Ready style_;
};

}  // namespace

std::string EscapeHtml(const std::string& text) {
  // Escapes the five characters that are special in HTML text and quoted attributes; everything
  // else passes through unchanged.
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
  // (check_sandbox.h) What the checks' sandbox lacks here, if anything.
  if (std::string note = SandboxNote(); !note.empty()) Log("note: " + note);
  if (!options.site.empty()) {
    struct stat st {};
    // A --site that is not a folder stops the server before anything starts.
    if (::stat(options.site.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Log("cannot serve " + options.site + ": not a folder");
      return 1;
    }
  }

  ReadyTables tables(store, !options.site.empty());
  // Built once before listening. If the storage cannot be read, Get stays null and the tables
  // answer 503 until a later rebuild succeeds.
  tables.Rebuild();
  // Runs made by a newer build waited for an upgrade: this server may be it.
  if (long back = store.RequeueWaiting(); back > 0)
    Log("runs waiting for a newer build, queued again: " + std::to_string(back));
  // The worker threads start here, before the HTTP side.
  Workers workers(options, store, metrics, stop);
  // The storage pool has at least two threads, whatever storageThreads says.
  boost::asio::thread_pool pool(static_cast<std::size_t>(std::max(2, options.storageThreads)));
  Routes routes(options, store, metrics, workers, tables, pool);

  HttpLimits limits;
  limits.connectionsPerAddress = options.connectionsPerAddress;
  limits.trustedProxies = options.trustedProxies;
  HttpRoutes hooks;
  hooks.headers = {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};
  // The hooks hold routes by reference. http is declared after routes, so it is destroyed first.
  hooks.bodyLimit = [&](const HttpRequest& head) { return routes.BodyLimit(head); };
  hooks.handle = [&](HttpRequest& req, std::function<void(HttpResponse)> respond) { routes.Handle(req, respond); };
  hooks.done = [&](const HttpRequest& req, int status, std::size_t bytes, double seconds) {
    routes.Done(req, status, bytes, seconds);
  };
  HttpServer http(limits, hooks);
  std::string error;
  // With port 0 the port actually bound is returned, and that is the one logged.
  int port = http.Listen(options.host, options.port, error);
  if (port < 0) {
    Log("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
    // stop is set so the worker loops end before they are joined.
    stop = true;
    workers.Join();
    pool.join();
    return 1;
  }
  // hardware_concurrency may report 0, so at least one loop runs.
  int loops = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  http.Start(loops);
  Log("zorax-server " + std::string(ZORAX_VERSION) + " listening on " + options.host + ":" + std::to_string(port));

  // The tables follow the verdicts; the recordings of rejected runs go once
  // their verdict is some minutes old.
  std::thread keeper([&] {
    auto nextSweep = Clock::now();
    while (!stop) {
      // Waits up to 250 ms for a change to the tables and rebuilds on one. The same wait bounds
      // how long this thread takes to notice stop.
      if (store.WaitForTableChange(std::chrono::milliseconds(250)) && !stop) tables.Rebuild();
      if (Clock::now() >= nextSweep && !stop) {
        // The sweep runs every quarter of the keep time, held between 1 and 60 s. For example, 600
        // s gives 60 s, 120 s gives 30 s, and 2 s gives 0, raised to 1.
        nextSweep = Clock::now() + std::chrono::seconds(std::clamp(options.keepRejectedSeconds / 4, 1, 60));
        try {
          // Recordings of runs rejected before this cutoff are dropped.
          long dropped = store.DropRejectedRecordings(Now() - options.keepRejectedSeconds);
          if (dropped > 0) Log("dropped the recordings of " + std::to_string(dropped) + " rejected run(s)");
        } catch (const StoreError& e) {
          Log(std::string("cannot drop rejected recordings: ") + e.what());
        }
      }
    }
  });

  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Answers under way get a second; idle and half-sent requests are closed
  // at once. The checks finish or are given back meanwhile.
  std::thread stopper([&] { http.Stop(std::chrono::milliseconds(1000)); });
  // http.Stop runs on its own thread, so the HTTP grace second and the workers' finishing overlap.
  workers.Join();
  stopper.join();
  // Joined after the HTTP side stopped, so no new tasks arrive. Storage tasks already queued
  // finish while routes, store and tables still live.
  pool.join();
  // The keeper sees stop within one 250 ms wait.
  keeper.join();
  Log("zorax-server stopped");
  return 0;
}

}  // namespace zorax::server
