// The desktop program's options: --help, --version, the window mode and the
// replay actions, the kept runs.
#include "desktop/command_line.h"

#include "machine/rules.h"
#include "zorax_version.h"

namespace zorax {

namespace {

using Action = DesktopOptions::Action;

// Pairs an option's spelling with the action it selects. Each entry takes its file either from the
// next argument or from the text after "=".
struct ActionOption {
  const char* name;
  Action action;
};

// These four options, together with --runs, each name what the program does with a file or run.
// The fileAction check lets only one of them appear on a command line.
constexpr ActionOption kFileActions[] = {
    {"--record", Action::kRecord},
    {"--replay", Action::kReplay},
    {"--verify", Action::kVerify},
    {"--submit", Action::kSubmit},
};

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, DesktopOptions& options,
                      std::string& error) {
  // Resets every field to its default so a caller's earlier values never carry over. For example,
  // rules starts at 0, which means the recording's own revision.
  options = DesktopOptions{};
  bool help = false, version = false;
  // Holds the spelling of the first file action or --runs seen. A later one is refused with both
  // names in the message: "--replay a --verify b" fails at --verify.
  const char* fileAction = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--fullscreen") {
      options.windowMode = DesktopOptions::WindowMode::kFullscreen;
      continue;
    }
    if (arg == "--checksums") {
      options.checksums = true;
      continue;
    }
    // Matches both "--rules N" and "--rules=N". A bare "--rules" as the last argument yields "",
    // which the size check below rejects.
    if (arg == "--rules" || arg.compare(0, 8, "--rules=") == 0) {
      std::string value = arg == "--rules" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(8);
      // Only a single character from '1' up to kRulesRevision passes. With kRulesRevision 3, "2"
      // gives rules 2, while "0", "4", "x" and "12" all fail.
      if (value.size() != 1 || value[0] < '1' || value[0] - '0' > kRulesRevision) {
        error = "option '--rules' takes a rules revision from 1 to " + std::to_string(kRulesRevision);
        return false;
      }
      options.rules = value[0] - '0';
      continue;
    }
    if (arg == "--window") {
      options.windowMode = DesktopOptions::WindowMode::kWindow;
      continue;
    }
    if (arg == "--no-record") {
      options.noRecord = true;
      continue;
    }
    if (arg == "--runs") {
      if (fileAction != nullptr) {
        error = std::string("'--runs' cannot go with '") + fileAction + "'";
        return false;
      }
      fileAction = "--runs";
      options.action = Action::kRuns;
      continue;
    }
    // --submit's own options: the score server and the name for its tables.
    bool taken = false;
    // Tries "--server" and "--name" in turn. Each field points into options, so a match stores the
    // value straight into it. "--server=" stores "", which the later checks treat as not given.
    for (auto [optionName, field] : {std::pair{"--server", &options.server}, std::pair{"--name", &options.name}}) {
      std::string prefix = std::string(optionName) + "=";
      if (arg == optionName) {
        // The spaced form consumes the next argument, so a missing or empty one is refused here
        // rather than later being read as an option.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          error = std::string("option '") + optionName + "' needs a value";
          return false;
        }
        *field = args[++i];
        taken = true;
      } else if (arg.compare(0, prefix.size(), prefix) == 0) {
        *field = arg.substr(prefix.size());
        taken = true;
      }
    }
    if (taken) continue;
    const ActionOption* found = nullptr;
    std::string value;
    bool hasValue = false;
    // The first table entry whose exact spelling or "name=" prefix matches wins, and the loop
    // stops there.
    for (const ActionOption& option : kFileActions) {
      std::string name = option.name;
      if (arg == name) {
        found = &option;
        // When the option is the last argument, hasValue stays false. The check below then reports
        // a missing file name instead of an unknown option.
        if (i + 1 < args.size()) {
          value = args[++i];
          hasValue = true;
        }
      } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        found = &option;
        value = arg.substr(name.size() + 1);
        hasValue = true;
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) {
      // Anything starting with '-', except a lone "-", is an unknown option. Plain words and "-"
      // are unexpected arguments, since the program takes no operands.
      if (!arg.empty() && arg[0] == '-' && arg != "-") {
        error = "unknown option '" + arg + "'";
      } else {
        error = "unexpected argument '" + arg + "'";
      }
      return false;
    }
    // Both "--record" at the end of the line and "--record=" end up here.
    if (!hasValue || value.empty()) {
      error = std::string("option '") + found->name + "' needs a file name";
      return false;
    }
    if (fileAction != nullptr) {
      error = std::string("'") + found->name + "' cannot go with '" + fileAction + "'";
      return false;
    }
    fileAction = found->name;
    options.action = found->action;
    options.file = value;
  }
  // These cross-checks run after every argument has been read, so the order does not matter:
  // "--no-record --record f" and "--record f --no-record" both fail. These and every error in the
  // loop still fail even when --help is given.
  if (options.noRecord && options.action == Action::kRecord) {
    error = "'--record' cannot go with '--no-record'";
    return false;
  }
  // When both --server and --name are given without --submit, the message names --server.
  if ((!options.server.empty() || !options.name.empty()) && options.action != Action::kSubmit) {
    error = std::string("'") + (options.server.empty() ? "--name" : "--server") + "' goes with '--submit' only";
    return false;
  }
  // --help and --version answer whatever else was asked, as is usual.
  if (options.checksums && options.action != Action::kVerify && !help && !version) {
    // This check, like the --rules one below, yields to --help and --version.
    error = "'--checksums' goes with '--verify'";
    return false;
  }
  // rules is non-zero only after an accepted --rules, because parsing refuses 0.
  if (options.rules != 0 && options.action != Action::kVerify && options.action != Action::kReplay && !help &&
      !version) {
    error = "'--rules' goes with '--verify' or '--replay'";
    return false;
  }
  // --help outranks --version. Either one replaces any file action that was parsed.
  if (help) {
    options.action = Action::kHelp;
  } else if (version) {
    options.action = Action::kVersion;
  }
  return true;
}

