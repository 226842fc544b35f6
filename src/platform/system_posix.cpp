// The process's environment and private temporary folders on POSIX systems.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace zorax {

std::string GetEnv(std::string_view name) {
  // Unset and set-to-empty both give an empty string; the copy supplies the terminating null that
  // a string_view may lack.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

void SetEnv(std::string_view name, const char* value) {
  std::string key(name);
  // A null value removes the variable; otherwise an existing one is overwritten.
  if (value != nullptr) {
    ::setenv(key.c_str(), value, 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

std::string MakeTemporaryFolder(std::string_view prefix, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR counts only as an absolute path. mkdtemp replaces the six X's in place and creates the
  // folder, hence the writable buffer.
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + std::string(prefix) +
                        "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    error = "(" + pattern + "): " + std::strerror(errno);
    return "";
  }
  return name.data();
}

std::FILE* OpenHostFile(const std::string& hostPath, const char* mode) {
  // The "e" mode letter opens the file close-on-exec, as O_CLOEXEC does in OpenHostDescriptor.
  std::string closeOnExec = std::string(mode) + "e";
  return std::fopen(hostPath.c_str(), closeOnExec.c_str());
}

int OpenHostDescriptor(const std::string& hostPath, int flags, int permissions) {
  return ::open(hostPath.c_str(), flags | O_CLOEXEC, permissions);
}

int FlushHostDescriptor(int fd) { return ::fsync(fd); }

int ReplaceHostFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }

}  // namespace zorax
