// The checking child's sandbox: namespaces, a root of its own, an identity of
// its own, NoNewPrivs and the system-call list (libseccomp).
#include "server/check_sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zorax::server {

namespace {

// Reads errno, so it must follow the failing call before anything else can change errno.
std::string Why(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

bool WriteFile(const std::string& path, const std::string& text) {
  // Opens an existing file only and writes once; the /proc identity files take their value in a
  // single write, and a short write counts as failure.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The atime and other flags a bind mount keeps when made read-only: a user
// namespace may not change those it inherited.
unsigned long KeptFlags(const std::string& path) {
  // Turns statvfs bits back into mount flags, e.g. a nosuid, relatime filesystem gives MS_NOSUID |
  // MS_RELATIME; if statvfs fails, none are kept.
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// A root of its own: a read-only tmpfs holding the recording (bound
// read-only) and an empty tmpfs for the playback; the machine's own root is
// let go.
bool MakeRoot(const std::string& folder, const std::string& recordingName, bool asRoot, std::string& why) {
  // Private propagation comes first, so no mount made below appears in the namespace this one was
  // copied from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why = Why("private mounts"), false;
  const std::string root = folder + "/root";
  if (::mkdir(root.c_str(), 0700) != 0) return why = Why("mkdir " + root), false;
  const unsigned long locked = MS_NOSUID | MS_NODEV | MS_NOEXEC;
  if (::mount("zorax-check", root.c_str(), "tmpfs", locked, "size=64k,mode=0755") != 0)
    return why = Why("tmpfs root"), false;
  const std::string recording = root + kSandboxRecording;
  const std::string temporary = root + kSandboxTemporary;
  // A bind mount of a file needs an existing file to land on.
  int placeholder = ::open(recording.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (placeholder < 0) return why = Why("placeholder"), false;
  ::close(placeholder);
  const std::string source = folder + "/" + recordingName;
  if (::mount(source.c_str(), recording.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return why = Why("binding the recording"), false;
  // MS_RDONLY is ignored when a bind mount is made, so a remount follows, repeating the flags
  // already on the mount, which a user namespace may not clear.
  if (::mount(nullptr, recording.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | locked | KeptFlags(recording),
              nullptr) != 0)
    return why = Why("the recording read-only"), false;
  if (::mkdir(temporary.c_str(), 0700) != 0) return why = Why("mkdir tmp"), false;
  std::string options = "size=4m,mode=0700";
  // As root, the scratch tmpfs belongs to the check user that root becomes in BecomeCheckUser, so
  // the playback can still write there.
  if (asRoot) options += ",uid=" + std::to_string(kCheckUid) + ",gid=" + std::to_string(kCheckGid);
  if (::mount("zorax-check-tmp", temporary.c_str(), "tmpfs", locked, options.c_str()) != 0)
    return why = Why("tmpfs tmp"), false;
  // The new root in place of the old, which is then let go of altogether.
  if (::chdir(root.c_str()) != 0) return why = Why("chdir root"), false;
  // pivot_root with '.' twice stacks the old root on the new one's mount point; detaching '.' then
  // removes the old root, leaving only the tmpfs.
  if (::syscall(SYS_pivot_root, ".", ".") != 0) return why = Why("pivot_root"), false;
  if (::umount2(".", MNT_DETACH) != 0) return why = Why("letting the old root go"), false;
  if (::chdir("/") != 0) return why = Why("chdir /"), false;
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | locked, nullptr) != 0)
    return why = Why("the root read-only"), false;
  return true;
}

// Root's way: the check becomes a user of its own for good.
bool BecomeCheckUser(std::string& why) {
  // This order is needed: once setresuid leaves root, the groups and group id may no longer be
  // changed.
  if (::setgroups(0, nullptr) != 0) return why = Why("setgroups"), false;
  if (::setresgid(kCheckGid, kCheckGid, kCheckGid) != 0) return why = Why("setresgid"), false;
  if (::setresuid(kCheckUid, kCheckUid, kCheckUid) != 0) return why = Why("setresuid"), false;
  return true;
}

// In a user namespace of its own the check is kCheckUid; the capabilities
// that made its mounts are then given up.
bool MapIdentity(uid_t outerUid, gid_t outerGid, std::string& why) {
  // The kernel wants 'deny' in setgroups before an unprivileged process writes gid_map. Each map
  // has one line for a single id: outer uid 1000 is written as kCheckUid followed by '1000 1'.
  if (!WriteFile("/proc/self/setgroups", "deny")) return why = Why("setgroups deny"), false;
  if (!WriteFile("/proc/self/uid_map", std::to_string(kCheckUid) + " " + std::to_string(outerUid) + " 1"))
    return why = Why("uid_map"), false;
  if (!WriteFile("/proc/self/gid_map", std::to_string(kCheckGid) + " " + std::to_string(outerGid) + " 1"))
    return why = Why("gid_map"), false;
  return true;
}

bool DropCapabilities(std::string& why) {
  // EINVAL for capability numbers this kernel lacks is passed over; any other error fails.
  for (int cap = 0; cap <= 63; ++cap) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) return why = Why("dropping bounds"), false;
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Version 3 uses two data words for 64 capability bits; all zero empties the effective,
  // permitted and inheritable sets.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capset, &header, data) != 0) return why = Why("capset"), false;
  return true;
}

// What a replay needs, and nothing else: files in its own folders, memory,
// the clock, signals to itself. Anything else fails with EPERM.
bool LoadFilter(std::string& why) {
  // A call not added below returns EPERM rather than killing the process, so the replay sees an
  // error it can report.
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return why = "seccomp_init failed", false;
  static const char* const kAllowed[] = {
      // memory
      "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "mincore",
      // files, in the folders the mount namespace shows
      "read", "write", "readv", "writev", "pread64", "pwrite64", "lseek", "close", "dup", "dup2", "dup3", "fcntl",
      "fstat", "newfstatat", "statx", "stat", "lstat", "access", "faccessat", "faccessat2", "open", "openat",
      "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2", "getdents64",
      "fsync", "fdatasync", "ftruncate", "fchmod", "fchmodat", "umask", "statfs", "fstatfs", "chdir", "fchdir",
      "getcwd", "readlink", "readlinkat",
      // the sanitizers' test of a readable address (a pipe of its own)
      "pipe", "pipe2",
      // the process itself
      "exit", "exit_group", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall",
      "futex", "set_robust_list", "rseq", "set_tid_address", "getpid", "gettid", "getppid", "getuid", "geteuid",
      "getgid", "getegid", "getgroups", "sched_yield", "sched_getaffinity", "getrlimit", "prlimit64", "setrlimit",
      "getrusage", "getrandom", "uname",
      // time
      "clock_gettime", "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep"};
  bool ok = true;
  for (const char* name : kAllowed) {
    int number = ::seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) continue;  // not on this architecture
    // One rule that fails to add leaves ok false, and the filter is then not loaded.
    if (::seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0) != 0) ok = false;
  }
  // Signals only to itself (abort, a crash report); isatty only.
  const auto self = static_cast<scmp_datum_t>(::getpid());
  if (::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self)) != 0) ok = false;
  if (::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) != 0) ok = false;
  if (::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, TCGETS)) != 0) ok = false;
  // errno is set before Why reads it; the context is released either way, and a loaded filter
  // stays with the process.
  if (ok && ::seccomp_load(filter) != 0) {
    ok = false;
    errno = EPERM;
  }
  ::seccomp_release(filter);
  if (!ok) why = Why("the system-call filter");
  return ok;
}

}  // namespace

