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
#include "os/text_reading.h"

namespace zorax {

namespace {

// DOS gave a program a handful of files at once; the game never needs more
// than one.
constexpr int kMaxOpenFiles = 8;
// A line longer than the longest string the game can hold keeps its start.
constexpr std::size_t kMaxLineLength = 32767;
constexpr char kEndOfFileCharacter = 26;
// Links followed from one name to the file it stands for, at most.
constexpr int kMaxLinks = 8;

// A file descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Where a file's name stands: its folder, held open so that every step after
// the look at the name works on that same folder, and the name in it.
// `exists` and `status` say what stood at the name (never a link: a link is
// followed or refused on the way here).
struct Place {
  Descriptor folder;
  std::string name;
  bool exists = false;
  struct stat status {};
};

struct OpenFile {
  bool open = false;
  FileMode mode = FileMode::kRead;
  int fd = -1;
  // Reading: a window of the file; `ended` once the end or character 26 is met,
  // or once kMaxTextFileBytes have been read (a file that grew meanwhile).
  std::array<char, 4096> buffer{};
  std::size_t position = 0;
  std::size_t length = 0;
  std::size_t total = 0;
  bool ended = false;
  // Writing: the folder and name of the file being replaced, the temporary
  // file beside it that will replace it, and the error that spoiled the
  // write, if any.
  int folder = -1;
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
bool g_durableSaves = true;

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

std::string NameOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool IsFolder(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWithDataDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && (dosPath[0] == 'C' || dosPath[0] == 'c') && dosPath[1] == ':';
}

// A folder is held only to work in it: the right to pass through it is
// enough, as it is for a path (a folder whose list may not be read still
// takes the game's files).
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens a folder for the steps that follow. `at` is the folder a relative
// path starts from. A missing folder, or a file where a folder should be,
// is 76.
Descriptor OpenFolder(int at, const std::string& path, const std::string& hostPath) {
  int fd = ::openat(at, path.c_str(), kFolderFlags);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) Fail(kPathNotFound, hostPath, err);
    FailFromErrno(err, hostPath);
  }
  return Descriptor(fd);
}

// A link the player may follow: one that nobody else can have put there or
// changed. It belongs to the player (or to root), and so does the folder
// that holds it, which no one else may write in. A link someone else could
// have planted might point at any of the player's files.
bool IsTrustedLink(int folder, const struct stat& link) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  return (link.st_uid == me || link.st_uid == 0) && (st.st_uid == me || st.st_uid == 0) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Finds where the file `hostPath` stands. A link at its name is followed
// (to the file it names, which may be another link) only while it is one
// the player can trust; any other link is refused with 70 and left as it is.
Place Locate(const std::string& hostPath) {
  Place place;
  place.name = NameOf(hostPath);
  if (place.name.empty()) Fail(kBadFileName, hostPath);
  place.folder = OpenFolder(AT_FDCWD, FolderOf(hostPath), hostPath);
  for (int links = 0;; ++links) {
    if (::fstatat(place.folder.get(), place.name.c_str(), &place.status, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      if (err != ENOENT) FailFromErrno(err, hostPath);
      place.exists = false;
      return place;
    }
    place.exists = true;
    if (!S_ISLNK(place.status.st_mode)) return place;
    if (!IsTrustedLink(place.folder.get(), place.status)) {
      Fail(kPermissionDenied, hostPath + ": a link someone else could have put there is not followed");
    }
    if (links == kMaxLinks) Fail(kPathFileAccessError, hostPath, ELOOP);
    std::string target(4096, '\0');
    ssize_t got = ::readlinkat(place.folder.get(), place.name.c_str(), target.data(), target.size());
    if (got < 0) FailFromErrno(errno, hostPath);
    if (static_cast<std::size_t>(got) >= target.size()) Fail(kBadFileName, hostPath, ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(got));
    std::string name = NameOf(target);
    // A link to a folder ("dir/", "..") names no file.
    if (name.empty() || name == "." || name == "..") Fail(kPathFileAccessError, hostPath, EISDIR);
    if (name != target) place.folder = OpenFolder(place.folder.get(), FolderOf(target), hostPath);
    place.name = name;
  }
}

// What the data files may be: a regular file of a sensible size. A pipe, a
// device or a socket (which could hold the program up or never end) and a
// file far larger than any the game writes are refused as a damaged file
// would be.
void RequireReadable(const struct stat& st, const std::string& hostPath) {
  if (S_ISDIR(st.st_mode)) Fail(kPathFileAccessError, hostPath, EISDIR);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError, hostPath + ": not a plain file");
  if (st.st_size > static_cast<off_t>(kMaxTextFileBytes)) {
    Fail(kPathFileAccessError, hostPath + ": far larger than a data file");
  }
}

// Opens a data file for reading, as described at RequireReadable. Opening
// never waits (a pipe put there after the look is refused once it is open).
Descriptor OpenReadable(const std::string& hostPath) {
  Place place = Locate(hostPath);
  if (!place.exists) Fail(kFileNotFound, hostPath, ENOENT);
  RequireReadable(place.status, hostPath);
  int fd = ::openat(place.folder.get(), place.name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) FailFromErrno(errno, hostPath);
  Descriptor file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailFromErrno(errno, hostPath);
  RequireReadable(st, hostPath);
  return file;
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
  if (!f.temporary.empty() && f.folder >= 0) ::unlinkat(f.folder, f.temporary.c_str(), 0);
  if (f.folder >= 0) ::close(f.folder);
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
    std::size_t room = std::min(f.buffer.size(), kMaxTextFileBytes - f.total);
    ssize_t got = room == 0 ? 0 : ::read(f.fd, f.buffer.data(), room);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailFromErrno(errno, f.hostPath);
    }
    f.position = 0;
    f.length = static_cast<std::size_t>(got);
    f.total += f.length;
    if (got == 0) f.ended = true;
  }
}

