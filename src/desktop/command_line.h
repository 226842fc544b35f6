// The desktop program's own command line. The game itself takes no
// arguments; these choose what the program does around it.
#pragma once

#include <string>
#include <vector>

namespace zorax {

struct DesktopOptions {
  enum class Action { kPlay, kHelp, kVersion, kRecord, kReplay, kVerify, kSubmit };
  enum class WindowMode { kDefault, kFullscreen, kWindow };
  Action action = Action::kPlay;
  WindowMode windowMode = WindowMode::kDefault;
  std::string file;  // the recording of --record, --replay, --verify or --submit
  std::string server;  // --submit: --server URL ("" when not given)
  std::string name;    // --submit: --name NAME
};

// Reads the arguments after the program's name. On a fault returns false and
// sets `error` to one line naming it (without the program name).
bool ParseCommandLine(const std::vector<std::string>& args, DesktopOptions& options,
                      std::string& error);

// What --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace zorax
