// Sequential text files on the host's file system: DOS paths, DOS line ends,
// DOS error numbers, and saves that replace the old file in one step (or,
// where the folder allows no new file, write the old one over in place).
// The folder may be shared with other users: each operation works from one
// open handle of it, and trusts no link or file someone else could have put
// there.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/files.h"
#include "os/files_posix_parts.h"
#include "os/text_reading.h"

namespace zorax {

using namespace posix;

int internal::DosErrorFromErrno(int hostErrno, const std::string& hostPath) {
  switch (hostErrno) {
    case ENOENT:
      return IsFolder(FolderOf(hostPath)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EISDIR:
      return kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
      return kBadFileName;
    case EIO:
      return kDeviceIoError;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kPathFileAccessError;
  }
}

void internal::ResetFiles() {
  for (OpenFile& f : g_files) {
    if (f.open) Abandon(f);
  }
}

std::string HostDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zorax";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr ? home : "";
  // Without HOME, the account's home folder, if it has one that exists
  // (service accounts name one that does not).
  if (base.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && IsFolder(pw->pw_dir)) {
      base = pw->pw_dir;
    }
  }
  if (base.empty()) return "";
  return base + "/.local/share/zorax";
}

std::string HostPath(std::string_view dosPath) {
  std::string path;
  if (StartsWithDataDrive(dosPath)) {
    std::string folder = HostDataFolder();
    if (folder.empty()) return "";
    path = folder + "/" + std::string(dosPath.substr(2));
  } else {
    path = std::string(dosPath);
  }
  // Backslashes are separators; doubled separators (a folder ending in a
  // backslash with "\ZORAX.CFG" after it) mean one.
  std::string result;
  result.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

FileHandle OpenTextFile(std::string_view path, FileMode mode) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    throw PlatformError(kBadFileName, "empty or invalid file name");
  }
  std::string hostPath = HostPath(path);
  if (hostPath.empty()) throw PlatformError(kPathNotFound, "no home folder for C:");
  return mode == FileMode::kRead ? OpenForReading(hostPath) : OpenForWriting(path, hostPath);
}

