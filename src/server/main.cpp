// zorax-server: the online high-score tables, where every score is proven
// by replaying its run. The command line, the signals, then the server.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "server/check_child.h"
#include "server/server.h"
#include "server/store.h"

namespace {

// The checks make their folders under TMPDIR: this process gives them a
// folder of its own there, locked while it lives. A folder whose lock no
// one holds is a killed server's, and goes (with its checks' folders).
// Returns the folder, "" when it could not be made (the checks then use
// TMPDIR itself).
std::string OwnTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  if (DIR* d = ::opendir(base.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("zorax-server-", 0) != 0) continue;
      std::string folder = base + "/" + name;
      int lock = ::open((folder + "/lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (lock < 0) continue;
      if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::fprintf(stderr, "zorax-server: removed %s, left by a server that was killed\n", folder.c_str());
      }
      ::close(lock);
    }
    ::closedir(d);
  }
  std::string pattern = base + "/zorax-server-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  // The checks' own user passes through it (never lists it) to its folder.
  ::chmod(pattern.c_str(), 0711);
  int lock = ::open((pattern + "/lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return "";
  // The lock stays open (and held) until the process ends.
  ::setenv("TMPDIR", pattern.c_str(), 1);
  return pattern;
}

// As many connections as the system lets this process hold.
void RaiseOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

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

  RaiseOpenFiles();
  std::string temporary = OwnTemporaryFolder();
  // Data files are the server's alone.
  ::umask(077);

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
  if (!temporary.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temporary, ec);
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
