// Sequential text files on the host's file system: DOS paths, DOS line ends,
// DOS error numbers, and saves that replace the old file in one step (or,
// where the folder allows no new file, write the old one over in place).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

namespace {

// DOS gave a program a handful of files at once; the game never needs more
// than one.
constexpr int kMaxOpenFiles = 8;
// A line longer than the longest string the game can hold keeps its start.
constexpr std::size_t kMaxLineLength = 32767;
constexpr char kEndOfFileCharacter = 26;

struct OpenFile {
  bool open = false;
  FileMode mode = FileMode::kRead;
  int fd = -1;
  // Reading: a window of the file; `ended` once the end or character 26 is met.
  std::array<char, 4096> buffer{};
  std::size_t position = 0;
  std::size_t length = 0;
  bool ended = false;
  // Writing: the file being replaced, the temporary file that will replace
  // it, and the error that spoiled the write, if any.
  std::string target;
  std::string temporary;
  int failure = 0;
  // Writing in place (the folder refused the temporary file): `fd` is the
  // old file itself, left as it is until CloseFile writes `pending` over it.
  bool inPlace = false;
  std::string pending;
  std::string hostPath;  // for error messages
};

std::array<OpenFile, kMaxOpenFiles> g_files;
unsigned g_temporaryCounter = 0;
unsigned g_completedSaves = 0;

[[noreturn]] void Fail(int code, const std::string& hostPath, int hostErrno = 0) {
  std::string detail = hostPath;
  if (hostErrno != 0) detail += std::string(": ") + std::strerror(hostErrno);
  throw PlatformError(code, detail);
}

[[noreturn]] void FailFromErrno(int hostErrno, const std::string& hostPath) {
  Fail(internal::DosErrorFromErrno(hostErrno, hostPath), hostPath, hostErrno);
}

std::string FolderOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

bool IsFolder(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWithDataDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && (dosPath[0] == 'C' || dosPath[0] == 'c') && dosPath[1] == ':';
}

OpenFile& FileFor(FileHandle file) {
  if (file < 1 || file > kMaxOpenFiles || !g_files[file - 1].open) {
    throw PlatformError(kBadFileNumber, "file " + std::to_string(file) + " is not open");
  }
  return g_files[file - 1];
}

OpenFile& ReadingFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode != FileMode::kRead) throw PlatformError(kBadFileNumber, "file opened for writing");
  return f;
}

OpenFile& WritingFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode != FileMode::kWrite) throw PlatformError(kBadFileNumber, "file opened for reading");
  return f;
}

// Releases the slot. A save that did not reach CloseFile's rename leaves the
// old file as it was and takes its temporary file away.
void Abandon(OpenFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
  f = OpenFile{};
}

// The next character of the file, NUL characters dropped; -1 at the end
// (which character 26 also marks).
int Peek(OpenFile& f) {
  for (;;) {
    if (f.ended) return -1;
    while (f.position < f.length) {
      char c = f.buffer[f.position];
      if (c == kEndOfFileCharacter) {
        f.ended = true;
        return -1;
      }
      if (c != '\0') return static_cast<unsigned char>(c);
      ++f.position;
    }
    ssize_t got = ::read(f.fd, f.buffer.data(), f.buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      FailFromErrno(errno, f.hostPath);
    }
    f.position = 0;
    f.length = static_cast<std::size_t>(got);
    if (got == 0) f.ended = true;
  }
}

void Skip(OpenFile& f) { ++f.position; }

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Consumes one line end: CR, CR LF or LF.
bool SkipLineEnd(OpenFile& f) {
  int c = Peek(f);
  if (c == '\r') {
    Skip(f);
    if (Peek(f) == '\n') Skip(f);
    return true;
  }
  if (c == '\n') {
    Skip(f);
    return true;
  }
  return false;
}

