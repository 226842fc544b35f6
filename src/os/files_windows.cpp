// Sequential text files on Windows: DOS paths, DOS line ends, DOS error
// numbers, and saves that replace the old file in one step. Paths are UTF-8
// inside the game and wide characters at the system's door, so a folder
// under a user name like "Zoë" works.
#include <windows.h>
// (winbase.h still defines the 16-bit Yield() as a macro.)
#undef Yield
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>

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

struct OpenFile {
  bool open = false;
  FileMode mode = FileMode::kRead;
  HANDLE handle = INVALID_HANDLE_VALUE;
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
  std::string hostPath;  // for error messages
};

std::array<OpenFile, kMaxOpenFiles> g_files;
unsigned g_temporaryCounter = 0;
unsigned g_completedSaves = 0;
// Off for a playback's throw-away folder: its saves need not reach the disk.
bool g_durableSaves = true;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

std::string Utf8(const wchar_t* text, int length = -1) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
  if (length < 0 && !narrow.empty() && narrow.back() == '\0') narrow.pop_back();
  return narrow;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = Utf8(text, static_cast<int>(length));
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(code);
  return message;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string FolderOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\NAME" lives in "C:\".
  if (slash == 2 && hostPath[1] == ':') return hostPath.substr(0, 3);
  if (slash == 0) return hostPath.substr(0, 1);
  return hostPath.substr(0, slash);
}

bool IsFolder(const std::string& hostPath) {
  DWORD attributes = ::GetFileAttributesW(Wide(hostPath).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int DosErrorFromWindows(DWORD code, const std::string& hostPath) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return IsFolder(FolderOf(hostPath)) ? kFileNotFound : kPathNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_NOT_READY:
      return kDiskNotReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return kDiskMediaError;
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kDeviceIoError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    default:
      return kPathFileAccessError;
  }
}

[[noreturn]] void Fail(int code, const std::string& hostPath, const std::string& why = "") {
  throw PlatformError(code, why.empty() ? hostPath : hostPath + ": " + why);
}

[[noreturn]] void FailFromWindows(DWORD code, const std::string& hostPath) {
  Fail(DosErrorFromWindows(code, hostPath), hostPath, SystemMessage(code));
}

// "C:NAME" and "C:\NAME" are files in the player's data folder, as the game
// names them. On Windows C: is a real drive as well: a longer path on it
// ("C:\Users\Zoë\saves\ZORAX.CFG" from ZORAX_DIR, "C:\\ZORAX.CFG" from
// ZORAX_DIR=C:\) is that path.
bool StartsWithDataDrive(std::string_view dosPath) {
  if (dosPath.size() < 2 || (dosPath[0] != 'C' && dosPath[0] != 'c') || dosPath[1] != ':') return false;
  std::string_view rest = dosPath.substr(2);
  if (!rest.empty() && IsSeparator(rest[0])) rest.remove_prefix(1);
  return rest.find_first_of("\\/") == std::string_view::npos;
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

void CloseHandleOf(OpenFile& f) {
  if (f.handle != INVALID_HANDLE_VALUE) ::CloseHandle(f.handle);
  f.handle = INVALID_HANDLE_VALUE;
}

// Releases the slot. A save that did not reach CloseFile's replacement
// leaves the old file as it was and takes its temporary file away.
void Abandon(OpenFile& f) {
  CloseHandleOf(f);
  if (!f.temporary.empty()) ::DeleteFileW(Wide(f.temporary).c_str());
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
    DWORD got = 0;
    if (!::ReadFile(f.handle, f.buffer.data(), static_cast<DWORD>(f.buffer.size()), &got, nullptr)) {
      FailFromWindows(::GetLastError(), f.hostPath);
    }
    f.position = 0;
    f.length = got;
    if (got == 0) f.ended = true;
  }
}

void Skip(OpenFile& f) { ++f.position; }

void WriteAll(OpenFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    if (!::WriteFile(f.handle, bytes.data(), chunk, &put, nullptr) || put == 0) {
      DWORD err = ::GetLastError();
      if (err == ERROR_SUCCESS) err = ERROR_DISK_FULL;
      f.failure = DosErrorFromWindows(err, f.temporary);
      // The old file stays; the half-written temporary file goes.
      CloseHandleOf(f);
      ::DeleteFileW(Wide(f.temporary).c_str());
      f.temporary.clear();
      Fail(f.failure, f.target, SystemMessage(err));
    }
    bytes.remove_prefix(put);
  }
}