// Steps run in order, each needing the last: namespaces, the id map (non-root), the new root,
// giving up privileges, then no new processes, NoNewPrivs and the filter. A missing namespace or
// root only weakens the sandbox, noted in state; false comes only when root cannot prepare its
// fallback folder or a later step fails.
bool EnterSandbox(const std::string& folder, const std::string& recordingName, SandboxState& state,
                  std::string& recordingPath) {
  recordingPath = folder + "/" + recordingName;
  // Root can make namespaces without a user namespace and later becomes kCheckUid; anyone else
  // needs a user namespace to mount at all.
  const bool asRoot = ::geteuid() == 0;
  const uid_t outerUid = ::getuid();
  const gid_t outerGid = ::getgid();
  const int isolate = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS;
  std::string why;
  // unshared, mapped and rooted each need the one before, and why keeps the reason of the first
  // that failed.
  const bool unshared = ::unshare(isolate | (asRoot ? 0 : CLONE_NEWUSER)) == 0;
  if (!unshared) why = Why(asRoot ? "no mount namespace" : "no user namespace");
  const bool mapped = unshared && (asRoot || MapIdentity(outerUid, outerGid, why));
  const bool rooted = mapped && MakeRoot(folder, recordingName, asRoot, why);
  if (!rooted && asRoot) {
    // Without a root of its own the check still leaves root behind: a
    // folder for the playback that its user may write in.
    const std::string temporary = folder + "/tmp";
    // An existing folder is accepted; the chown lets the check user still write there once root is
    // given up.
    if ((::mkdir(temporary.c_str(), 0700) != 0 && errno != EEXIST) ||
        ::chown(temporary.c_str(), kCheckUid, kCheckGid) != 0) {
      state.note = Why("the check's folder");
      return false;
    }
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::setenv("HOME", temporary.c_str(), 1);
    ::chdir(temporary.c_str());
  }
  std::string dropWhy;
  // Root always drops to kCheckUid; others drop capabilities only when their user namespace was
  // mapped.
  if (asRoot ? !BecomeCheckUser(dropWhy) : mapped && !DropCapabilities(dropWhy)) {
    state.note = "the check cannot give up its privileges: " + dropWhy;
    return false;
  }
  if (rooted) {
    state.isolated = true;
    // Only here is the check isolated: every path now names a place inside the new root.
    recordingPath = kSandboxRecording;
    ::chdir(kSandboxTemporary);
    ::setenv("TMPDIR", kSandboxTemporary, 1);
    ::setenv("HOME", kSandboxTemporary, 1);
  } else {
    // The note names what is missing, e.g. 'checks see the server's files and run as its user: no
    // user namespace (...)'; a network namespace alone is then still tried.
    state.note = std::string("checks see the server's files") + (asRoot ? "" : " and run as its user") + ": " + why;
    // At least no network, where the system allows that much.
    if (!unshared && ::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      state.note += "; and they have its network";
  }
  // A zero process limit makes any further fork or clone fail.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_NPROC, &none);
  // NoNewPrivs must be set before a process without CAP_SYS_ADMIN may load a seccomp filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    state.note = Why("NoNewPrivs");
    return false;
  }
  // The filter comes last because mount, unshare, setresuid and prctl, used above, are not on its
  // list.
  if (!LoadFilter(why)) {
    state.note = why;
    return false;
  }
  state.filtered = true;
  return true;
}

