// The desktop program's own command line. The game itself takes no
// arguments; these choose what the program does around it.
#pragma once

#include <string>
#include <vector>

namespace zorax {

struct DesktopOptions {
  enum class Action { kPlay, kHelp, kVersion, kRecord, kReplay, kVerify, kRuns, kSubmit };
  enum class WindowMode { kDefault, kFullscreen, kWindow };
  Action action = Action::kPlay;
  WindowMode windowMode = WindowMode::kDefault;
  bool checksums = false;  // --checksums: --verify adds the pictures' checksum
  int rules = 0;           // --rules N: --verify or --replay under this rules revision (0: the recording's)
  // The recording of --record, or the run of --replay, --verify or --submit
  // (FILE, last or N).
  std::string file;
  bool noRecord = false;  // --no-record: this session is not kept in runs/
  std::string server;     // --submit: --server URL ("" when not given)
  std::string name;       // --submit: --name NAME
};

// Reads the arguments after the program's name. On a fault returns false and
// sets `error` to one line naming it (without the program name).
bool ParseCommandLine(const std::vector<std::string>& args, DesktopOptions& options,
                      std::string& error);

// What --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace zorax