// Creates the player's data folder and the folders above it.
void MakeFolders(const std::string& folder) {
  if (folder.empty() || IsFolder(folder)) return;
  std::string parent = FolderOf(folder);
  if (parent != folder && parent != "." && !(parent.size() <= 3 && parent.size() >= 2 && parent[1] == ':')) {
    MakeFolders(parent);
  }
  if (!::CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) FailFromWindows(err, folder);
    // A file standing where a folder should be.
    if (!IsFolder(folder)) Fail(kPathNotFound, folder, "not a folder");
  }
}

bool IsOpenTemporary(const std::string& path) {
  for (const OpenFile& f : g_files) {
    if (f.open && f.temporary == path) return true;
  }
  return false;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

// A program that died in the middle of a save left its temporary file
// behind; the next save of the same file clears it away. A temporary file
// another running program is writing cannot be deleted (it is open without
// sharing), so only leftovers go.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  std::string prefix = "." + name + ".";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(Wide(Join(folder, prefix + "*.tmp")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string path = Join(folder, Utf8(found.cFileName));
    if (IsOpenTemporary(path)) continue;
    ::DeleteFileW(Wide(path).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

FileHandle FreeSlot() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (!g_files[i].open) return i + 1;
  }
  throw PlatformError(kTooManyFiles);
}

FileHandle OpenForReading(const std::string& hostPath) {
  FileHandle handle = FreeSlot();
  if (IsFolder(hostPath)) Fail(kPathFileAccessError, hostPath, "is a folder");
  HANDLE h = ::CreateFileW(Wide(hostPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailFromWindows(::GetLastError(), hostPath);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    Fail(kPathFileAccessError, hostPath, "not a file");
  }
  // Far longer than any file the game writes: not one of its files.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size) || size.QuadPart > static_cast<LONGLONG>(kMaxTextFileBytes)) {
    ::CloseHandle(h);
    Fail(kPathFileAccessError, hostPath, "too long for one of the game's files");
  }
  OpenFile& f = g_files[handle - 1];
  f = OpenFile{};
  f.open = true;
  f.mode = FileMode::kRead;
  f.handle = h;
  f.hostPath = hostPath;
  return handle;
}

FileHandle OpenForWriting(std::string_view dosPath, const std::string& hostPath) {
  FileHandle handle = FreeSlot();
  if (StartsWithDataDrive(dosPath)) MakeFolders(HostDataFolder());

  const std::string& target = hostPath;
  std::string folder = FolderOf(target);
  DWORD attributes = ::GetFileAttributesW(Wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) Fail(kPathNotFound, folder);
    FailFromWindows(err, folder);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) Fail(kPathNotFound, folder, "not a folder");

  attributes = ::GetFileAttributesW(Wide(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(kPathFileAccessError, target, "is a folder");
    // A read-only file stays read-only, as it did on DOS.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(kPermissionDenied, target, "read-only");
  } else if (DWORD err = ::GetLastError(); err != ERROR_FILE_NOT_FOUND) {
    FailFromWindows(err, target);
  }

  std::size_t slash = target.find_last_of("\\/");
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) Fail(kBadFileName, target);
  RemoveLeftovers(folder, name);
  std::string temporary;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = Join(folder, "." + name + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++g_temporaryCounter) + ".tmp");
    // Not shared with anyone until it takes the old file's place.
    h = ::CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD err = ::GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      FailFromWindows(err, temporary);
    }
  }

  OpenFile& f = g_files[handle - 1];
  f = OpenFile{};
  f.open = true;
  f.mode = FileMode::kWrite;
  f.handle = h;
  f.target = target;
  f.temporary = temporary;
  f.hostPath = hostPath;
  return handle;
}

}  // namespace

