// Child processes that become an unprivileged user for the permission cases.
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zorax {

namespace fs = std::filesystem;

UnprivilegedPlayer::UnprivilegedPlayer() {
  if (const passwd* pw = ::getpwnam("nobody"); pw != nullptr && pw->pw_uid != 0) {
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  if (::geteuid() != 0) {
    unavailable_ = "the tests run as user " + std::to_string(::geteuid()) +
                   ", not as root: no folder can be made another user's, and no other user can be become";
  }
}

std::string UnprivilegedPlayer::Become() const {
  if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
  if (::setresgid(gid_, gid_, gid_) != 0) return std::string("setresgid: ") + std::strerror(errno);
  if (::setresuid(uid_, uid_, uid_) != 0) return std::string("setresuid: ") + std::strerror(errno);
  uid_t r = 0, e = 0, s = 0;
  if (::getresuid(&r, &e, &s) != 0 || r != uid_ || e != uid_ || s != uid_) return "still another user";
  if (::getgroups(0, nullptr) != 0) return "supplementary groups left";
  // A user that keeps capabilities ignores permissions as root does.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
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
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(channel[0]);
    std::string why = Become();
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
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) why.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!why.empty()) {
    skipped = "cannot become user " + std::to_string(uid_) + ": " + why;
    return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 200) return -2;
  return WEXITSTATUS(status);
}

ReachableFolder::ReachableFolder() {
  std::string pattern = "/tmp/zorax-player-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder under /tmp");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

ReachableFolder::~ReachableFolder() {
  std::error_code error;
  for (auto it =
           fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, error);
}

void MakeFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  fs::create_directories(path);
  if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the owner and mode of " + path);
  }
}

void MakeFile(const std::string& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the owner and mode of " + path);
  }
}

}  // namespace zorax