void Skip(OpenFile& f) { ++f.position; }

void WriteAll(OpenFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(f.fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      f.failure = internal::DosErrorFromErrno(err, f.hostPath);
      // The old file stays; the half-written temporary file goes.
      ::close(f.fd);
      f.fd = -1;
      ::unlinkat(f.folder, f.temporary.c_str(), 0);
      f.temporary.clear();
      Fail(f.failure, f.hostPath, err);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Creates the player's data folder and the folders above it that are
// missing, for the player alone (what stands there already stays as it is).
void MakeFolders(const std::string& folder) {
  std::size_t from = 1;
  for (;;) {
    std::size_t slash = folder.find('/', from);
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0) {
      int err = errno;
      if (err != EEXIST) FailFromErrno(err, part);
      // A file standing where a folder should be.
      if (!IsFolder(part)) Fail(kPathNotFound, part, ENOTDIR);
    }
    if (slash == std::string::npos) return;
    from = slash + 1;
  }
}

// Temporary names carry a count of this program's own, so a name alone says
// whether it is one of its open saves.
bool IsOpenTemporary(const std::string& name) {
  for (const OpenFile& f : g_files) {
    if (f.open && f.temporary == name) return true;
  }
  return false;
}

// A program that died in the middle of a save left its temporary file
// behind; the next save of the same file clears it away. One that cannot be
// removed (someone else's, in a shared folder) is left where it is.
void RemoveLeftovers(int folder, const std::string& name) {
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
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
    if (pid <= 0) continue;
    if (pid == ::getpid()) {
      if (IsOpenTemporary(entryName)) continue;
    } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    ::unlinkat(folder, entryName.c_str(), 0);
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
  Descriptor fd = OpenReadable(hostPath);
  OpenFile& f = g_files[handle - 1];
  f = OpenFile{};
  f.open = true;
  f.mode = FileMode::kRead;
  f.fd = fd.Release();
  f.hostPath = hostPath;
  return handle;
}

// Opens the old file to be written over in place: a plain file the player
// may write, whoever owns it (a shared score file the group may write), with
// no other name (a hard link would carry the write to another file), never
// through a link.
Descriptor OpenInPlace(const Place& place) {
  if (!place.exists || !S_ISREG(place.status.st_mode)) return Descriptor();
  int fd = ::openat(place.folder.get(), place.name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Descriptor();
  Descriptor file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    return Descriptor();
  }
  return file;
}

FileHandle OpenForWriting(std::string_view dosPath, const std::string& hostPath) {
  FileHandle handle = FreeSlot();
  if (StartsWithDataDrive(dosPath)) MakeFolders(HostDataFolder());

  // A link to the file elsewhere that the player made keeps pointing there:
  // the file it names is the one replaced.
  Place place = Locate(hostPath);
  const int folder = place.folder.get();
  mode_t permissions = 0666;
  if (place.exists) {
    if (S_ISDIR(place.status.st_mode)) Fail(kPathFileAccessError, hostPath, EISDIR);
    if (!S_ISREG(place.status.st_mode)) Fail(kPathFileAccessError, hostPath);
    // A read-only file stays read-only, as it did on DOS.
    if (::faccessat(folder, place.name.c_str(), W_OK, 0) != 0) FailFromErrno(errno, hostPath);
    permissions = place.status.st_mode & 07777;
  }

  RemoveLeftovers(folder, place.name);
  std::string temporary;
  int fd = -1;
  int refused = 0;
  for (int attempt = 0; fd < 0 && refused == 0; ++attempt) {
    temporary = "." + place.name + "." + std::to_string(::getpid()) + "-" +
                std::to_string(++g_temporaryCounter) + ".tmp";
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS || (err == EEXIST && attempt >= 100)) {
      refused = err;
    } else if (err != EEXIST) {
      FailFromErrno(err, hostPath);
    }
  }
  bool inPlace = false;
  if (refused != 0) {
    // The folder takes no new file (a shared or administrator-made folder),
    // or leftovers that cannot be removed hold every name: the old file is
    // written over in place, as long as it is the player's to write.
    Descriptor old = OpenInPlace(place);
    if (old.get() < 0) FailFromErrno(refused, hostPath);
    fd = old.Release();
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
  f.folder = place.folder.Release();
  f.target = place.name;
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