void WriteAll(OpenFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(f.fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      f.failure = internal::DosErrorFromErrno(err, f.temporary);
      // The old file stays; the half-written temporary file goes.
      ::close(f.fd);
      f.fd = -1;
      ::unlink(f.temporary.c_str());
      f.temporary.clear();
      Fail(f.failure, f.target, err);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Creates the player's data folder and the folders above it.
void MakeFolders(const std::string& folder) {
  std::size_t from = 1;
  for (;;) {
    std::size_t slash = folder.find('/', from);
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0) {
      int err = errno;
      if (err != EEXIST) FailFromErrno(err, part);
      // A file standing where a folder should be.
      if (!IsFolder(part)) Fail(kPathNotFound, part, ENOTDIR);
    }
    if (slash == std::string::npos) return;
    from = slash + 1;
  }
}

bool IsOpenTemporary(const std::string& path) {
  for (const OpenFile& f : g_files) {
    if (f.open && f.temporary == path) return true;
  }
  return false;
}

// A program that died in the middle of a save left its temporary file
// behind; the next save of the same file clears it away. One that cannot be
// removed (someone else's, in a shared folder) is left where it is.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::string prefix = "." + name + ".";
  const std::string suffix = ".tmp";
  while (const dirent* entry = ::readdir(dir)) {
    std::string entryName = entry->d_name;
    if (entryName.size() <= prefix.size() + suffix.size() ||
        entryName.compare(0, prefix.size(), prefix) != 0 ||
        entryName.compare(entryName.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    // Only files of programs that have ended: ".NAME.<process>-<count>.tmp".
    // A name with this program's number that is none of its open saves was
    // left by an earlier program that had the same number.
    long pid = std::strtol(entryName.c_str() + prefix.size(), nullptr, 10);
    std::string path = (folder == "/" ? "" : folder) + "/" + entryName;
    if (pid <= 0) continue;
    if (pid == ::getpid()) {
      if (IsOpenTemporary(path)) continue;
    } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

FileHandle FreeSlot() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (!g_files[i].open) return i + 1;
  }
  throw PlatformError(kTooManyFiles);
}

FileHandle OpenForReading(const std::string& hostPath) {
  FileHandle handle = FreeSlot();
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailFromErrno(errno, hostPath);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(kPathFileAccessError, hostPath, EISDIR);
  }
  OpenFile& f = g_files[handle - 1];
  f = OpenFile{};
  f.open = true;
  f.mode = FileMode::kRead;
  f.fd = fd;
  f.hostPath = hostPath;
  return handle;
}

FileHandle OpenForWriting(std::string_view dosPath, const std::string& hostPath) {
  FileHandle handle = FreeSlot();
  if (StartsWithDataDrive(dosPath)) MakeFolders(HostDataFolder());

  // A link to the file elsewhere keeps pointing there: the file it names is
  // the one replaced.
  std::string target = hostPath;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  std::string folder = FolderOf(target);
  if (::stat(folder.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) Fail(kPathNotFound, folder, err);
    FailFromErrno(err, folder);
  }
  if (!S_ISDIR(st.st_mode)) Fail(kPathNotFound, folder, ENOTDIR);

  mode_t permissions = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(kPathFileAccessError, target, EISDIR);
    if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError, target);
    // A read-only file stays read-only, as it did on DOS.
    if (::access(target.c_str(), W_OK) != 0) FailFromErrno(errno, target);
    permissions = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    FailFromErrno(errno, target);
  }

  std::size_t slash = target.find_last_of('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) Fail(kBadFileName, target);
  RemoveLeftovers(folder, name);
  std::string temporary;
  int fd = -1;
  int refused = 0;
  for (int attempt = 0; fd < 0 && refused == 0; ++attempt) {
    temporary = (folder == "/" ? "" : folder) + "/." + name + "." + std::to_string(::getpid()) + "-" +
                std::to_string(++g_temporaryCounter) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS || (err == EEXIST && attempt >= 100)) {
      refused = err;
    } else if (err != EEXIST) {
      FailFromErrno(err, temporary);
    }
  }
  bool inPlace = false;
  if (refused != 0) {
    // The folder takes no new file (a shared or administrator-made folder),
    // or leftovers that cannot be removed hold every name: the old file is
    // written over in place, as long as it may be written.
    fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailFromErrno(refused, temporary);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      FailFromErrno(refused, temporary);
    }
    temporary.clear();
    inPlace = true;
  } else if (permissions != 0666) {
    ::fchmod(fd, permissions);
  }

  OpenFile& f = g_files[handle - 1];
  f = OpenFile{};
  f.open = true;
  f.mode = FileMode::kWrite;
  f.fd = fd;
  f.target = target;
  f.temporary = temporary;
  f.inPlace = inPlace;
  f.hostPath = hostPath;
  return handle;
}

}  // namespace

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
  if (base.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) base = pw->pw_dir;
  }
  if (base.empty()) return "zorax";
  return base + "/.local/share/zorax";
}

