// The score server: the HTTP side (submissions, verdicts, tables, the page,
// the recordings and the browser build, health and metrics) and the
// verifying workers, over one Store.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "server/check_child.h"
#include "server/store.h"

namespace zorax::server {

struct ServerOptions {
  std::string dataDir;        // --data (SQLite)
  std::string database;       // --database postgresql://...
  std::string host = "127.0.0.1";
  int port = 8080;            // 0: any free port (the log says which)
  std::string site;           // --site: the browser build, served under /play/
  int workers = 1;            // verifying threads, each with one child at a time
  int leaseSeconds = 0;       // 0: the check's ceiling and a margin
  long queueMax = 1000;       // queued runs before submissions get 503
  double submitsPerMinute = 30;  // per address
  int submitBurst = 10;
  bool trustProxy = false;    // take the address from X-Forwarded-For (behind a local proxy)
  int readTimeoutSeconds = 5;
  int threads = 32;           // connections served at once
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
