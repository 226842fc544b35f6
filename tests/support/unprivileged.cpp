// Child processes that become an unprivileged user for the permission cases.
#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zorax {

namespace fs = std::filesystem;

// Takes the uid and primary gid of "nobody" unless that account is missing or is uid 0, in which
// case the 65534 defaults stay. groups_ stays empty, so Become drops every supplementary group.
UnprivilegedPlayer::UnprivilegedPlayer() {
  if (const passwd* pw = ::getpwnam("nobody"); pw != nullptr && pw->pw_uid != 0) {
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  // Only root can switch to another user, so as any other user the object is built but RunAsPlayer
  // and StartAsPlayer refuse with this reason.
  if (::geteuid() != 0) {
    unavailable_ = "the tests run as user " + std::to_string(::geteuid()) +
                   ", not as root: no folder can be made another user's, and no other user can be become";
  }
}

UnprivilegedPlayer::UnprivilegedPlayer(uid_t uid, gid_t gid, std::vector<gid_t> groups)
    : uid_(uid), gid_(gid), groups_(std::move(groups)) {
  if (::geteuid() != 0) {
    unavailable_ = "the tests run as user " + std::to_string(::geteuid()) + ", not as root";
  }
}

std::string UnprivilegedPlayer::Become() const {
  // Groups are set before the user: once setresuid drops root, the process may no longer change
  // its groups.
  if (::setgroups(groups_.size(), groups_.data()) != 0)
    return std::string("setgroups: ") + std::strerror(errno);
  if (::setresgid(gid_, gid_, gid_) != 0) return std::string("setresgid: ") + std::strerror(errno);
  if (::setresuid(uid_, uid_, uid_) != 0) return std::string("setresuid: ") + std::strerror(errno);
  uid_t r = 0, e = 0, s = 0;
  // All three uids are checked, since a saved uid of 0 would let the child become root again.
  if (::getresuid(&r, &e, &s) != 0 || r != uid_ || e != uid_ || s != uid_) return "still another user";
  // getgroups with a size of 0 returns the number of supplementary groups without filling any
  // array.
  if (::getgroups(0, nullptr) != static_cast<int>(groups_.size())) return "other supplementary groups left";
  // A user that keeps capabilities ignores permissions as root does.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The CapEff value is a hex mask, and strtoull skips the spaces after the label. If /proc
    // cannot be read, the loop never runs and this check passes.
    if (line.rfind("CapEff:", 0) == 0 && std::strtoull(line.c_str() + 7, nullptr, 16) != 0) {
      return "capabilities left: " + line;
    }
  }
  return "";
}

int UnprivilegedPlayer::RunAsPlayer(const std::function<int()>& body, std::string& skipped) const {
  if (!unavailable_.empty()) {
    skipped = unavailable_;
    return -1;
  }
  // The pipe carries the child's reason when Become fails. The child writes only on failure, so an
  // empty read means the body ran.
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe");
  // Flushes stdio buffers so the child does not write the parent's pending output a second time.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(channel[0]);
    std::string why = Become();
    // 255 means Become failed and 254 means the body threw. Both are above 200, so the parent
    // reports -2 unless the pipe held a reason. _exit skips the child's atexit handlers and static
    // destructors.
    int result = 255;
    if (why.empty()) {
      try {
        result = body();
      } catch (...) {
        result = 254;
      }
    } else {
      ssize_t put = ::write(channel[1], why.data(), why.size());
      (void)put;
    }
    ::_exit(result);
  }
  ::close(channel[1]);
  std::string why;
  char buffer[256];
  // Reads until end of file, which comes only after the child exits, because the parent has
  // already closed its own write end.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) why.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A reason from the pipe wins over the exit status, which would otherwise be 255 and read as a
  // death.
  if (!why.empty()) {
    skipped = "cannot become user " + std::to_string(uid_) + ": " + why;
    return -1;
  }
  // For example, a body returning 3 gives 3, a body that throws exits 254 and gives -2, and a
  // child killed by a signal gives -2.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 200) return -2;
  return WEXITSTATUS(status);
}

// There is no pipe here, so a failed Become shows only as exit status 255 when the caller waits
// for the pid.
pid_t UnprivilegedPlayer::StartAsPlayer(const std::function<int()>& body, std::string& skipped) const {
  if (!unavailable_.empty()) {
    skipped = unavailable_;
    return -1;
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int result = 255;
    if (Become().empty()) {
      try {
        result = body();
      } catch (...) {
        result = 254;
      }
    }
    ::_exit(result);
  }
  return pid;
}

namespace {

// Runs a system command (no shell) quietly; its exit status, -1 when it
// could not run. The account tools wait for no lock: a busy one is tried
// again for a while (tests made in parallel add users at the same time).
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
  // Retries only a failed run whose output mentions a lock: at most 100 more tries 50 ms apart,
  // about five seconds.
  for (int attempt = 0;; ++attempt) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      ::dup2(channel[1], 1);
      ::dup2(channel[1], 2);
      ::close(channel[0]);
      // execv searches no PATH, so args[0] must be the tool's full path. A failed exec exits 127.
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool killed by a signal counts as -1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    bool busy = text.find("lock") != std::string::npos || text.find("try again") != std::string::npos;
    if (code != 0 && busy && attempt < 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (output != nullptr) *output = text;
    return code;
  }
}

