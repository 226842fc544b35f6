// The machine's files service on the operating system: sequential DOS text
// files in the player's data folder, kept safe in a shared folder
// (files_posix.cpp, files_windows.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/error.h"
#include "os/system.h"

namespace zorax {

// ---------------------------------------------------------------------------
// Sequential text files.
//
// Paths are DOS paths. A path that starts with "C:" stands for the player's
// data folder ($XDG_DATA_HOME/zorax, else ~/.local/share/zorax); any other
// path is a host path, and backslashes in it are separators. Opening for
// writing creates the data folder when it is missing (for the player alone),
// writes to a temporary file beside the target, and CloseFile flushes it and
// renames it over the old file, so a crash leaves the old file or the new
// one, never half of either.
//
// The folder may be shared with other users. A link at a file's name is
// followed only when nobody but the player (or root) can have made it: the
// player owns the link and no one else may write in its folder; any other
// link fails with 70 and stays as it is. Only a plain file is read (a pipe,
// a device or a file larger than kMaxTextFileBytes fails with 75 at the
// open, and reading stops at that size). Where the folder takes no new file,
// a save writes the old file over in place only when it is a plain file the
// player may write (whoever owns it) with no other name; otherwise it fails
// with 70.

// Far beyond any file the game writes (the settings are under 200 bytes, the
// high scores under 2 KB).
inline constexpr std::size_t kMaxTextFileBytes = 64 * 1024;

// Whether a save waits for its file (and the rename) to reach the disk
// before it counts; on unless turned off. A playback's data folder, thrown
// away at its end, turns it off while it lives: nothing there has to outlive
// a power cut, and the files written are the same.
void SetDurableSaves(bool on);

enum class FileMode { kRead, kWrite };
using FileHandle = int;

FileHandle OpenTextFile(std::string_view path, FileMode mode);
// The characters up to CR (the LF after it is skipped) or LF. NUL characters
// are dropped; character 26 ends the file. Reading at the end fails with 62.
std::string ReadLine(FileHandle file);
// Skips blanks, reads a signed integer that ends at a blank, comma or line
// end, and consumes the blanks and the one comma or line end after it. At the
// end of the file fails with 62.
int ReadInteger(FileHandle file);
bool AtEndOfFile(FileHandle file);
// text, CR, LF.
void WriteLine(FileHandle file, std::string_view text);
void CloseFile(FileHandle file);
// The host folder a DOS path names (for tests and screenshots); "" for a
// "C:" path when there is no data folder.
std::string HostPath(std::string_view dosPath);
// The player's data folder on the host ("C:"); "" when there is none: no
// XDG_DATA_HOME, no HOME and no home folder of the account.
std::string HostDataFolder();
// The bytes of a whole file (for recordings of the data files), read as
// OpenTextFile reads; fails as OpenTextFile does.
std::string ReadWholeTextFile(std::string_view path);
// Writes `bytes` as a new file in `hostFolder` (made, for the player alone,
// when missing), named `prefix`, a three-digit number from 000 up to
// count - 1, and `suffix`: the first name where nothing stands yet. A name
// where anything stands (a file, a link) is passed over, never followed or
// replaced. Returns the host path written, "" when every name is taken;
// other failures raise their DOS error number.
std::string CreateNumberedFile(const std::string& hostFolder, std::string_view prefix,
                               std::string_view suffix, int count, std::string_view bytes);

namespace internal {

// Power-on state of the files service, called by PlatformInit.
void ResetFiles();

// Saves that have reached their file (a file opened for writing and closed
// without error), counted over the whole run. A host that keeps files
// somewhere else as well (the browser's storage) copies them when it changes.
unsigned CompletedSaves();

// The DOS error number for a failed host file operation on `hostPath`
// (errno value `hostErrno`): a missing file is 53 when its folder exists,
// else 76.
int DosErrorFromErrno(int hostErrno, const std::string& hostPath);

}  // namespace internal

}  // namespace zorax
