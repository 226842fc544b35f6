// zorax-server: the online high-score tables, where every score is proven
// by replaying its run. The command line, the signals, then the server.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "server/check_child.h"
#include "server/server.h"
#include "server/store.h"

namespace {

int Main(int argc, char** argv) {
  using namespace zorax::server;
  ServerOptions options;
  bool help = false;
  std::string error;
  if (!ParseServerOptions(argc, argv, options, help, error)) {
    std::fprintf(stderr, "zorax-server: %s\nTry 'zorax-server --help'.\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(ServerUsage().c_str(), stdout);
    return 0;
  }
  if (!options.checkFile.empty())
    return CheckMain(options.checkFile, options.limits.baseSeconds, options.limits.secondsPerRecorded);

  // SIGTERM and SIGINT are taken by one thread, which asks the server to stop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Store> store;
  try {
    store = options.database.empty() ? OpenSqliteStore(options.dataDir) : OpenPostgresStore(options.database);
  } catch (const StoreError& e) {
    std::fprintf(stderr, "zorax-server: %s\n", e.what());
    return 1;
  }
  if (!options.remove.empty()) {
    if (!store->Remove(options.remove)) {
      std::fprintf(stderr, "zorax-server: no run %s\n", options.remove.c_str());
      return 1;
    }
    std::printf("run %s is off the tables\n", options.remove.c_str());
    return 0;
  }

  std::atomic<bool> stop{false};
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (!stop) std::fprintf(stderr, "zorax-server: %s: stopping\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
    stop = true;
  });
  int status = RunServer(options, *store, stop);
  // Wake the signal thread if the server stopped on its own.
  if (signalThread.joinable()) {
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorax-server: %s\n", e.what());
    return 1;
  }
}
