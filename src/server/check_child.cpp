// Starting, limiting, watching and reading back the checking child.
#include "server/check_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "recordings/recording.h"
#include "server/check_sandbox.h"

namespace zorax::server {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space at start: a limit on
// it would stop every child, so the sanitizer build leaves it out.
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

constexpr std::size_t kMaxVerdictBytes = 1 << 20;
constexpr int kVerdictFd = 3;

std::once_flag networkProbe;
bool noNetwork = false;
std::string noNetworkWhy;

// In the child, between fork and exec: only calls safe there.
int EnterNetworklessNamespace() {
  if (::unshare(CLONE_NEWNET) == 0) return 0;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) return 0;
  return errno;
}

std::string SignalReason(int sig) {
  switch (sig) {
    case SIGXCPU:
    case SIGKILL:
      return "its check took more processor time than a run of its recorded length needs";
    case SIGXFSZ:
      return "its check wrote more than a run can";
    default:
      return std::string("its check stopped on signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
}

}  // namespace

bool ChildrenHaveNoNetwork(std::string& why) {
  std::call_once(networkProbe, [] {
    pid_t pid = ::fork();
    if (pid == 0) _exit(EnterNetworklessNamespace());
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      noNetwork = WEXITSTATUS(status) == 0;
      if (!noNetwork) noNetworkWhy = std::strerror(WEXITSTATUS(status));
    } else {
      noNetworkWhy = "cannot start a child";
    }
  });
  why = noNetworkWhy;
  return noNetwork;
}

CheckOutcome CheckInChild(const std::string& program, const std::string& recording, const CheckLimits& limits,
                          const std::atomic<bool>& stopping, double graceSeconds) {
  using Clock = std::chrono::steady_clock;
  CheckOutcome outcome;
  auto started = Clock::now();
  auto fail = [&](std::string reason) {
    outcome.verdict.reason = std::move(reason);
    return outcome;
  };

  // A folder of its own, holding the recording and the playback's files.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zorax-check-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    outcome.abandoned = true;
    return fail("cannot make a folder for the check: " + std::string(std::strerror(errno)));
  }
  std::string folder = name.data();
  // The check's own user may pass through (not list) it to its recording.
  ::chmod(folder.c_str(), 0711);
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } cleanup{folder};
  std::string file = folder + "/run.zrec";
  {
    // Readable by the check's own user (the folder keeps everyone else out).
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The server's umask keeps its own files to itself; this one is the check's.
    if (fd >= 0) ::fchmod(fd, 0644);
    if (fd < 0 || ::write(fd, recording.data(), recording.size()) != static_cast<ssize_t>(recording.size())) {
      if (fd >= 0) ::close(fd);
      outcome.abandoned = true;
      return fail("cannot write the recording for the check");
    }
    ::close(fd);
  }

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    outcome.abandoned = true;
    return fail("cannot make a pipe for the check");
  }
  // Everything the child needs, made before the fork.
  std::string base = std::to_string(limits.baseSeconds);
  std::string rate = std::to_string(limits.secondsPerRecorded);
  std::vector<std::string> argStrings = {program, "--check", file, base, rate};
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string tmpVar = "TMPDIR=" + folder;
  std::string homeVar = "HOME=" + folder;
  std::vector<std::string> envStrings = {tmpVar, homeVar, "PATH=/usr/bin:/bin", "LC_ALL=C"};
  for (const char* keep : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) envStrings.push_back(std::string(keep) + "=" + v);
  }
  // The sanitizers' options as given, less the leak check at exit: it starts
  // a tracing thread, which the sandbox forbids. (One ASAN_OPTIONS only: of
  // two, the first would count.)
  const char* asan = std::getenv("ASAN_OPTIONS");
  envStrings.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
  if (!limits.probe.empty()) envStrings.push_back("ZORAX_CHECK_PROBE=" + limits.probe);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlim_t ceiling = static_cast<rlim_t>(limits.ceilingSeconds);

  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    outcome.abandoned = true;
    return fail("cannot start the check");
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // A server killed outright takes its check along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0 || ::dup2(pipeFds[1], kVerdictFd) < 0) _exit(120);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    ::close_range(kVerdictFd + 1, ~0u, 0);
    if (::chdir(folder.c_str()) != 0) _exit(120);
    rlimit cpu{ceiling, ceiling + 1};
    rlimit files{static_cast<rlim_t>(limits.openFiles), static_cast<rlim_t>(limits.openFiles)};
    rlimit size{1 << 20, 1 << 20};
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CORE, &core);
    if (kLimitAddressSpace) {
      rlimit as{static_cast<rlim_t>(limits.addressSpace), static_cast<rlim_t>(limits.addressSpace)};
      ::setrlimit(RLIMIT_AS, &as);
    }
    ::execve(argv[0], argv.data(), envp.data());
    _exit(122);
  }
  ::close(pipeFds[1]);

  // Read the verdict while watching the wall clock and the server's stop.
  std::string output;
  bool killed = false, abandon = false;
  const double wallLimit = limits.ceilingSeconds + 10.0;
  Clock::time_point stopSeen{};
  bool sawStop = false;
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, 100);
    if (ready > 0) {
      char buffer[8192];
      ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
      if (got > 0) {
        if (output.size() < kMaxVerdictBytes) output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (stopping && !sawStop) {
      sawStop = true;
      stopSeen = Clock::now();
    }
    if (sawStop && std::chrono::duration<double>(Clock::now() - stopSeen).count() >= graceSeconds) {
      abandon = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (elapsed > wallLimit) {
      killed = true;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  outcome.maxResidentKb = usage.ru_maxrss;
  if (abandon) {
    outcome.abandoned = true;
    return fail("the server stopped during the check");
  }
  if (killed) return fail("its check took longer than a run of its recorded length needs");
  if (WIFSIGNALED(status)) return fail(SignalReason(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 120) {
    // 120-122: the child could not be set up; nothing to do with the run.
    outcome.abandoned = true;
    return fail("the check could not start (status " + std::to_string(WEXITSTATUS(status)) + ")");
  }
  Verdict verdict;
  if (!VerdictFromJson(output, verdict)) return fail("its check gave no verdict");
  outcome.verdict = verdict;
  return outcome;
}

int CheckMain(const std::string& path, double baseSeconds, double secondsPerRecorded) {
  // Nothing of the recording is read before the sandbox stands.
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  SandboxState sandbox;
  std::string inside;
  if (!EnterSandbox(folder, name, sandbox, inside)) return 121;
  std::string bytes, error;
  Verdict verdict;
  if (const char* probe = std::getenv("ZORAX_CHECK_PROBE")) {
    verdict.reason = ProbeSandbox(probe);
  } else if (!replay::ReadWholeFile(inside, bytes, error)) {
    verdict.reason = error;
  } else {
    verdict = CheckRecording(bytes, baseSeconds, secondsPerRecorded);
  }
  std::string json = VerdictToJson(verdict);
  std::size_t done = 0;
  while (done < json.size()) {
    ssize_t put = ::write(kVerdictFd, json.data() + done, json.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 1;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace zorax::server