constexpr const char* kUserPrefix = "zxtest-";

// Users and groups of tests that died before they could remove them.
void RemoveLeftoverUsers() {
  // Matches names of the form prefix, one kind letter, then a process number, e.g. "zxtest-p4321"
  // gives 4321. A name is stale only if kill reports ESRCH; EPERM means the process still lives.
  auto ended = [](const char* name) {
    std::size_t length = std::strlen(kUserPrefix);
    if (std::strncmp(name, kUserPrefix, length) != 0 || name[length] == '\0') return false;
    long pid = std::strtol(name + length + 1, nullptr, 10);
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  };
  // Names are collected first and removed only after each enumeration has ended.
  std::vector<std::string> users, groups;
  ::setpwent();
  while (const passwd* pw = ::getpwent()) {
    if (ended(pw->pw_name)) users.push_back(pw->pw_name);
  }
  ::endpwent();
  ::setgrent();
  while (const struct group* gr = ::getgrent()) {
    if (ended(gr->gr_name)) groups.push_back(gr->gr_name);
  }
  ::endgrent();
  for (const std::string& u : users) RunTool({"/usr/sbin/userdel", u});
  for (const std::string& g : groups) RunTool({"/usr/sbin/groupdel", g});
}

}  // namespace

// Every early return leaves unavailable_ set and player_ or other_ possibly null, so callers must
// check unavailable() before player() or other().
SharedFolderUsers::SharedFolderUsers() {
  if (::geteuid() != 0) {
    unavailable_ =
        "the tests run as user " + std::to_string(::geteuid()) + ", not as root: no users can be made";
    return;
  }
  for (const char* tool :
       {"/usr/sbin/groupadd", "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/groupdel"}) {
    if (::access(tool, X_OK) != 0) {
      unavailable_ = std::string("no ") + tool + ": no users can be made";
      return;
    }
  }
  RemoveLeftoverUsers();
  const std::string pid = std::to_string(::getpid());
  // The process number keeps names apart between tests running at once, e.g. pid 4321 gives
  // "zxtest-g4321", "zxtest-p4321" and "zxtest-o4321".
  groupName_ = std::string(kUserPrefix) + "g" + pid;
  std::string output;
  if (RunTool({"/usr/sbin/groupadd", groupName_}, &output) != 0) {
    unavailable_ = "groupadd " + groupName_ + " failed: " + output;
    // Cleared so the destructor does not delete a group this object failed to make.
    groupName_.clear();
    return;
  }
  const struct group* gr = ::getgrnam(groupName_.c_str());
  if (gr == nullptr) {
    unavailable_ = "the group " + groupName_ + " was made but cannot be found";
    return;
  }
  group_ = gr->gr_gid;
  // Each name is stored only after useradd succeeds, so the destructor removes just the accounts
  // that exist.
  for (std::string* name : {&playerName_, &otherName_}) {
    std::string made = std::string(kUserPrefix) + (name == &playerName_ ? "p" : "o") + pid;
    if (RunTool({"/usr/sbin/useradd", "--no-create-home", "--no-user-group", "--home-dir", "/nonexistent",
                 "--shell", "/usr/sbin/nologin", "--groups", groupName_, made},
                &output) != 0) {
      unavailable_ = "useradd " + made + " failed: " + output;
      return;
    }
    *name = made;
    const passwd* pw = ::getpwnam(made.c_str());
    if (pw == nullptr) {
      unavailable_ = "the user " + made + " was made but cannot be found";
      return;
    }
    // The account's own uid and primary gid, with the shared group as its only supplementary
    // group.
    auto user = std::make_unique<UnprivilegedPlayer>(pw->pw_uid, pw->pw_gid, std::vector<gid_t>{group_});
    (name == &playerName_ ? player_ : other_) = std::move(user);
  }
}

// Removes the users before their group. Exit statuses are ignored.
SharedFolderUsers::~SharedFolderUsers() {
  for (const std::string& name : {playerName_, otherName_}) {
    if (!name.empty()) RunTool({"/usr/sbin/userdel", name});
  }
  if (!groupName_.empty()) RunTool({"/usr/sbin/groupdel", groupName_});
}

ReachableFolder::ReachableFolder() {
  // mkdtemp replaces the XXXXXX in place, which needs the string's writable buffer.
  std::string pattern = "/tmp/zorax-player-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder under /tmp");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

ReachableFolder::~ReachableFolder() {
  std::error_code error;
  // Gives every directory found back to its owner as 0700 so remove_all can descend into folders a
  // case locked. Symlinks are not followed. The error_code overloads keep the destructor from
  // throwing; the first error ends the walk.
  for (auto it =
           fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, error);
}

void MakeFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  // Missing parents are made too, but only the last folder gets the owner and mode.
  fs::create_directories(path);
  if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the owner and mode of " + path);
  }
}

void MakeFile(const std::string& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  // Truncates any existing file. A failed write is not detected here, only a failed chown or
  // chmod.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the owner and mode of " + path);
  }
}

}  // namespace zorax
