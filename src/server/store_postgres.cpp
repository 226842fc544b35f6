// The PostgreSQL back end (libpq): runs, games and the recordings in one
// database that any number of server processes share. Verification jobs are
// claimed with SELECT ... FOR UPDATE SKIP LOCKED under a lease, so each is
// checked by one process, and a process that dies leaves its jobs to the
// others once the lease runs out.
#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/store.h"
#include "server/store_common.h"

namespace zorax::server {

namespace {

// libpq's entry points, found in libpq.so.5 when a server first opens a
// PostgreSQL database: the server on SQLite, and each check of a run (a
// fresh start of this program), never load it and the dozens of libraries
// it brings (TLS, Kerberos, LDAP).
struct Libpq {
  // Each member holds a pointer of the exact type of libpq's function of the same name, so calls
  // through `pq.` read like direct calls; all stay null until Open succeeds.
  decltype(&::PQclear) PQclear = nullptr;
  decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
  decltype(&::PQconnectdb) PQconnectdb = nullptr;
  decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
  decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
  decltype(&::PQexec) PQexec = nullptr;
  decltype(&::PQexecParams) PQexecParams = nullptr;
  decltype(&::PQfinish) PQfinish = nullptr;
  decltype(&::PQfreemem) PQfreemem = nullptr;
  decltype(&::PQgetlength) PQgetlength = nullptr;
  decltype(&::PQgetvalue) PQgetvalue = nullptr;
  decltype(&::PQnotifies) PQnotifies = nullptr;
  decltype(&::PQntuples) PQntuples = nullptr;
  decltype(&::PQreset) PQreset = nullptr;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
  decltype(&::PQresultStatus) PQresultStatus = nullptr;
  decltype(&::PQsocket) PQsocket = nullptr;
  decltype(&::PQstatus) PQstatus = nullptr;

  // Once per process; false with `error` set when it is not there.
  bool Open(std::string& error) {
    // RTLD_LOCAL keeps libpq's symbols out of the global lookup, and RTLD_NOW makes a library with
    // unresolvable dependencies fail here rather than at its first call.
    void* handle = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      error = std::string("PostgreSQL needs libpq (the Debian package libpq5): ") +
              (why != nullptr ? why : "libpq.so.5 not found");
      return false;
    }
    bool found = true;
    // Casts dlsym's untyped pointer to the member's own pointer type; a missing symbol only clears
    // `found`, so every name is still looked up before the one error is reported.
    auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
      if (entry == nullptr) found = false;
    };
    find(PQclear, "PQclear");
    find(PQcmdTuples, "PQcmdTuples");
    find(PQconnectdb, "PQconnectdb");
    find(PQconsumeInput, "PQconsumeInput");
    find(PQerrorMessage, "PQerrorMessage");
    find(PQexec, "PQexec");
    find(PQexecParams, "PQexecParams");
    find(PQfinish, "PQfinish");
    find(PQfreemem, "PQfreemem");
    find(PQgetlength, "PQgetlength");
    find(PQgetvalue, "PQgetvalue");
    find(PQnotifies, "PQnotifies");
    find(PQntuples, "PQntuples");
    find(PQreset, "PQreset");
    find(PQresultErrorMessage, "PQresultErrorMessage");
    find(PQresultStatus, "PQresultStatus");
    find(PQsocket, "PQsocket");
    find(PQstatus, "PQstatus");
    if (!found) {
      error = "the libpq found (libpq.so.5) cannot be used";
      return false;
    }
    return true;
  }
};

// Filled by OpenPostgresStore before the first connection, then only read.
Libpq pq;

