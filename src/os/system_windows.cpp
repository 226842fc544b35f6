// The process's environment and private temporary folders on Windows.
#include <windows.h>
// (winbase.h still defines the 16-bit Yield() as a macro.)
#undef Yield

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "os/system.h"

namespace zorax {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
  }
  return narrow;
}

}  // namespace

// The wide-character environment, in UTF-8 as the game keeps text, so a
// folder under "C:\Users\Zoë" survives whatever the system's code page.
std::string GetEnv(std::string_view name) {
  const wchar_t* value = ::_wgetenv(Wide(std::string(name)).c_str());
  return value != nullptr ? Utf8(value) : "";
}

void SetEnv(std::string_view name, const char* value) {
  // The C library's copy, which GetEnv reads, and the process's own, which
  // programs started from here inherit.
  std::wstring key = Wide(std::string(name));
  std::wstring wide = value != nullptr ? Wide(value) : std::wstring();
  ::_wputenv_s(key.c_str(), wide.c_str());
  ::SetEnvironmentVariableW(key.c_str(), value != nullptr ? wide.c_str() : nullptr);
}

// Windows keeps each user's temporary folder apart, and its own clean-up
// empties it; a folder left by a killed playback stays until then.
void RemoveTemporaryLeftovers(std::string_view) {}

std::string MakeTemporaryFolder(std::string_view prefix, std::string& error) {
  wchar_t base[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    error = "no temporary folder";
    return "";
  }
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::wstring path = std::wstring(base, length) + Wide(name);
    // A new folder, never one someone else made first.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return Utf8(path);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  error = "(in " + Utf8(std::wstring(base, length)) + ")";
  return "";
}

std::FILE* OpenHostFile(const std::string& hostPath, const char* mode) {
  // Binary already ("b" in the mode); N: not inherited.
  std::wstring wideMode = Wide(std::string(mode) + "N");
  return ::_wfopen(Wide(hostPath).c_str(), wideMode.c_str());
}

int OpenHostDescriptor(const std::string& hostPath, int flags, int permissions) {
  return ::_wopen(Wide(hostPath).c_str(), flags | _O_BINARY | _O_NOINHERIT, permissions);
}

// Windows has no pipes in its file names' way: a plain open.
int OpenHostForReading(const std::string& hostPath) { return OpenHostDescriptor(hostPath, _O_RDONLY); }

namespace {

bool Attributes(const std::string& hostPath, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return ::GetFileAttributesExW(Wide(hostPath).c_str(), GetFileExInfoStandard, &data) != 0;
}

}  // namespace

bool IsPlainHostFile(const std::string& hostPath) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return Attributes(hostPath, data) &&
         (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::int64_t HostFileSize(const std::string& hostPath) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!IsPlainHostFile(hostPath) || !Attributes(hostPath, data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int RemoveHostFile(const std::string& hostPath) {
  if (::DeleteFileW(Wide(hostPath).c_str())) return 0;
  errno = ENOENT;
  return -1;
}

// Each user's application data is theirs alone on Windows; a link (a
// junction someone made) is still refused.
bool MakePrivateHostFolder(const std::string& hostPath, std::string& error) {
  if (!::CreateDirectoryW(Wide(hostPath).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = hostPath + ": cannot make the folder";
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!Attributes(hostPath, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = hostPath + ": not a folder";
    return false;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = hostPath + ": a link, not a folder";
    return false;
  }
  return true;
}

int FlushHostDescriptor(int fd) { return ::_commit(fd); }

int ReplaceHostFile(const std::string& from, const std::string& to) {
  if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
  }
  return -1;
}

}  // namespace zorax
