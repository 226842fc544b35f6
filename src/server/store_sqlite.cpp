// The SQLite back end: DIR/zorax.db (write-ahead log, every commit synced)
// and the recordings as DIR/runs/<id>.zrec, each written to a temporary
// file, synced and renamed into place before its row is committed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "server/store.h"
#include "server/store_common.h"

namespace zorax::server {

namespace {

// Owns one prepared statement: the constructor prepares it or throws StoreError with SQLite's
// message, and the destructor finalizes it. Copying is deleted so each handle is finalized exactly
// once. The Bind calls return *this so they can be chained. Parameter indices start at 1, as in
// SQLite; column indices start at 0.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& Bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text. A temporary string, such as
    // std::string(StateAfter(v)) in Finish, may therefore die before Step runs. The explicit size
    // keeps any embedded NUL bytes.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, std::int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Bind(int i, double value) {
    sqlite3_bind_double(stmt_, i, value);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    // For INSERT and UPDATE a successful Step returns false (SQLITE_DONE). Any other code throws,
    // such as SQLITE_BUSY after the busy timeout or a constraint failure.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) { return sqlite3_column_double(stmt_, col); }
  std::string Text(int col) {
    // A NULL column gives an empty string. The length is taken from sqlite3_column_bytes after
    // sqlite3_column_text, so it counts the bytes of the text form.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t == nullptr ? "" : std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, col));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates the folder with mode 0700 and accepts one that already exists. stat then follows links,
// so a link to a folder passes, while a plain file at that path throws.
void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw StoreError("cannot make " + path + ": " + std::strerror(errno));
  // The data folder is the operator's (a link to it is theirs too, as the
  // service manager makes for a dynamic user); its files are opened without
  // following links.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw StoreError(path + " is not a folder");
}

// The data folder by its own name, its links followed: SQLite's no-follow
// refuses a link anywhere in the path, not only at the database's own name.
std::string RealFolder(const std::string& path) {
  MakeFolder(path);
  // With a null buffer, realpath allocates the result. It is copied into a std::string and then
  // released with free.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) throw StoreError("cannot resolve " + path + ": " + std::strerror(errno));
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// One SQLite connection shared by every method. Each method that touches db_ holds mutex_, so
// statements never run concurrently on it. Recording reads files without the lock.
class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& dir) : dir_(RealFolder(dir)) {
    MakeFolder(dir_ + "/runs");
    RemoveHalfWritten();
    std::string path = dir_ + "/zorax.db";
    // The database is the server's alone (SQLite gives its log and shared
    // memory files the same mode).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError("cannot open " + path + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    // Tightens the log and shared-memory files if they already exist. A missing file only makes
    // chmod fail, and that failure is ignored.
    for (const char* extra : {"-wal", "-shm"}) ::chmod((path + extra).c_str(), 0600);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can leave a handle in db_ even when it fails, so that handle is closed. A
      // null db_ means no handle could be allocated.
      std::string error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + error);
    }
    // A locked database is retried for up to 5000 ms. Only after that does a statement return
    // SQLITE_BUSY and throw.
    sqlite3_busy_timeout(db_, 5000);
    try {
      // WAL lets reads go on beside a write, and synchronous=FULL syncs at every commit. SQLite
      // leaves foreign keys off on each connection unless they are switched on.
      Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
      Migrate();
      dataVersion_ = DataVersion();
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override { sqlite3_close(db_); }

  // Returns false for an id already present, without touching any file. Otherwise the recording is
  // stored first and then the row is inserted as 'queued'. seq is one more than the largest seq,
  // so the first run gets 1; mutex_ keeps two Submits in this process from computing the same
  // value.
  bool Submit(const std::string& id, const std::string& recording, const std::string& name, std::int64_t now,
              const std::string& submitter) override {
    std::lock_guard lock(mutex_);
    {
      Statement s(db_, "SELECT 1 FROM runs WHERE id = ?");
      if (s.Bind(1, id).Step()) return false;
    }
    WriteRecording(id, recording);
    Statement s(db_,
                "INSERT INTO runs (id, seq, state, name, submitted_at, submitter, turn) VALUES (?1, "
                "(SELECT COALESCE(MAX(seq), 0) + 1 FROM runs), 'queued', ?2, ?3, ?4, " +
                    TurnExpression("MAX", "?4") + ")");
    s.Bind(1, id).Bind(2, name).Bind(3, now).Bind(4, submitter).Step();
    return true;
  }

  std::optional<RunInfo> Run(const std::string& id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT state, reason, name, submitted_at, started_at, micros, removed FROM runs WHERE id = ?");
    if (!s.Bind(1, id).Step()) return std::nullopt;
    RunInfo run;
    run.id = id;
    run.state = s.Text(0);
    run.reason = s.Text(1);
    run.name = s.Text(2);
    run.submittedAt = s.Int(3);
    run.startedAt = s.Int(4);
    run.micros = s.Int(5);
    run.removed = s.Int(6) != 0;
    Statement g(db_,
                "SELECT type, score, level, distance, ending, typed_name FROM games WHERE run_id = ? ORDER BY idx");
    g.Bind(1, id);
    while (g.Step()) {
      VerifiedGame game;
      game.type = static_cast<int>(g.Int(0));
      game.score = static_cast<int>(g.Int(1));
      game.level = static_cast<int>(g.Int(2));
      game.distance = g.Real(3);
      game.end = g.Text(4);
      game.typedName = g.Text(5);
      run.games.push_back(game);
    }
    return run;
  }

  // An id that fails IsRunId is never made into a path. Readers take no lock: WriteRecording
  // renames only complete files into place, so a reader sees either the whole file or no file. A
  // missing file or a link gives nullopt.
  std::optional<std::string> Recording(const std::string& id) override {
    if (!IsRunId(id)) return std::nullopt;
    int fd = ::open((dir_ + "/runs/" + id + ".zrec").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      // EINTR retries the read; end of file or any other error ends the loop.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
  }

  long QueueLength() override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT COUNT(*) FROM runs WHERE state = 'queued'");
    s.Step();
    return static_cast<long>(s.Int(0));
  }

  long QueuedBy(const std::string& submitter) override {
    std::lock_guard lock(mutex_);
    // Unlike QueueLength, this also counts 'waiting' runs, but only those of one submitter.
    Statement s(db_, "SELECT COUNT(*) FROM runs WHERE state IN ('queued', 'waiting') AND submitter = ?");
    s.Bind(1, submitter).Step();
    return static_cast<long>(s.Int(0));
  }

  long RequeueWaiting() override {
    std::lock_guard lock(mutex_);
    Exec("UPDATE runs SET state = 'queued', reason = '' WHERE state = 'waiting'");
    // sqlite3_changes gives the number of rows the UPDATE just changed.
    return static_cast<long>(sqlite3_changes(db_));
  }

  // Hands out one queued run. Its state stays 'queued' while the lease lasts. A run can be claimed
  // when no worker holds it or when its lease has passed. For example, a claim at now=1000 with
  // leaseSeconds=60 sets lease_until=1060, and another worker can take the run at now=1061.
  std::optional<std::string> Claim(const std::string& worker, std::int64_t now, int leaseSeconds) override {
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock before the SELECT. No other connection can then claim the
    // same row between the read and the UPDATE.
    Exec("BEGIN IMMEDIATE");
    try {
      std::string id;
      {
        Statement s(db_,
                    std::string("SELECT id FROM runs WHERE state = 'queued' AND (worker = '' OR lease_until < ?)") +
                        kQueueOrder + "LIMIT 1");
        if (s.Bind(1, now).Step()) id = s.Text(0);
      }
      if (!id.empty()) {
        Statement u(db_, "UPDATE runs SET worker = ?, lease_until = ? WHERE id = ?");
        u.Bind(1, worker).Bind(2, now + leaseSeconds).Bind(3, id).Step();
      }
      // The commit runs even when nothing was found, so the transaction always ends.
      Exec("COMMIT");
      if (id.empty()) return std::nullopt;
      return id;
    } catch (...) {
      Exec("ROLLBACK");
      throw;
    }
  }

  // Returns false when the run is no longer queued under this worker. That happens when it was
  // already finished, or when its lease expired and another worker claimed it. The state change
  // and every game row are committed together, so readers never see one without the other.
  bool Finish(const std::string& id, const std::string& worker, const Verdict& v) override {
    std::lock_guard lock(mutex_);
    Exec("BEGIN IMMEDIATE");
    try {
      {
        Statement s(db_, "SELECT 1 FROM runs WHERE id = ? AND state = 'queued' AND worker = ?");
        if (!s.Bind(1, id).Bind(2, worker).Step()) {
          Exec("ROLLBACK");
          return false;
        }
      }
      Statement u(db_,
                  "UPDATE runs SET state = ?, reason = ?, started_at = ?, micros = ?, worker = '', lease_until = 0, "
                  "finished_at = ? WHERE id = ?");
      // Games get idx 0, 1, 2… in the order of v.games, and Run reads them back in that order.
      // finished_at is wall-clock seconds, which DropRejectedRecordings compares against.
      u.Bind(1, std::string(StateAfter(v)))
          .Bind(2, v.reason)
          .Bind(3, v.startedAt)
          .Bind(4, v.micros)
          .Bind(5, static_cast<std::int64_t>(std::time(nullptr)))
          .Bind(6, id)
          .Step();
      for (std::size_t i = 0; i < v.games.size(); ++i) {
        const VerifiedGame& g = v.games[i];
        Statement ins(db_,
                      "INSERT INTO games (run_id, idx, type, score, level, distance, ending, typed_name) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        ins.Bind(1, id)
            .Bind(2, static_cast<std::int64_t>(i))
            .Bind(3, static_cast<std::int64_t>(g.type))
            .Bind(4, static_cast<std::int64_t>(g.score))
            .Bind(5, static_cast<std::int64_t>(g.level))
            .Bind(6, g.distance)
            .Bind(7, g.end)
            .Bind(8, CleanName(g.typedName))
            .Step();
      }
      Exec("COMMIT");
      // Called only after COMMIT, so a woken WaitForTableChange reads the new rows.
      Changed();
      return true;
    } catch (...) {
      Exec("ROLLBACK");
      throw;
    }
  }

  // Only the holding worker can release a run, and only while it is queued. Clearing the lease
  // lets Claim hand the run out at once instead of waiting for lease_until to pass.
  void Release(const std::string& id, const std::string& worker) override {
    std::lock_guard lock(mutex_);
    Statement u(db_, "UPDATE runs SET worker = '', lease_until = 0 WHERE id = ? AND worker = ? AND state = 'queued'");
    u.Bind(1, id).Bind(2, worker).Step();
  }

  std::vector<TableEntry> Table(int type, int limit) override {
    std::lock_guard lock(mutex_);
    // The two placeholders are bound to type and limit. The eight columns are read by position.
    Statement s(db_, TableQuery("?", "?"));
    s.Bind(1, static_cast<std::int64_t>(type)).Bind(2, static_cast<std::int64_t>(limit));
    std::vector<TableEntry> rows;
    while (s.Step()) {
      TableEntry e;
      e.runId = s.Text(0);
      e.game = static_cast<int>(s.Int(1));
      e.name = s.Text(2);
      e.score = static_cast<int>(s.Int(3));
      e.level = static_cast<int>(s.Int(4));
      e.distance = s.Real(5);
      e.startedAt = s.Int(6);
      e.micros = s.Int(7);
      rows.push_back(e);
    }
    return rows;
  }

  bool Remove(const std::string& id) override {
    std::lock_guard lock(mutex_);
    Statement u(db_, "UPDATE runs SET removed = 1 WHERE id = ?");
    u.Bind(1, id).Step();
    // SQLite counts a matched row even when removed was already 1. found therefore means the id
    // exists. Changed runs even when nothing matched.
    bool found = sqlite3_changes(db_) > 0;
    Changed();
    return found;
  }

  std::vector<std::pair<std::string, long>> Counts() override {
    std::lock_guard lock(mutex_);
    // One pair per state that has rows, sorted by state name. A state with no rows does not
    // appear.
    Statement s(db_, "SELECT state, COUNT(*) FROM runs GROUP BY state ORDER BY state");
    std::vector<std::pair<std::string, long>> counts;
    while (s.Step()) counts.emplace_back(s.Text(0), static_cast<long>(s.Int(1)));
    return counts;
  }

  // Handles at most 1000 runs per call, so emptying a large backlog takes repeated calls until one
  // returns 0. The ids are collected before any UPDATE so the SELECT is finalized first. kept is
  // cleared even if the unlink fails.
  long DropRejectedRecordings(std::int64_t finishedBefore) override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    {
      Statement s(db_, "SELECT id FROM runs WHERE state = 'rejected' AND kept = 1 AND finished_at < ? LIMIT 1000");
      s.Bind(1, finishedBefore);
      while (s.Step()) ids.push_back(s.Text(0));
    }
    for (const std::string& id : ids) {
      if (IsRunId(id)) ::unlink((dir_ + "/runs/" + id + ".zrec").c_str());
      Statement u(db_, "UPDATE runs SET kept = 0 WHERE id = ?");
      u.Bind(1, id).Step();
    }
    return static_cast<long>(ids.size());
  }

  // Returns true when this process's counter has moved since the last call, or when SQLite's
  // data_version has changed; that value changes on commits made through other connections.
  // Otherwise it waits in slices of at most 100 ms. For example, a 250 ms timeout with no change
  // waits 100, 100 and 50 ms, then returns false.
  bool WaitForTableChange(std::chrono::milliseconds timeout) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // This process's own changes are counted; another's (--remove) show
      // in SQLite's data version.
      unsigned long now = changes_.load();
      if (now != seen_) {
        seen_ = now;
        return true;
      }
      {
        std::lock_guard lock(mutex_);
        std::int64_t version = DataVersion();
        if (version != dataVersion_) {
          dataVersion_ = version;
          return true;
        }
      }
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      std::unique_lock lock(changeMutex_);
      // The cap of 100 ms makes the data version get polled again even if no notify arrives.
      changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)),
                        [&] { return changes_.load() != seen_; });
    }
  }

 private:
  // Called with mutex_ held, after Finish commits and after Remove.
  void Changed() {
    ++changes_;
    changed_.notify_all();
  }

  std::int64_t DataVersion() {
    Statement s(db_, "PRAGMA data_version");
    // data_version is per connection; if no row comes back, 0 is used.
    return s.Step() ? s.Int(0) : 0;
  }

  // Recordings a killed server left half-written: never a run's.
  void RemoveHalfWritten() {
    std::string folder = dir_ + "/runs";
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // A name is taken only if it starts with '.', ends with ".part" and is longer than 6
      // characters. That skips "." and "..", and the shortest match is ".x.part", which is
      // WriteRecording's temporary name pattern.
      if (name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0)
        ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
  }

  // Runs one or more ';'-separated statements and discards any rows. SQLite's error text is copied
  // before being freed.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw StoreError("SQLite: " + text);
    }
  }

  // schema_version gets one row per applied step, and the highest row is the current version. Each
  // step commits together with its row, so a failure leaves the last whole step in place. For
  // example, version 2 with 4 steps runs steps[2] and steps[3] and inserts 3 and 4.
  void Migrate() {
    Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    std::int64_t version = 0;
    {
      Statement s(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
      if (s.Step()) version = s.Int(0);
    }
    std::vector<std::string> steps = Migrations("BLOB", "INTEGER");
    if (version > static_cast<std::int64_t>(steps.size()))
      throw StoreError("the database is of a newer version (" + std::to_string(version) + ") than this server");
    for (std::size_t v = static_cast<std::size_t>(version); v < steps.size(); ++v) {
      Exec("BEGIN IMMEDIATE");
      try {
        Exec(steps[v]);
        Exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(v + 1) + ")");
        Exec("COMMIT");
      } catch (...) {
        Exec("ROLLBACK");
        throw;
      }
    }
  }

  // Kept before its row: a run in the database always has its recording.
  void WriteRecording(const std::string& id, const std::string& bytes) {
    std::string folder = dir_ + "/runs";
    std::string final = folder + "/" + id + ".zrec";
    // The leading dot and the .part suffix match what RemoveHalfWritten deletes at startup.
    std::string temp = folder + "/." + id + ".part";
    ::unlink(temp.c_str());
    // The stale file was unlinked just before, so O_EXCL succeeds. O_EXCL with O_NOFOLLOW then
    // refuses anything that appears at the name in between, including a link.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError("cannot write " + temp + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      // A write of 0 bytes is treated as a failure. Short writes just continue from done.
      if (put <= 0) {
        int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw StoreError("cannot write " + temp + ": " + std::strerror(e));
      }
      done += static_cast<std::size_t>(put);
    }
    // The file is synced before the rename, so the name never points at unwritten data. The rename
    // replaces any earlier file of that name in one step. The first of the three steps to fail
    // stops the rest.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), final.c_str()) != 0) {
      int e = errno;
      ::unlink(temp.c_str());
      throw StoreError("cannot keep " + final + ": " + std::strerror(e));
    }
    // Syncing the folder makes the rename itself durable before the row is inserted. A failure
    // here is ignored.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }

  std::string dir_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  // Counts Changed calls; seen_ is the count WaitForTableChange last reported.
  std::atomic<unsigned long> changes_{0};
  unsigned long seen_ = 0;
  // The last data_version seen, starting from the constructor's reading.
  std::int64_t dataVersion_ = 0;
  // Pairs only with changed_ for waiting; the database calls run under mutex_.
  std::mutex changeMutex_;
  std::condition_variable changed_;
};

}  // namespace

// Any StoreError from opening, creating or migrating the database propagates to the caller.
std::unique_ptr<Store> OpenSqliteStore(const std::string& dataDir) {
  return std::make_unique<SqliteStore>(dataDir);
}

}  // namespace zorax::server
