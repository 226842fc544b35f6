// The browser build's verifier, run by Node: `node zorax_verify.js --verify
// FILE [--checksums]` plays a recording through the browser build's game
// code (compiled by emscripten, with its C library) and prints exactly what
// the desktop's `zorax --verify` prints, so the two builds can be compared.
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/command_line.h"
#include "recordings/sessions/replay_session.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  zorax::DesktopOptions options;
  std::string error;
  if (!zorax::ParseCommandLine(args, options, error)) {
    std::fprintf(stderr, "zorax: %s\n", error.c_str());
    return 2;
  }
  using Action = zorax::DesktopOptions::Action;
  if (options.action == Action::kVersion) {
    std::fputs(zorax::VersionText().c_str(), stdout);
    return 0;
  }
  if (options.action != Action::kVerify) {
    std::fprintf(stderr, "zorax: this verifier only verifies: node zorax_verify.js --verify FILE [--checksums]\n");
    return 2;
  }
  // The report goes to the process's own streams (appended, never
  // truncated); the game's words for the terminal go nowhere.
  std::FILE* out = std::fopen("/dev/stdout", "a");
  std::FILE* err = std::fopen("/dev/stderr", "a");
  if (out == nullptr || err == nullptr) {
    std::fprintf(stderr, "zorax: cannot write to /dev/stdout and /dev/stderr\n");
    return 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
    std::fprintf(err, "zorax: cannot silence the game's own output\n");
    return 1;
  }
  int status = zorax::VerifyRecording(options.file, out, err, options.checksums, false);
  std::fclose(out);
  std::fclose(err);
  return status;
}