std::string HostPath(std::string_view dosPath) {
  std::string path;
  if (StartsWithDataDrive(dosPath)) {
    path = HostDataFolder() + "/" + std::string(dosPath.substr(2));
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
  return mode == FileMode::kRead ? OpenForReading(hostPath) : OpenForWriting(path, hostPath);
}

bool AtEndOfFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode != FileMode::kRead) return true;
  return Peek(f) < 0;
}

std::string ReadLine(FileHandle file) {
  OpenFile& f = ReadingFile(file);
  if (Peek(f) < 0) throw PlatformError(kInputPastEnd, f.hostPath);
  std::string line;
  for (int c = Peek(f); c >= 0 && c != '\r' && c != '\n'; c = Peek(f)) {
    if (line.size() < kMaxLineLength) line += static_cast<char>(c);
    Skip(f);
  }
  SkipLineEnd(f);
  return line;
}

int ReadInteger(FileHandle file) {
  OpenFile& f = ReadingFile(file);
  if (Peek(f) < 0) throw PlatformError(kInputPastEnd, f.hostPath);
  while (IsBlank(Peek(f))) Skip(f);

  // The number at the start of the item: sign, digits, a fraction (rounded
  // off, a half to the even neighbour). No number reads as 0.
  bool negative = false;
  if (Peek(f) == '+' || Peek(f) == '-') {
    negative = Peek(f) == '-';
    Skip(f);
  }
  double value = 0;
  for (int c = Peek(f); c >= '0' && c <= '9'; c = Peek(f)) {
    if (value < 1e9) value = value * 10 + (c - '0');
    Skip(f);
  }
  if (Peek(f) == '.') {
    Skip(f);
    double scale = 0.1;
    for (int c = Peek(f); c >= '0' && c <= '9'; c = Peek(f)) {
      value += (c - '0') * scale;
      scale /= 10;
      Skip(f);
    }
  }
  // Whatever else the item holds up to its end is passed over.
  for (int c = Peek(f); c >= 0 && !IsBlank(c) && c != ',' && c != '\r' && c != '\n'; c = Peek(f)) Skip(f);
  while (IsBlank(Peek(f))) Skip(f);
  if (Peek(f) == ',') {
    Skip(f);
  } else {
    SkipLineEnd(f);
  }

  value = std::nearbyint(negative ? -value : value);
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int>(value);
}

void WriteLine(FileHandle file, std::string_view text) {
  OpenFile& f = WritingFile(file);
  if (f.failure != 0) throw PlatformError(f.failure, f.target);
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
  if (err == 0 && ::fsync(f.fd) != 0 && errno != EINVAL) err = errno;
  if (::close(f.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  f.fd = -1;
  std::string target = f.target;
  f = OpenFile{};
  if (err != 0) FailFromErrno(err, target);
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
    std::string target = f.target;
    Abandon(f);
    throw PlatformError(code, target);
  }
  if (f.inPlace) {
    CloseInPlace(f);
    return;
  }
  // The new file must be whole on the disk before it takes the old one's
  // name; until the rename the old file is untouched.
  int err = 0;
  if (::fsync(f.fd) != 0 && errno != EINVAL) err = errno;
  if (::close(f.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  f.fd = -1;
  if (err == 0 && ::rename(f.temporary.c_str(), f.target.c_str()) != 0) err = errno;
  if (err != 0) {
    std::string target = f.target;
    Abandon(f);
    FailFromErrno(err, target);
  }
  // Make the rename itself last through a power cut.
  int folder = ::open(FolderOf(f.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  f = OpenFile{};
  ++g_completedSaves;
}

unsigned internal::CompletedSaves() { return g_completedSaves; }

}  // namespace zorax
