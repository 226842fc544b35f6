// ZORAX on the desktop: the command line, then the SDL host runs the whole
// program.
#include <cstdio>
#include <string>
#include <vector>

#include "game/startup.h"
#include "desktop/command_line.h"
#include "platform/sdl/sdl_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  zorax::DesktopOptions options;
  std::string error;
  if (!zorax::ParseCommandLine(args, options, error)) {
    std::fprintf(stderr, "zorax: %s\nTry 'zorax --help'.\n", error.c_str());
    return 2;
  }
  using Action = zorax::DesktopOptions::Action;
  switch (options.action) {
    case Action::kHelp:
      std::fputs(zorax::UsageText().c_str(), stdout);
      return 0;
    case Action::kVersion:
      std::fputs(zorax::VersionText().c_str(), stdout);
      return 0;
    case Action::kRecord:
    case Action::kReplay:
    case Action::kVerify:
      std::fprintf(stderr, "zorax: recordings are not supported by this build\n");
      return 2;
    case Action::kPlay:
      break;
  }

  zorax::SdlHost host(options.windowMode == zorax::DesktopOptions::WindowMode::kFullscreen);
  bool textScreen = false;
  int status = zorax::RunProgram(host, &textScreen);
  // The last screen is a text screen, as a DOS player saw it left on the
  // console. The goodbye stays a moment; a fatal error stays until the
  // player has read it. A key, a click or closing the window ends either.
  // A closed window or a signal ends the program at once.
  if (textScreen) host.HoldFinalScreen(status == 0 ? 3.0 : 600.0);
  return status;
}