std::string SandboxNote() {
  // Tries the sandbox once per process in a throwaway child and keeps the text: empty means full
  // isolation, anything else says what is missing.
  static std::once_flag once;
  static std::string note;
  std::call_once(once, [] {
    // A child that would be a check: a folder with a recording in it.
    char name[] = "/tmp/zorax-sandbox-probe-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      note = Why("cannot try the check's sandbox");
      return;
    }
    std::string folder = name;
    ::chmod(folder.c_str(), 0711);
    int fd = ::open((folder + "/run.zrec").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      note = Why("cannot try the check's sandbox");
      return;
    }
    // Done in a child, so the namespaces, identity and filter never reach the server; the note
    // comes back through the pipe.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      SandboxState state;
      std::string path;
      bool entered = EnterSandbox(folder, "run.zrec", state, path);
      // Empty only when entering succeeded with a root of its own.
      std::string text = entered && state.isolated ? "" : state.note.empty() ? "the sandbox failed" : state.note;
      ssize_t put = ::write(pipeFds[1], text.data(), text.size());
      (void)put;
      _exit(0);
    }
    ::close(pipeFds[1]);
    // Read until end of file, which comes when the child exits, since the parent's write end was
    // closed above.
    std::string text;
    char buffer[512];
    ssize_t got;
    while (pid > 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    // The cleanup that follows removes the file and any root or tmp folder the child made; outside
    // its mount namespace they are plain empty folders.
    note = pid < 0 ? "cannot try the check's sandbox" : text;
    ::unlink((folder + "/run.zrec").c_str());
    ::rmdir((folder + "/root").c_str());
    ::rmdir((folder + "/tmp").c_str());
    ::rmdir(folder.c_str());
  });
  return note;
}

std::string ProbeSandbox(const std::string& forbiddenPath) {
  // Each attempt reads ALLOWED, or 'refused' with the current errno text.
  auto outcome = [](bool allowed) { return allowed ? std::string("ALLOWED") : Why("refused"); };
  std::string report = "probe:";
  int fd = ::open(forbiddenPath.c_str(), O_RDONLY | O_CLOEXEC);
  report += " open the database " + outcome(fd >= 0) + ";";
  if (fd >= 0) ::close(fd);
  // Creating a file either beside the database or at the filesystem's top counts as writing
  // outside.
  fd = ::open((forbiddenPath + "-written").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  bool wroteBeside = fd >= 0;
  if (fd >= 0) ::close(fd);
  fd = ::open("/zorax-check-outside", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  report += " write outside its folder " + outcome(fd >= 0 || wroteBeside) + ";";
  if (fd >= 0) ::close(fd);
  pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  // Only a failed fork, pid -1, counts as refused.
  report += " fork " + outcome(pid >= 0) + ";";
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = false;
  if (s >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 9 on loopback: ECONNREFUSED still counts as ALLOWED, since a network answered; a socket
    // that cannot be made counts as refused.
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == ECONNREFUSED;
    ::close(s);
  }
  report += " connect " + outcome(connected);
  return report;
}

}  // namespace zorax::server