// A query's result, cleared when it goes.
class Result {
 public:
  // Takes ownership of `r`; the destructor clears it, so a Result must outlive any string read
  // from it through libpq.
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { pq.PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int rows() const { return pq.PQntuples(r_); }
  std::string Text(int row, int col) const {
    return std::string(pq.PQgetvalue(r_, row, col), static_cast<std::size_t>(pq.PQgetlength(r_, row, col)));
  }
  // Parses the text form; libpq gives an empty string for a NULL value, which atoll turns into 0.
  long long Int(int row, int col) const { return std::atoll(pq.PQgetvalue(r_, row, col)); }
  double Real(int row, int col) const { return std::atof(pq.PQgetvalue(r_, row, col)); }
  long long affected() const { return std::atoll(pq.PQcmdTuples(r_)); }

 private:
  PGresult* r_;
};

// One connection of the pool while a call uses it.
class Session {
 public:
  explicit Session(PGconn* conn) : conn_(conn) {}
  // Runs `sql` with text parameters; `binary` marks parameters sent as bytes.
  std::unique_ptr<Result> Query(const std::string& sql, const std::vector<std::string>& params = {},
                                const std::vector<bool>& binary = {}) {
    // Text parameters rely on each std::string's terminating null; the lengths matter only for
    // those marked binary (format 1), whose bytes may themselves contain zeros.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].data());
      lengths.push_back(static_cast<int>(params[i].size()));
      formats.push_back(i < binary.size() && binary[i] ? 1 : 0);
    }
    PGresult* r = pq.PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                  values.data(), lengths.data(), formats.data(), 0);
    // A null result from libpq reads as a fatal status here, so it throws like any failed
    // statement.
    ExecStatusType status = pq.PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string error = pq.PQresultErrorMessage(r);
      // The message lives inside the result, so it is copied before the result is cleared.
      pq.PQclear(r);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      throw StoreError("PostgreSQL: " + error);
    }
    return std::make_unique<Result>(r);
  }
  // Several statements without parameters.
  void Exec(const std::string& sql) {
    // PQexec accepts several statements separated by semicolons, which the migration steps rely
    // on.
    PGresult* r = pq.PQexec(conn_, sql.c_str());
    ExecStatusType status = pq.PQresultStatus(r);
    // Read before PQclear frees the result that holds the message.
    std::string error = pq.PQresultErrorMessage(r);
    pq.PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      while (!error.empty() && error.back() == '\n') error.pop_back();
      throw StoreError("PostgreSQL: " + error);
    }
  }
  // Runs `body` in one transaction, rolled back when it throws.
  template <typename F>
  auto Transaction(F body) {
    // The body's return value is passed through after COMMIT; a failing COMMIT throws into the
    // same handler and is followed by a ROLLBACK.
    Exec("BEGIN");
    try {
      auto result = body();
      Exec("COMMIT");
      return result;
    } catch (...) {
      // The rollback's own result is ignored, so the caller sees the body's exception rather than
      // a rollback failure.
      PGresult* r = pq.PQexec(conn_, "ROLLBACK");
      pq.PQclear(r);
      throw;
    }
  }

 private:
  PGconn* conn_;
};

class PostgresStore : public Store {
 public:
  explicit PostgresStore(const std::string& url) : url_(url) {
    try {
      // The whole pool is opened up front; a failure in any connect or in Migrate closes the ones
      // already opened before rethrowing.
      for (int i = 0; i < kConnections; ++i) free_.push_back(Connect());
      Migrate();
    } catch (...) {
      for (PGconn* c : free_) pq.PQfinish(c);
      throw;
    }
  }

