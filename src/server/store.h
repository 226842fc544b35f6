// The score server's storage: runs, their recordings, their games and the
// verification queue, behind one narrow interface with two back ends, SQLite
// (one file in the data folder, the recordings beside it) and PostgreSQL
// (everything in the database, shared by any number of server processes).
// Every call is safe from several threads; a failure throws StoreError.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/verdict.h"

namespace zorax::server {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The states of a run, as the API names them. The queue claims only queued
// runs; the tables and /runs/ show only verified ones. A run made by a newer
// build than the server's waits, its recording kept, until a server that
// starts queues it again (RequeueWaiting): an upgraded one checks it.
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kVerified = "verified";
inline constexpr const char* kRejected = "rejected";
inline constexpr const char* kWaiting = "waiting";

struct RunInfo {
  std::string id;       // the recording's SHA-256, lower-case hex
  std::string state;    // kQueued, kVerified, kRejected or kWaiting
  std::string reason;   // rejected or waiting: why
  std::string name;     // sent with the submission ("" when none)
  std::int64_t submittedAt = 0;  // server time, seconds since 1970
  std::int64_t startedAt = 0;    // the recording's, milliseconds since 1970
  std::int64_t micros = 0;       // its recorded length
  bool removed = false;          // taken off the tables by a moderator
  std::vector<VerifiedGame> games;
};

// One row of a table.
struct TableEntry {
  std::string runId;
  int game = 0;  // which game of the run, from 0
  std::string name;
  int score = 0;
  int level = 0;
  double distance = 0;
  std::int64_t startedAt = 0;
  std::int64_t micros = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // Keeps a new run with its recording, queued, durably before it returns;
  // a run already kept (the same recording) is left as it is. True when it
  // was new.
  // `submitter` is whom the run counts against in the queue (the address's
  // RateKey): each submitter's runs take turns with everyone else's.
  virtual bool Submit(const std::string& id, const std::string& recording, const std::string& name,
                      std::int64_t now, const std::string& submitter) = 0;
  bool Submit(const std::string& id, const std::string& recording, const std::string& name, std::int64_t now) {
    return Submit(id, recording, name, now, "");
  }
  virtual std::optional<RunInfo> Run(const std::string& id) = 0;
  virtual std::optional<std::string> Recording(const std::string& id) = 0;
  // Runs waiting for a verdict (being verified included).
  virtual long QueueLength() = 0;
  // Those of them sent by `submitter`, with its runs waiting for a newer
  // build (which hold their recordings as long).
  virtual long QueuedBy(const std::string& submitter) = 0;
  // Queues every run waiting for a newer build again; how many. Called as
  // a server starts: one that has been upgraded may check them now.
  virtual long RequeueWaiting() = 0;

  // Takes a queued run no one holds (or whose holder's lease ran out) for
  // `worker` until `now` + `leaseSeconds`: the first in turn, where each
  // submitter's first waiting run comes before anyone's second (one address
  // sending many runs delays only its own), the older first within a turn.
  virtual std::optional<std::string> Claim(const std::string& worker, std::int64_t now, int leaseSeconds) = 0;
  // Keeps the verdict when `worker` still holds the run; false otherwise
  // (another took it over after the lease ran out).
  virtual bool Finish(const std::string& id, const std::string& worker, const Verdict& verdict) = 0;
  // Gives a held run back to the queue (a server stopping).
  virtual void Release(const std::string& id, const std::string& worker) = 0;

  // The best verified games offered to a table of `type`, in the table's own
  // order (higher score first, the older first among equals); the name is
  // the typed one, else the submission's.
  virtual std::vector<TableEntry> Table(int type, int limit) = 0;
  // Moderation: off the tables. False when there is no such run.
  virtual bool Remove(const std::string& id) = 0;
  // Counts of runs by state (and rejected by reason), for the metrics.
  virtual std::vector<std::pair<std::string, long>> Counts() = 0;

  // Forgets the recordings of runs rejected before `finishedBefore` (server
  // time, seconds since 1970); their verdicts stay. How many went.
  virtual long DropRejectedRecordings(std::int64_t finishedBefore) = 0;
  // Waits up to `timeout` for a verdict or a removal, by this process or any
  // other on the same storage; true when one may have changed the tables.
  // One caller at a time (the thread that keeps the tables ready).
  virtual bool WaitForTableChange(std::chrono::milliseconds timeout) = 0;
};

// "--data DIR": DIR/zorax.db and DIR/runs/ (the files 0600). Migrations run
// at once; recordings half-written when a server was killed are removed.
std::unique_ptr<Store> OpenSqliteStore(const std::string& dataDir);
// "--database postgresql://...". Migrations run at once.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url);

// The name a table shows for a submission's name: at most 14 printable
// characters (blanks at either end dropped); "" when nothing is left.
std::string CleanName(const std::string& name);

// Whether `text` is a run's id: 64 lower-case hex digits (a SHA-256).
bool IsRunId(const std::string& text);

}  // namespace zorax::server