// The C library's errno (fopen and friends) as a DOS error number.
int internal::DosErrorFromErrno(int hostErrno, const std::string& hostPath) {
  switch (hostErrno) {
    case ENOENT:
      return IsFolder(FolderOf(hostPath)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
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

// %APPDATA%\ZORAX: the roaming application data of the user.
std::string HostDataFolder() {
  const wchar_t* appData = ::_wgetenv(L"APPDATA");
  std::string base;
  if (appData != nullptr && appData[0] != L'\0' && appData[1] == L':') base = Utf8(appData);
  if (base.empty()) {
    wchar_t* known = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK && known != nullptr) {
      base = Utf8(known);
    }
    if (known != nullptr) ::CoTaskMemFree(known);
  }
  if (base.empty()) return "ZORAX";
  return Join(base, "ZORAX");
}

std::string HostPath(std::string_view dosPath) {
  std::string path;
  if (StartsWithDataDrive(dosPath)) {
    path = HostDataFolder() + "\\" + std::string(dosPath.substr(2));
  } else {
    path = std::string(dosPath);
  }
  // Either slash is a separator; doubled separators (a folder ending in a
  // backslash with "\ZORAX.CFG" after it) mean one, except the two that
  // start a network path.
  std::string result;
  result.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i] == '/' ? '\\' : path[i];
    if (c == '\\' && !result.empty() && result.back() == '\\' && i != 1) continue;
    result += c;
  }
  bool isRoot = result.size() == 3 && result[1] == ':';
  if (result.size() > 1 && result.back() == '\\' && !isRoot) result.pop_back();
  return result;
}

FileHandle OpenTextFile(std::string_view path, FileMode mode) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    throw PlatformError(kBadFileName, "empty or invalid file name");
  }
  std::string hostPath = HostPath(path);
  return mode == FileMode::kRead ? OpenForReading(hostPath) : OpenForWriting(path, hostPath);
}

std::string ReadWholeTextFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    throw PlatformError(kBadFileName, "empty or invalid file name");
  }
  std::string hostPath = HostPath(path);
  FileHandle handle = OpenForReading(hostPath);
  OpenFile& f = g_files[handle - 1];
  std::string bytes;
  char piece[4096];
  // A longer file is read as ending there, as on every build.
  while (bytes.size() < kMaxTextFileBytes) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min(sizeof piece, kMaxTextFileBytes - bytes.size()));
    if (!::ReadFile(f.handle, piece, want, &got, nullptr)) {
      DWORD err = ::GetLastError();
      CloseHandleOf(f);
      f = OpenFile{};
      FailFromWindows(err, hostPath);
    }
    if (got == 0) break;
    bytes.append(piece, got);
  }
  CloseHandleOf(f);
  f = OpenFile{};
  return bytes;
}

std::string CreateNumberedFile(const std::string& hostFolder, std::string_view prefix,
                               std::string_view suffix, int count, std::string_view bytes) {
  if (hostFolder.empty()) throw PlatformError(kPathNotFound, "no folder for the file");
  MakeFolders(hostFolder);
  for (int n = 0; n < count; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    std::string hostPath = Join(hostFolder, std::string(prefix) + number + std::string(suffix));
    // CREATE_NEW never opens what stands at the name, a link included.
    HANDLE h = ::CreateFileW(Wide(hostPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = ::GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      FailFromWindows(err, hostPath);
    }
    std::string_view rest = bytes;
    DWORD err = 0;
    while (err == 0 && !rest.empty()) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
      if (!::WriteFile(h, rest.data(), want, &put, nullptr)) err = ::GetLastError();
      rest.remove_prefix(put);
    }
    ::CloseHandle(h);
    if (err != 0) {
      // Half a file is no use to anyone.
      ::DeleteFileW(Wide(hostPath).c_str());
      FailFromWindows(err, hostPath);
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
  if (f.failure != 0) throw PlatformError(f.failure, f.target);
  std::string line(text);
  line += "\r\n";
  WriteAll(f, line);
}

void CloseFile(FileHandle file) {
  OpenFile& f = FileFor(file);
  if (f.mode == FileMode::kRead) {
    CloseHandleOf(f);
    f = OpenFile{};
    return;
  }
  if (f.failure != 0) {
    int code = f.failure;
    std::string target = f.target;
    Abandon(f);
    throw PlatformError(code, target);
  }
  // The new file must be whole on the disk before it takes the old one's
  // name; until then the old file is untouched. The replacement itself is
  // written through before MoveFileEx returns.
  DWORD err = ERROR_SUCCESS;
  if (g_durableSaves && !::FlushFileBuffers(f.handle)) err = ::GetLastError();
  CloseHandleOf(f);
  if (err == ERROR_SUCCESS &&
      !::MoveFileExW(Wide(f.temporary).c_str(), Wide(f.target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = ::GetLastError();
  }
  if (err != ERROR_SUCCESS) {
    std::string target = f.target;
    Abandon(f);
    FailFromWindows(err, target);
  }
  f = OpenFile{};
  ++g_completedSaves;
}

unsigned internal::CompletedSaves() { return g_completedSaves; }

void SetDurableSaves(bool on) { g_durableSaves = on; }

}  // namespace zorax