// A single line ending in a newline, written with fputs.
std::string VersionText() { return std::string("zorax ") + ZORAX_VERSION + "\n"; }

std::string UsageText() {
  // The accepted --rules range is built from kRulesRevision, so the help text follows the
  // constant.
  return "Usage: zorax [OPTION]...\n"
         "ZORAX: fly a small ship under Newtonian physics through an endless asteroid\n"
         "field. A 16-colour arcade game for the keyboard or a gamepad; the keys are\n"
         "in the manual page, zorax(6).\n"
         "\n"
         "Options:\n"
         "  --fullscreen     start in fullscreen (F11 or Alt+Enter toggles it)\n"
         "  --window         start in a window (the default)\n"
         "  --no-record      do not keep this session in the runs folder\n"
         "  --record FILE    play as usual and record the run into FILE\n"
         "  --runs           list the kept runs, newest first, numbered\n"
         "  --replay RUN     watch a recorded run (Esc ends it)\n"
         "  --verify RUN     play a recording back as fast as possible under the rules\n"
         "                   it was played under and print each game's type and\n"
         "                   score; exit status 1 when it went out of step, the file\n"
         "                   is damaged or cut off, or a newer version made it\n"
         "                   RUN: a file, 'last' or a number from --runs\n"
         "  --checksums      with --verify: also print a checksum of every picture shown\n"
         "  --rules N        with --verify or --replay: play under rules revision N\n"
         "                   (1 to " + std::to_string(kRulesRevision) + ") instead of the recording's own\n"
         "  --submit RUN     send a recorded run to a score server, wait for its\n"
         "                   verdict and print it with the run's address\n"
         "  --server URL     the score server (default: $ZORAX_SERVER, else\n"
         "                   http://127.0.0.1:8080)\n"
         "  --name NAME      the name for the online tables where the run entered\n"
         "                   no table of its own\n"
         "  -h, --help       show this help and exit\n"
         "  --version        show the version and exit\n"
         "\n"
         "Files: the settings (ZORAX.CFG), the high scores (ZORAX.SCO),\n"
         "screenshots (F12, ZORAXnnn.PNG) and the recordings of the 50 latest\n"
         "sessions and of every game still in a high-score table (runs/) are kept\n"
         "in $XDG_DATA_HOME/zorax (usually ~/.local/share/zorax).\n"
         "\n"
         "Environment:\n"
         "  ZORAX_DIR        keep the files in this folder instead\n"
         "  ZORAX_RECORD     0 keeps no session in the runs folder (as --no-record)\n"
         "  ZORAX_SERVER     the score server of --submit\n"
         "  SDL_AUDIODRIVER  dummy plays without sound\n"
         "  SDL_VIDEODRIVER  the SDL video driver; unset, the game needs an X11 or\n"
         "                   Wayland display (DISPLAY, WAYLAND_DISPLAY)\n"
         "\n"
         "Exit status: 0 when the game ends normally, 1 after a fatal error or when\n"
         "no display is found, 2 for a bad command line.\n";
}

}  // namespace zorax
