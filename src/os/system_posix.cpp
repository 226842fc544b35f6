// The process's environment and private temporary folders on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "os/system.h"

namespace zorax {

// Returns "" both when the variable is unset and when it is set to an empty value, so callers
// cannot tell the two apart.
std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

// The overwrite flag 1 replaces any value the variable already has.
void SetEnv(std::string_view name, const char* value) {
  std::string key(name);
  if (value != nullptr) {
    ::setenv(key.c_str(), value, 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

namespace {

// TMPDIR counts only when it is an absolute path. A relative value such as "tmp" falls back to
// "/tmp", just as an unset one does.
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

std::string MakeTemporaryFolder(std::string_view prefix, std::string& error) {
  // With prefix "zorax-" and process 4242 the pattern is "/tmp/zorax-4242-XXXXXX". mkdtemp
  // rewrites the six X's in place, so it needs the writable NUL-ended copy below.
  std::string pattern = TemporaryFolder() + "/" + std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    // The message shows the pattern with its X's, since no name was chosen.
    error = "(" + pattern + "): " + std::strerror(errno);
    return "";
  }
  return name.data();
}

void RemoveTemporaryLeftovers(std::string_view prefix) {
  // "<prefix><process>-XXXXXX": only the player's own folders, of programs
  // that have ended, are cleared; one of a running program (or someone
  // else's) stays.
  const std::string folder = TemporaryFolder();
  // The descriptor is kept so fstatat looks names up in this same opened folder. O_DIRECTORY
  // refuses anything that is not a folder.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  // Once fdopendir succeeds, closedir also closes dirFd, so only the failure path closes it by
  // hand.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  // Paths are gathered first and removed only after the listing is closed, so removals never run
  // during readdir.
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    // "zorax-4242-ab12cd" gives pid 4242 with end at the '-'. A name with no digits, or with no
    // '-' right after them, is skipped.
    long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW stats a link itself, so a link with a matching name fails S_ISDIR and
    // stays.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // This program's number: a folder of an earlier program that had it
    // (this one has not made its own yet).
    if (pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    leftovers.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& path : leftovers) {
    // The folder is the player's own, made for the player alone: what it
    // holds is the playback's, and links in it are removed, never followed.
    std::error_code ec;
    // The error_code overload reports failure without throwing. A folder that cannot be removed is
    // left, and nothing is reported.
    std::filesystem::remove_all(path, ec);
  }
}

std::FILE* OpenHostFile(const std::string& hostPath, const char* mode) {
  // glibc's "e" mode letter opens with close-on-exec, so "rb" becomes "rbe".
  std::string closeOnExec = std::string(mode) + "e";
  return std::fopen(hostPath.c_str(), closeOnExec.c_str());
}

int OpenHostDescriptor(const std::string& hostPath, int flags, int permissions) {
  return ::open(hostPath.c_str(), flags | O_CLOEXEC, permissions);
}

int OpenHostForReading(const std::string& hostPath) {
  // O_NONBLOCK lets opening a FIFO with no writer return at once. Clearing it afterwards makes
  // later reads wait as usual.
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool IsPlainHostFile(const std::string& hostPath) {
  struct stat st {};
  // lstat makes a symlink count as not a plain file, even when it points at one.
  return ::lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t HostFileSize(const std::string& hostPath) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int RemoveHostFile(const std::string& hostPath) { return ::unlink(hostPath.c_str()); }

bool MakePrivateHostFolder(const std::string& hostPath, std::string& error) {
  // EEXIST lets an existing entry through to the checks below. Mode 0700 applies only when this
  // call makes the folder.
  if (::mkdir(hostPath.c_str(), 0700) != 0 && errno != EEXIST) {
    error = hostPath + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0) {
    error = hostPath + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = hostPath + ": not a folder";
    return false;
  }
  // An existing folder is refused if another user owns it or if its group or others may write
  // there.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = hostPath + ": others can write there";
    return false;
  }
  return true;
}

int FlushHostDescriptor(int fd) { return ::fsync(fd); }

// rename replaces `to` in one step, but only within one file system.
int ReplaceHostFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }

}  // namespace zorax