std::string ReadWholeTextFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    throw PlatformError(kBadFileName, "empty or invalid file name");
  }
  std::string hostPath = HostPath(path);
  if (hostPath.empty()) throw PlatformError(kPathNotFound, "no home folder for C:");
  Descriptor fd = OpenReadable(hostPath);
  std::string bytes;
  char piece[4096];
  while (bytes.size() < kMaxTextFileBytes) {
    ssize_t got = ::read(fd.get(), piece, std::min(sizeof piece, kMaxTextFileBytes - bytes.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailFromErrno(errno, hostPath);
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::string CreateNumberedFile(const std::string& hostFolder, std::string_view prefix,
                               std::string_view suffix, int count, std::string_view bytes) {
  if (hostFolder.empty()) throw PlatformError(kPathNotFound, "no folder for the file");
  MakeFolders(hostFolder);
  Descriptor folder = OpenFolder(AT_FDCWD, hostFolder, hostFolder);
  for (int n = 0; n < count; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    std::string name = std::string(prefix) + number + std::string(suffix);
    std::string hostPath = (hostFolder == "/" ? "" : hostFolder) + "/" + name;
    // Whatever stands at a name (a file, a link, anything) keeps it.
    int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      FailFromErrno(errno, hostPath);
    }
    Descriptor file(fd);
    std::string_view rest = bytes;
    int err = 0;
    while (err == 0 && !rest.empty()) {
      ssize_t put = ::write(fd, rest.data(), rest.size());
      if (put < 0) {
        if (errno != EINTR) err = errno;
        continue;
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::close(file.Release()) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
      // Half a file is no use to anyone.
      ::unlinkat(folder.get(), name.c_str(), 0);
      FailFromErrno(err, hostPath);
    }
    return hostPath;
  }
  return "";
}

bool AtEndOfFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode != FileMode::kRead) return true;
  return Peek(f) < 0;
}

std::string ReadLine(FileHandle file) {
  OpenFile& f = ReadingFile(file);
  if (Peek(f) < 0) throw PlatformError(kInputPastEnd, f.hostPath);
  return text_reading::ReadLine(f, kMaxLineLength);
}

int ReadInteger(FileHandle file) {
  OpenFile& f = ReadingFile(file);
  if (Peek(f) < 0) throw PlatformError(kInputPastEnd, f.hostPath);
  return text_reading::ReadInteger(f);
}

void WriteLine(FileHandle file, std::string_view text) {
  OpenFile& f = WritingFile(file);
  if (f.failure != 0) throw PlatformError(f.failure, f.hostPath);
  std::string line(text);
  line += "\r\n";
  if (f.inPlace) {
    f.pending += line;
    return;
  }
  WriteAll(f, line);
}

namespace {

// Writes a save held back for the old file over it: the room for a longer
// file first (a full disk then leaves the old file as it was), the new bytes
// from the start, the file cut to their length, and all flushed to the disk.
// The old file is never empty on the way, and a save that was never closed
// leaves it untouched.
void CloseInPlace(OpenFile& f) {
  int err = 0;
  std::string_view bytes = f.pending;
  struct stat st {};
  if (::fstat(f.fd, &st) == 0 && static_cast<off_t>(bytes.size()) > st.st_size) {
    int room = ::posix_fallocate(f.fd, 0, static_cast<off_t>(bytes.size()));
    // A file system that cannot reserve room is written all the same.
    if (room != 0 && room != EINVAL && room != EOPNOTSUPP && room != ENOSYS) {
      // A reservation that failed half way gives back what it added.
      int restored = ::ftruncate(f.fd, st.st_size);
      (void)restored;
      err = room;
    }
  }
  off_t at = 0;
  while (err == 0 && !bytes.empty()) {
    ssize_t put = ::pwrite(f.fd, bytes.data(), bytes.size(), at);
    if (put < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
    at += put;
  }
  if (err == 0 && ::ftruncate(f.fd, at) != 0) err = errno;
  if (err == 0 && g_durableSaves && ::fsync(f.fd) != 0 && errno != EINVAL) err = errno;
  if (::close(f.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  f.fd = -1;
  std::string hostPath = f.hostPath;
  Abandon(f);
  if (err != 0) FailFromErrno(err, hostPath);
  ++g_completedSaves;
}

}  // namespace

void CloseFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode == FileMode::kRead) {
    ::close(f.fd);
    f = OpenFile{};
    return;
  }
  if (f.failure != 0) {
    int code = f.failure;
    std::string hostPath = f.hostPath;
    Abandon(f);
    throw PlatformError(code, hostPath);
  }
  if (f.inPlace) {
    CloseInPlace(f);
    return;
  }
  // The new file must be whole on the disk before it takes the old one's
  // name; until the rename the old file is untouched. The rename replaces
  // whatever stands at the name by then (a link put there meanwhile
  // included) and never writes through it.
  int err = 0;
  if (g_durableSaves && ::fsync(f.fd) != 0 && errno != EINVAL) err = errno;
  if (::close(f.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  f.fd = -1;
  if (err == 0 && ::renameat(f.folder, f.temporary.c_str(), f.folder, f.target.c_str()) != 0) err = errno;
  if (err != 0) {
    std::string hostPath = f.hostPath;
    Abandon(f);
    FailFromErrno(err, hostPath);
  }
  // Make the rename itself last through a power cut.
  int listing = g_durableSaves ? ::openat(f.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (listing >= 0) {
    ::fsync(listing);
    ::close(listing);
  }
  f.temporary.clear();
  Abandon(f);
  ++g_completedSaves;
}

unsigned internal::CompletedSaves() { return g_completedSaves; }

void SetDurableSaves(bool on) { g_durableSaves = on; }

}  // namespace zorax
