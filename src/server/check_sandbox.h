// The checking child's sandbox: a stranger's recording is replayed by a
// process that sees nothing of the server's machine but that recording
// (read-only) and an empty temporary folder, runs as an identity of its own
// (root hands the check a user of its own; anyone else a user namespace),
// may gain no privileges, and makes no system call outside a short list: no
// new processes, no network, no mounts.
#pragma once

#include <string>

namespace zorax::server {

// The user and group a check runs as when the server runs as root: a number
// of no account, so that nothing on the machine belongs to it.
inline constexpr unsigned kCheckUid = 2147480000u;
inline constexpr unsigned kCheckGid = 2147480000u;

// Where the recording and the temporary folder stand inside the sandbox.
inline constexpr const char* kSandboxRecording = "/run.zrec";
inline constexpr const char* kSandboxTemporary = "/tmp";

struct SandboxState {
  bool isolated = false;  // its own mount namespace and identity
  bool filtered = false;  // NoNewPrivs and the system-call list
  std::string note;       // what is missing and why ("" when nothing)
};

// In the checking child (one thread, before the replay): enters the sandbox
// around `folder` (the check's own folder, holding `recordingName`). On
// return the recording is at kSandboxRecording and the folder of the
// playback at kSandboxTemporary (both in the current folder and TMPDIR)
// where the isolation worked; otherwise where they were. Fails only when
// not even the filter could be set (then the check must not run).
bool EnterSandbox(const std::string& folder, const std::string& recordingName, SandboxState& state,
                  std::string& recordingPath);

// What a check may do, found out once in a child of the server: "" when the
// whole sandbox works, else one line for the log on what is missing.
std::string SandboxNote();

// The test hook (ZORAX_CHECK_PROBE=PATH in the checking child): instead of
// a replay the check tries to open PATH (the server's database), to write
// outside its folder, to start a process and to open a connection, and
// reports each outcome ("refused" or "ALLOWED") in one line.
std::string ProbeSandbox(const std::string& forbiddenPath);

}  // namespace zorax::server
