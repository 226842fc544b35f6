// The parts of the POSIX files service: open files, folders held open,
// links trusted or refused, temporary files and leftovers. For files_posix*.cpp
// alone.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "os/files.h"

namespace zorax::posix {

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

extern std::array<OpenFile, kMaxOpenFiles> g_files;

extern unsigned g_temporaryCounter;

extern unsigned g_completedSaves;

extern bool g_durableSaves;

[[noreturn]] void Fail(int code, const std::string& hostPath, int hostErrno = 0);

[[noreturn]] void FailFromErrno(int hostErrno, const std::string& hostPath);

std::string FolderOf(const std::string& hostPath);

std::string NameOf(const std::string& hostPath);

bool IsFolder(const std::string& hostPath);

bool StartsWithDataDrive(std::string_view dosPath);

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
Descriptor OpenFolder(int at, const std::string& path, const std::string& hostPath);

// A link the player may follow: one that nobody else can have put there or
// changed. It belongs to the player (or to root), and so does the folder
// that holds it, which no one else may write in. A link someone else could
// have planted might point at any of the player's files.
bool IsTrustedLink(int folder, const struct stat& link);

// Finds where the file `hostPath` stands. A link at its name is followed
// (to the file it names, which may be another link) only while it is one
// the player can trust; any other link is refused with 70 and left as it is.
Place Locate(const std::string& hostPath);

// What the data files may be: a regular file of a sensible size. A pipe, a
// device or a socket (which could hold the program up or never end) and a
// file far larger than any the game writes are refused as a damaged file
// would be.
void RequireReadable(const struct stat& st, const std::string& hostPath);

// Opens a data file for reading, as described at RequireReadable. Opening
// never waits (a pipe put there after the look is refused once it is open).
Descriptor OpenReadable(const std::string& hostPath);

OpenFile& FileFor(FileHandle file);

OpenFile& ReadingFile(FileHandle file);

OpenFile& WritingFile(FileHandle file);

// Releases the slot. A save that did not reach CloseFile's rename leaves the
// old file as it was and takes its temporary file away.
void Abandon(OpenFile& f);

// The next character of the file, NUL characters dropped; -1 at the end
// (which character 26 also marks).
int Peek(OpenFile& f);

void Skip(OpenFile& f);

void WriteAll(OpenFile& f, std::string_view bytes);

// Creates the player's data folder and the folders above it that are
// missing, for the player alone (what stands there already stays as it is).
void MakeFolders(const std::string& folder);

// Temporary names carry a count of this program's own, so a name alone says
// whether it is one of its open saves.
bool IsOpenTemporary(const std::string& name);

// A program that died in the middle of a save left its temporary file
// behind; the next save of the same file clears it away. One that cannot be
// removed (someone else's, in a shared folder) is left where it is.
void RemoveLeftovers(int folder, const std::string& name);

FileHandle FreeSlot();

FileHandle OpenForReading(const std::string& hostPath);

// Opens the old file to be written over in place: a plain file the player
// may write, whoever owns it (a shared score file the group may write), with
// no other name (a hard link would carry the write to another file), never
// through a link.
Descriptor OpenInPlace(const Place& place);

FileHandle OpenForWriting(std::string_view dosPath, const std::string& hostPath);

}  // namespace zorax::posix
