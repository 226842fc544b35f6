// The parts of the POSIX files service: finding a file's place, opening it,
// reading and writing its bytes, clearing leftovers.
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

#include "os/files_posix_parts.h"

namespace zorax::posix {

// Handle n lives in slot n - 1, so handles run from 1 to kMaxOpenFiles; a slot is free while
// `open` is false, and resetting it to OpenFile{} frees it.
std::array<OpenFile, kMaxOpenFiles> g_files;

// Raised before every temporary name is tried and never set back, so together with the process
// number each attempt in this program gets a name of its own.
unsigned g_temporaryCounter = 0;

// Raised only after a save has fully succeeded, by the rename or by the in-place write.
unsigned g_completedSaves = 0;

bool g_durableSaves = true;

// The message is the path, followed by the system's text for `hostErrno` when that is not zero;
// the DOS number alone is the code callers see.
[[noreturn]] void Fail(int code, const std::string& hostPath, int hostErrno) {
  std::string detail = hostPath;
  if (hostErrno != 0) detail += std::string(": ") + std::strerror(hostErrno);
  throw PlatformError(code, detail);
}

[[noreturn]] void FailFromErrno(int hostErrno, const std::string& hostPath) {
  Fail(internal::DosErrorFromErrno(hostErrno, hostPath), hostPath, hostErrno);
}

// "ZORAX.CFG" gives ".", "/ZORAX.CFG" gives "/", and "/a/b/ZORAX.CFG" gives "/a/b". Relative
// results are opened from the current folder or, for a link's target, from the link's own folder.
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

// Follows links, so a link to a folder counts as a folder here.
bool IsFolder(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StartsWithDataDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && (dosPath[0] == 'C' || dosPath[0] == 'c') && dosPath[1] == ':';
}

// A missing folder is reported as 76 directly: DosErrorFromErrno would look at the folder above it
// and could answer 53.
Descriptor OpenFolder(int at, const std::string& path, const std::string& hostPath) {
  int fd = ::openat(at, path.c_str(), kFolderFlags);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) Fail(kPathNotFound, hostPath, err);
    FailFromErrno(err, hostPath);
  }
  return Descriptor(fd);
}

// Both checks must hold. For example, a link the player owns in a folder with mode 0775 is
// refused, and so is any link when the folder cannot be examined.
bool IsTrustedLink(int folder, const struct stat& link) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  return (link.st_uid == me || link.st_uid == 0) && (st.st_uid == me || st.st_uid == 0) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Each round looks at the name without following it. A missing name is a result (`exists` false),
// not an error, because a save may create it. A link is checked against the folder held at that
// moment, and its target is then looked up from there.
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
    // The counter starts at 0, so eight links are followed; a ninth in the chain fails with 75.
    if (links == kMaxLinks) Fail(kPathFileAccessError, hostPath, ELOOP);
    std::string target(4096, '\0');
    ssize_t got = ::readlinkat(place.folder.get(), place.name.c_str(), target.data(), target.size());
    if (got < 0) FailFromErrno(errno, hostPath);
    // A target that fills the whole buffer may have been cut short, so it is refused rather than
    // used.
    if (static_cast<std::size_t>(got) >= target.size()) Fail(kBadFileName, hostPath, ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(got));
    std::string name = NameOf(target);
    // A link to a folder ("dir/", "..") names no file.
    if (name.empty() || name == "." || name == "..") Fail(kPathFileAccessError, hostPath, EISDIR);
    // A bare target such as "other.cfg" stays in the same folder; "sub/other.cfg" opens "sub" from
    // the link's folder, and an absolute target starts from the root.
    if (name != target) place.folder = OpenFolder(place.folder.get(), FolderOf(target), hostPath);
    place.name = name;
  }
}

// The size limit is inclusive: 65536 bytes pass, 65537 fail with 75.
void RequireReadable(const struct stat& st, const std::string& hostPath) {
  if (S_ISDIR(st.st_mode)) Fail(kPathFileAccessError, hostPath, EISDIR);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError, hostPath + ": not a plain file");
  if (st.st_size > static_cast<off_t>(kMaxTextFileBytes)) {
    Fail(kPathFileAccessError, hostPath + ": far larger than a data file");
  }
}

// The checks run twice: once on what the look found and once on the opened descriptor, since the
// name may have been replaced in between. O_NOFOLLOW makes a link swapped in after Locate fail
// instead of being followed.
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

// The steps are: close the file, remove the temporary file through the held folder, then close the
// folder. After a rename, an in-place save or a failed WriteAll, `temporary` is already empty, so
// nothing is removed.
void Abandon(OpenFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  if (!f.temporary.empty() && f.folder >= 0) ::unlinkat(f.folder, f.temporary.c_str(), 0);
  if (f.folder >= 0) ::close(f.folder);
  f = OpenFile{};
}

// NULs are stepped over without being returned. Once `ended` is set, every later call returns -1
// without reading. A refill never takes `total` past kMaxTextFileBytes; when no room is left, the
// read is treated as the end.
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

// Only valid right after Peek returned a character, which guarantees `position` < `length`.
void Skip(OpenFile& f) { ++f.position; }

// Only the temporary-file path writes here; in-place saves collect into `pending`. On failure the
// slot stays open with `failure` set, so each later WriteLine and the CloseFile raise that same
// code.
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

// Starts at 1 so the leading "/" is not taken as a folder. "/home/p/x" tries "/home", "/home/p",
// then "/home/p/x", each with mode 0700.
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

// Only open slots count; a closed save has already cleared its `temporary`.
bool IsOpenTemporary(const std::string& name) {
  for (const OpenFile& f : g_files) {
    if (f.open && f.temporary == name) return true;
  }
  return false;
}

// The folder is opened again as "." because the held descriptor may not allow listing. Any failure
// simply skips the clearing. For ZORAX.CFG, only names longer than ".ZORAX.CFG." plus ".tmp" are
// considered. A process number that kill says still exists, or that may not be signalled, is left
// alone, and a failed removal is ignored.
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

// The slot is chosen first but filled only once the open has succeeded, so a failed open leaves it
// free.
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

// An empty Descriptor means refusal, and the caller then reports the folder's error. The opened
// file is checked again because the name could have changed after Locate, and a link count other
// than 1 is turned away.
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

// Every step that can fail runs before the slot is filled. After a failure, the Place's Descriptor
// closes the folder and the slot stays free.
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
    // The new file takes the old file's permission bits, including the bits above 0777. A
    // brand-new file gets 0666, reduced by the umask.
    permissions = place.status.st_mode & 07777;
  }

  RemoveLeftovers(folder, place.name);
  std::string temporary;
  int fd = -1;
  int refused = 0;
  // Names ".NAME.<process>-<count>.tmp" are tried until one is new. A refusal by permission or a
  // read-only file system switches at once to writing in place. An existing name is retried up to
  // attempt 100, so 101 names are tried before giving up.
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
  // The folder stays open for the rename and for removing the temporary file. `target` is the name
  // Locate ended on, so the file behind a trusted link is replaced, not the link.
  f.folder = place.folder.Release();
  f.target = place.name;
  f.temporary = temporary;
  f.inPlace = inPlace;
  f.hostPath = hostPath;
  return handle;
}

}  // namespace zorax::posix
