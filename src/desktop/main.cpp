// ZORAX on the desktop: the command line, then the SDL host runs the whole
// program.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/startup.h"
#include "desktop/command_line.h"
#include "desktop/replay_session.h"
#include "desktop/submit.h"
#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_host.h"
#include "zorax_version.h"

namespace {

// --replay: the recording in the window at its own pace. The player's keys
// only end it (Esc), toggle fullscreen and take screenshots.
int Replay(const zorax::DesktopOptions& options) {
  zorax::replay::Reader reader;
  std::string error;
  if (!zorax::OpenRecording(options.file, reader, error)) {
    std::fprintf(stderr, "zorax: %s: %s\n", options.file.c_str(), error.c_str());
    return 1;
  }
  if (reader.header().gameVersion != ZORAX_VERSION) {
    std::fprintf(stderr, "zorax: %s: recorded by zorax %s, this is %s: it may not play back in step\n",
                 options.file.c_str(), reader.header().gameVersion.c_str(), ZORAX_VERSION);
  }
  bool fullscreen = reader.header().fullscreen;
  if (options.windowMode != zorax::DesktopOptions::WindowMode::kDefault) {
    fullscreen = options.windowMode == zorax::DesktopOptions::WindowMode::kFullscreen;
  }
  // Screenshots go where the player keeps them, not into the playback's
  // own data folder.
  std::string screenshots = zorax::sdl::ScreenshotFolder();
  zorax::SdlHost host(fullscreen);
  host.SetWatchOnly(true);
  host.SetScreenshotFolder(screenshots);
  std::FILE* trace = zorax::OpenTraceFromEnvironment();
  zorax::PlaybackResult result = zorax::PlayRecording(reader, &host, trace);
  if (trace != nullptr) std::fclose(trace);
  using Outcome = zorax::replay::PlaybackHost::Outcome;
  switch (result.outcome) {
    case Outcome::kInStep:
      if (result.endedOnTextScreen) host.HoldFinalScreen(3.0);
      return 0;
    case Outcome::kStopped:
      // Esc or a closed window: 0; a signal: its status.
      return result.status;
    default:
      std::fprintf(stderr, "zorax: %s: %s\n", options.file.c_str(), result.message.c_str());
      return 1;
  }
}

}  // namespace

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
    case Action::kVerify:
      return zorax::VerifyRecording(options.file, stdout, stderr);
    case Action::kReplay:
      return Replay(options);
    case Action::kSubmit:
      return zorax::SubmitRun(options.file, options.server, options.name, stdout, stderr);
    case Action::kRecord:
    case Action::kPlay:
      break;
  }

  const bool fullscreen = options.windowMode == zorax::DesktopOptions::WindowMode::kFullscreen;
  zorax::SdlHost host(fullscreen);
  bool textScreen = false;
  int status;
  if (options.action == Action::kRecord) {
    std::string recordError;
    auto started = static_cast<std::int64_t>(std::llround(host.LocalSeconds() * 1000));
    status = zorax::RecordProgram(host, options.file, zorax::HeaderForNow(fullscreen, started), &textScreen,
                                  recordError);
    if (!recordError.empty()) {
      std::fprintf(stderr, "zorax: not recorded: %s\n", recordError.c_str());
      return status;
    }
    std::fprintf(stderr, "zorax: recorded into %s\n", options.file.c_str());
  } else {
    status = zorax::RunProgram(host, &textScreen);
  }
  // The last screen is a text screen, as a DOS player saw it left on the
  // console. The goodbye stays a moment; a fatal error stays until the
  // player has read it. A key, a click or closing the window ends either.
  // A closed window or a signal ends the program at once.
  if (textScreen) host.HoldFinalScreen(status == 0 ? 3.0 : 600.0);
  return status;
}
