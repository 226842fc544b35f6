// The operating system's services under the machine: the environment,
// temporary folders and host files through the C library (POSIX and
// Windows each have their own system_*.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zorax {

// The variable's value, "" when unset.
std::string GetEnv(std::string_view name);
// Sets the variable for this process and what it starts; nullptr removes it.
void SetEnv(std::string_view name, const char* value);
// A new folder, named `prefix`, this process's number, "-" and random
// characters, in the system's temporary folder, that only this user may use.
// "" with `error` set (the folder tried, and why) when none could be made.
std::string MakeTemporaryFolder(std::string_view prefix, std::string& error);
// Removes the folders MakeTemporaryFolder(prefix) made for programs that have
// ended without removing them (killed outright): only this user's own, never
// one of a running program or of someone else.
void RemoveTemporaryLeftovers(std::string_view prefix);

// Host files through the C library, for what is not a DOS text file
// (pictures, recordings, traces). Paths are UTF-8 on every system; files are
// binary and not inherited by programs started from here.
// fopen's modes ("rb", "wb").
std::FILE* OpenHostFile(const std::string& hostPath, const char* mode);
// open(2)'s flags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC) and permissions.
int OpenHostDescriptor(const std::string& hostPath, int flags, int permissions = 0666);
// Opens a file for reading without waiting for a writer (a pipe nobody
// writes to reads as empty); reads then wait for what is still to come, as
// from a file. -1 with errno.
int OpenHostForReading(const std::string& hostPath);
// Flushes a descriptor's file to the disk (fsync); 0 or -1 with errno.
int FlushHostDescriptor(int fd);
// Whether a plain file stands at the path (not a link, which someone else
// may have put there, nor a folder or a device).
bool IsPlainHostFile(const std::string& hostPath);
// The size of the plain file at the path; -1 when there is none.
std::int64_t HostFileSize(const std::string& hostPath);
// Removes the file at the path (a link itself, never what it points to);
// 0 or -1 with errno.
int RemoveHostFile(const std::string& hostPath);
// Makes a folder for this user alone, or takes the one there: false, with
// `error`, when what stands there is a link, not a folder, someone else's,
// or a folder others may write in.
bool MakePrivateHostFolder(const std::string& hostPath, std::string& error);
// Renames `from` over `to`, replacing it in one step; 0 or -1 with errno.
int ReplaceHostFile(const std::string& from, const std::string& to);

}  // namespace zorax
