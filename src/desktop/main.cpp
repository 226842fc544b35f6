// ZORAX on the desktop: the command line, then the SDL host runs the whole
// program.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/command_line.h"
#include "desktop/runs.h"
#include "desktop/submit.h"
#include "game/startup.h"
#include "hosts/sdl/console.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/platform.h"
#include "recordings/sessions/replay_session.h"
#include "zorax_version.h"

namespace {

// --replay: the recording in the window at its own pace. The player's keys
// only end it (Esc), toggle fullscreen and take screenshots.
int Replay(zorax::DesktopOptions options) {
  zorax::replay::Reader reader;
  std::string error;
  if (!zorax::ResolveRun(options.file, options.file, error)) {
    std::fprintf(stderr, "zorax: %s\n", error.c_str());
    return 1;
  }
  if (!zorax::OpenRecording(options.file, reader, error)) {
    std::fprintf(stderr, "zorax: %s: %s\n", options.file.c_str(), error.c_str());
    return 1;
  }
  // A recording that names no rules revision is watched under the one it
  // plays in step under, found by playing it quietly first.
  int rules = options.rules != 0 ? options.rules : reader.header().rulesRevision;
  if (rules == 0) {
    auto reopen = [&](zorax::replay::Reader& again) { return zorax::OpenRecording(options.file, again, error); };
    rules = zorax::PlayUnderItsRules(reader, reopen).rules;
    if (!reopen(reader)) {
      std::fprintf(stderr, "zorax: %s: %s\n", options.file.c_str(), error.c_str());
      return 1;
    }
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
  zorax::PlaybackResult result = zorax::PlayRecording(reader, &host, trace, nullptr, rules);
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

// Every session is kept in runs/ unless the player said not to.
bool KeepsRuns(const zorax::DesktopOptions& options) {
  if (options.noRecord) return false;
  const char* record = std::getenv("ZORAX_RECORD");
  return record == nullptr || std::string(record) != "0";
}

// A session kept in runs/: the runs folder pruned, then the program recorded
// there as --record records it. A recording that cannot be written is
// dropped with one line and the game plays on.
int PlayKept(zorax::SdlHost& host, bool fullscreen, bool* textScreen) {
  auto started = static_cast<std::int64_t>(std::llround(host.LocalSeconds() * 1000));
  zorax::replay::Header header = zorax::HeaderForNow(fullscreen, started);
  std::string folder = zorax::RunsFolder();
  std::string error;
  if (!zorax::PrepareRunsFolder(folder, error)) {
    std::fprintf(stderr, "zorax: this session is not recorded: %s\n", error.c_str());
    return zorax::RunProgram(host, textScreen);
  }
  // The new run is one of the kept ones.
  zorax::PruneRuns(folder, header.scores.bytes, zorax::kKeptRuns - 1);
  std::string stem = zorax::RunFileName(started);
  stem.resize(stem.size() - 5);
  std::string path = folder + "/" + stem + ".zrec";
  for (int n = 2; n < 100 && (zorax::RunNameTaken(path) || zorax::RunNameTaken(path + ".part")); ++n) {
    path = folder + "/" + stem + "-" + std::to_string(n) + ".zrec";
  }
  bool dropped = false;
  std::vector<zorax::GameRecord> games;
  std::int64_t micros = 0;
  int status = zorax::RecordProgram(
      host, path, header, textScreen, error, &games,
      [&](const std::string& why) {
        dropped = true;
        std::fprintf(stderr, "zorax: this session is not recorded: %s\n", why.c_str());
      },
      &micros);
  if (!error.empty()) {
    if (!dropped) std::fprintf(stderr, "zorax: this session is not recorded: %s\n", error.c_str());
    return status;
  }
  zorax::RunSummary summary;
  summary.micros = micros;
  summary.complete = true;
  summary.games = games;
  zorax::KeepSummary({path, path.substr(path.rfind('/') + 1)}, summary);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  zorax::sdl::UseParentConsole();
  std::vector<std::string> args = zorax::sdl::CommandLineArguments(argc, argv);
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
    case Action::kVerify: {
      std::string path, error;
      if (!zorax::ResolveRun(options.file, path, error)) {
        std::fprintf(stderr, "zorax: %s\n", error.c_str());
        return 1;
      }
      return zorax::VerifyRecording(path, stdout, stderr, options.checksums, true, options.rules);
    }
    case Action::kRuns:
      return zorax::ListRunsCommand(stdout, stderr);
    case Action::kReplay:
      return Replay(options);
    case Action::kSubmit:
      return zorax::SubmitRun(options.file, options.server, options.name, stdout, stderr);
    case Action::kRecord:
    case Action::kPlay:
      break;
  }
  // The files need a folder of the player's; the current folder is not one.
  if (zorax::GetEnv("ZORAX_DIR").empty() && zorax::HostDataFolder().empty()) {
    std::fputs(
        "ZORAX needs a folder for its files: there is no home folder; set HOME, XDG_DATA_HOME or ZORAX_DIR\n",
        stderr);
    return 1;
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
  } else if (KeepsRuns(options)) {
    status = PlayKept(host, fullscreen, &textScreen);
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