  void Migrate() {
    Use([&](Session& s) {
      // One process migrates at a time; the others find the work done.
      s.Exec("SELECT pg_advisory_lock(5647321)");
      try {
        s.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        long long version = s.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version")->Int(0, 0);
        std::vector<std::string> steps = Migrations("BYTEA", "BIGSERIAL");
        // A database migrated by a newer build has more steps recorded than this build knows, and
        // it is refused rather than used.
        if (version > static_cast<long long>(steps.size()))
          throw StoreError("the database is of a newer version (" + std::to_string(version) + ") than this server");
        // Each missing step runs together with its version row in one transaction; e.g. version 1
        // applies steps[1] and steps[2], recording 2 and then 3, and a failing step records
        // nothing.
        for (std::size_t v = static_cast<std::size_t>(version); v < steps.size(); ++v) {
          s.Transaction([&] {
            s.Exec(steps[v]);
            s.Exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(v + 1) + ")");
            return 0;
          });
        }
      } catch (...) {
        // Unlocks on the failure path too, since the connection goes back to the pool and would
        // otherwise keep the lock.
        s.Exec("SELECT pg_advisory_unlock(5647321)");
        throw;
      }
      s.Exec("SELECT pg_advisory_unlock(5647321)");
      return 0;
    });
  }
  ~PostgresStore() override {
    for (PGconn* c : free_) pq.PQfinish(c);
    if (listener_ != nullptr) pq.PQfinish(listener_);
  }

  bool Submit(const std::string& id, const std::string& recording, const std::string& name, std::int64_t now,
              const std::string& submitter) override {
    return Use([&](Session& s) {
      return s.Transaction([&] {
        // On a duplicate id nothing is inserted and the affected count is 0. The turn comes from
        // TurnExpression: with queued turns from 3 up and this submitter's last queued turn at 5
        // it is GREATEST(3, 6) = 6; a submitter with nothing queued gets GREATEST(3, 0) = 3.
        auto r = s.Query(
            "INSERT INTO runs (id, state, name, submitted_at, submitter, turn) VALUES ($1, 'queued', $2, $3, $4, " +
                TurnExpression("GREATEST", "$4") + ") ON CONFLICT (id) DO NOTHING",
            {id, name, std::to_string(now), submitter});
        if (r->affected() == 0) return false;
        // Sent as binary so the bytes need no escaping; the same transaction makes the run and its
        // recording appear together or not at all.
        s.Query("INSERT INTO recordings (id, bytes) VALUES ($1, $2)", {id, recording}, {false, true});
        return true;
      });
    });
  }

  std::optional<RunInfo> Run(const std::string& id) override {
    return Use([&](Session& s) -> std::optional<RunInfo> {
      auto r = s.Query(
          "SELECT state, reason, name, submitted_at, started_at, micros, removed FROM runs WHERE id = $1", {id});
      if (r->rows() == 0) return std::nullopt;
      RunInfo run;
      run.id = id;
      run.state = r->Text(0, 0);
      run.reason = r->Text(0, 1);
      run.name = r->Text(0, 2);
      run.submittedAt = r->Int(0, 3);
      run.startedAt = r->Int(0, 4);
      run.micros = r->Int(0, 5);
      run.removed = r->Int(0, 6) != 0;
      // Games come in `idx` order, so their positions in `games` match the indices a TableEntry's
      // `game` refers to.
      auto g = s.Query(
          "SELECT type, score, level, distance, ending, typed_name FROM games WHERE run_id = $1 ORDER BY idx", {id});
      for (int i = 0; i < g->rows(); ++i) {
        VerifiedGame game;
        game.type = static_cast<int>(g->Int(i, 0));
        game.score = static_cast<int>(g->Int(i, 1));
        game.level = static_cast<int>(g->Int(i, 2));
        game.distance = g->Real(i, 3);
        game.end = g->Text(i, 4);
        game.typedName = g->Text(i, 5);
        run.games.push_back(game);
      }
      return run;
    });
  }

  std::optional<std::string> Recording(const std::string& id) override {
    return Use([&](Session& s) -> std::optional<std::string> {
      // Bytes come back as text in hex; decode ourselves.
      auto r = s.Query("SELECT encode(bytes, 'hex') FROM recordings WHERE id = $1", {id});
      if (r->rows() == 0) return std::nullopt;
      std::string hex = r->Text(0, 0), bytes;
      bytes.reserve(hex.size() / 2);
      // Assumes the lower-case digits encode() produces; any trailing odd character is skipped by
      // the loop bound.
      auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
      return bytes;
    });
  }

  long QueueLength() override {
    return Use([&](Session& s) {
      // Claimed runs stay 'queued' with a worker set, so this count includes runs being verified.
      return static_cast<long>(s.Query("SELECT COUNT(*) FROM runs WHERE state = 'queued'")->Int(0, 0));
    });
  }

  long QueuedBy(const std::string& submitter) override {
    return Use([&](Session& s) {
      return static_cast<long>(
          s.Query("SELECT COUNT(*) FROM runs WHERE state IN ('queued', 'waiting') AND submitter = $1", {submitter})
              ->Int(0, 0));
    });
  }

  long RequeueWaiting() override {
    return Use([&](Session& s) {
      return static_cast<long>(
          s.Query("WITH back AS (UPDATE runs SET state = 'queued', reason = '' WHERE state = 'waiting' RETURNING 1)"
                  " SELECT COUNT(*) FROM back")
              ->Int(0, 0));
    });
  }

  std::optional<std::string> Claim(const std::string& worker, std::int64_t now, int leaseSeconds) override {
    return Use([&](Session& s) -> std::optional<std::string> {
      // A single UPDATE statement, atomic without a transaction. SKIP LOCKED lets concurrent
      // claimers pass over a row another has locked instead of waiting. E.g. now 1000 with a 300 s
      // lease gives lease_until 1300, and another worker can take the run only once its `now`
      // exceeds 1300.
      auto r = s.Query(
          "UPDATE runs SET worker = $1, lease_until = $2 WHERE id = ("
          " SELECT id FROM runs WHERE state = 'queued' AND (worker = '' OR lease_until < $3)" +
              std::string(kQueueOrder) + "LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING id",
          {worker, std::to_string(now + leaseSeconds), std::to_string(now)});
      if (r->rows() == 0) return std::nullopt;
      return r->Text(0, 0);
    });
  }

  bool Finish(const std::string& id, const std::string& worker, const Verdict& v) override {
    return Use([&](Session& s) {
      return s.Transaction([&] {
        // FOR UPDATE locks the row until commit, so a concurrent Claim skips it; the check fails
        // if the lease ran out and another worker took the run, or if its verdict is already kept.
        auto held = s.Query("SELECT 1 FROM runs WHERE id = $1 AND state = 'queued' AND worker = $2 FOR UPDATE",
                            {id, worker});
        if (held->rows() == 0) return false;
        // Parameters are numbered out of order: $5 is the id and $6 the finishing time, taken from
        // this process's clock rather than the worker's `now`.
        s.Query(
            "UPDATE runs SET state = $1, reason = $2, started_at = $3, micros = $4, worker = '', lease_until = 0, "
            "finished_at = $6 WHERE id = $5",
            {StateAfter(v), v.reason, std::to_string(v.startedAt), std::to_string(v.micros), id,
             std::to_string(std::time(nullptr))});
        // Every server on this database keeps its tables ready: they hear
        // of the verdict when it is committed.
        s.Exec("NOTIFY " + std::string(kChannel));
        for (std::size_t i = 0; i < v.games.size(); ++i) {
          const VerifiedGame& g = v.games[i];
          char distance[64];
          // 17 significant digits are enough for a double to read back to the same value.
          std::snprintf(distance, sizeof distance, "%.17g", g.distance);
          s.Query(
              "INSERT INTO games (run_id, idx, type, score, level, distance, ending, typed_name) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
              {id, std::to_string(i), std::to_string(g.type), std::to_string(g.score), std::to_string(g.level),
               distance, g.end, CleanName(g.typedName)});
        }
        return true;
      });
    });
  }

  void Release(const std::string& id, const std::string& worker) override {
    Use([&](Session& s) {
      // Matching the worker and state makes this a no-op for a run that has already finished or
      // been taken over by another worker.
      s.Query("UPDATE runs SET worker = '', lease_until = 0 WHERE id = $1 AND worker = $2 AND state = 'queued'",
              {id, worker});
      return 0;
    });
  }

  std::vector<TableEntry> Table(int type, int limit) override {
    return Use([&](Session& s) {
      // Both values go as text parameters; the ordering and the filters to verified, unremoved,
      // finished games live in TableQuery.
      auto r = s.Query(TableQuery("$1", "$2"), {std::to_string(type), std::to_string(limit)});
      std::vector<TableEntry> rows;
      for (int i = 0; i < r->rows(); ++i) {
        TableEntry e;
        e.runId = r->Text(i, 0);
        e.game = static_cast<int>(r->Int(i, 1));
        e.name = r->Text(i, 2);
        e.score = static_cast<int>(r->Int(i, 3));
        e.level = static_cast<int>(r->Int(i, 4));
        e.distance = r->Real(i, 5);
        e.startedAt = r->Int(i, 6);
        e.micros = r->Int(i, 7);
        rows.push_back(e);
      }
      return rows;
    });
  }

  bool Remove(const std::string& id) override {
    return Use([&](Session& s) {
      return s.Transaction([&] {
        // PostgreSQL counts matched rows, so an existing run already removed still gives true; the
        // notice is sent even when no run matched.
        bool found = s.Query("UPDATE runs SET removed = 1 WHERE id = $1", {id})->affected() > 0;
        s.Exec("NOTIFY " + std::string(kChannel));
        return found;
      });
    });
  }

  long DropRejectedRecordings(std::int64_t finishedBefore) override {
    return Use([&](Session& s) {
      return static_cast<long>(
          s.Query("WITH gone AS (UPDATE runs SET kept = 0 WHERE state = 'rejected' AND kept = 1 AND finished_at < $1"
                  " RETURNING id) DELETE FROM recordings WHERE id IN (SELECT id FROM gone)",
                  {std::to_string(finishedBefore)})
              ->affected());
    });
  }

  bool WaitForTableChange(std::chrono::milliseconds timeout) override {
    // A connection of its own that listens for the verdicts' notices; when
    // it has to connect again, a notice may have been missed: say changed.
    bool fresh = false;
    // A lost listener is closed and replaced; until a reconnect succeeds, each call sleeps
    // `timeout` and returns false, so the caller's loop keeps its pace.
    if (listener_ == nullptr || pq.PQstatus(listener_) != CONNECTION_OK) {
      if (listener_ != nullptr) pq.PQfinish(listener_);
      listener_ = nullptr;
      try {
        listener_ = Connect();
      } catch (const StoreError&) {
        std::this_thread::sleep_for(timeout);
        return false;
      }
      // LISTEN's result is not checked; a failure shows up later as a bad connection status and
      // leads to a reconnect.
      PGresult* r = pq.PQexec(listener_, ("LISTEN " + std::string(kChannel)).c_str());
      pq.PQclear(r);
      fresh = true;
    }
    pollfd p{pq.PQsocket(listener_), POLLIN, 0};
    // A fresh connection skips the wait and returns true at once; a socket of -1 also skips
    // polling, falling through to whatever input is already buffered.
    if (!fresh && p.fd >= 0) ::poll(&p, 1, static_cast<int>(timeout.count()));
    pq.PQconsumeInput(listener_);
    bool heard = fresh;
    // Drains every queued notice: several verdicts arriving together still give one `true`.
    while (PGnotify* n = pq.PQnotifies(listener_)) {
      heard = true;
      pq.PQfreemem(n);
    }
    return heard;
  }

  std::vector<std::pair<std::string, long>> Counts() override {
    return Use([&](Session& s) {
      // Grouped only by state, in alphabetical order.
      auto r = s.Query("SELECT state, COUNT(*) FROM runs GROUP BY state ORDER BY state");
      std::vector<std::pair<std::string, long>> counts;
      for (int i = 0; i < r->rows(); ++i) counts.emplace_back(r->Text(i, 0), static_cast<long>(r->Int(i, 1)));
      return counts;
    });
  }

 private:
  static constexpr int kConnections = 4;
  static constexpr const char* kChannel = "zorax_tables";

  PGconn* Connect() {
    // PQconnectdb blocks until the connection succeeds or fails, and even a failed connection must
    // be finished to free it.
    PGconn* c = pq.PQconnectdb(url_.c_str());
    if (pq.PQstatus(c) != CONNECTION_OK) {
      std::string error = pq.PQerrorMessage(c);
      pq.PQfinish(c);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      throw StoreError("cannot connect to PostgreSQL: " + error);
    }
    // Keeps notices below warning level out of the client's output.
    PGresult* r = pq.PQexec(c, "SET client_min_messages = warning");
    pq.PQclear(r);
    return c;
  }

  // Runs `body` on a free connection of the pool, connecting again first
  // when the connection was lost.
  template <typename F>
  auto Use(F body) -> decltype(body(std::declval<Session&>())) {
    PGconn* conn;
    {
      std::unique_lock lock(mutex_);
      // Blocks while all connections are in use, so at most kConnections calls run against the
      // database at once.
      available_.wait(lock, [this] { return !free_.empty(); });
      conn = free_.back();
      free_.pop_back();
    }
    // Its destructor returns the connection to the pool and wakes one waiter, even when `body`
    // throws.
    struct Back {
      PostgresStore* store;
      PGconn* conn;
      ~Back() {
        std::lock_guard lock(store->mutex_);
        store->free_.push_back(conn);
        store->available_.notify_one();
      }
    } back{this, conn};
    // PQreset reconnects in place with the same parameters; if that fails too, the body's first
    // query throws.
    if (pq.PQstatus(conn) != CONNECTION_OK) pq.PQreset(conn);
    Session session(conn);
    // Sessions created here are used by a single call only, so a connection is never shared
    // between threads.
    return body(session);
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> free_;
  PGconn* listener_ = nullptr;  // WaitForTableChange's alone
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url) {
  // Static locals are initialised once even under concurrent calls, so libpq is loaded at most
  // once per process, and a failed load gives every later call the same error.
  static std::string error;
  static const bool opened = pq.Open(error);
  if (!opened) throw StoreError(error);
  return std::make_unique<PostgresStore>(url);
}

}  // namespace zorax::server
