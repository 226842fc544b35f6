// The score server: the HTTP side (submissions, verdicts, tables, the page,
// the recordings and the browser build, health and metrics) and the
// verifying workers, over one Store.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "server/check_child.h"
#include "server/store.h"

namespace zorax::server {

struct ServerOptions {
  std::string dataDir;        // --data (SQLite)
  std::string database;       // --database postgresql://..., --database-file or ZORAX_DATABASE
  std::string host = "127.0.0.1";
  int port = 8080;            // 0: any free port (the log says which)
  std::string site;           // --site: the browser build, served under /play/
  int workers = 1;            // verifying threads, each with one child at a time
  int leaseSeconds = 0;       // 0: the check's ceiling and a margin
  long queueMax = 1000;       // queued runs before submissions get 503
  long queuedPerAddress = 20; // queued runs of one address before its submissions get 429
  double submitsPerMinute = 30;  // per address
  int submitBurst = 10;
  std::vector<std::string> trustedProxies;  // --trust-proxy: whose X-Forwarded-For counts
  int connectionsPerAddress = 64;
  int keepRejectedSeconds = 600;  // a rejected run's recording is dropped after this
  int threads = 0;            // event loops (0: one per core)
  int storageThreads = 4;     // threads for the storage's work off the loops
  CheckLimits limits;
  std::string remove;         // --remove ID: moderation, then exit
  std::string checkFile;      // --check (the child's mode)
};

// Reads the arguments after the program's name; false with `error` set (one
// line) on a fault. `help` is set for --help.
bool ParseServerOptions(int argc, char** argv, ServerOptions& options, bool& help, std::string& error);
std::string ServerUsage();

// Runs until `stop` is set (by the signal handling thread), then finishes or
// gives back running checks and returns. Returns the exit status.
int RunServer(const ServerOptions& options, Store& store, std::atomic<bool>& stop);

// The HTML of a text: & < > " ' as entities.
std::string EscapeHtml(const std::string& text);

}  // namespace zorax::server
