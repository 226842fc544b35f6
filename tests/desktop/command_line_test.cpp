// The desktop program's command line.
#include "desktop/command_line.h"

#include <gtest/gtest.h>

namespace zorax {
namespace {

using Action = DesktopOptions::Action;
using WindowMode = DesktopOptions::WindowMode;

// Each case gives the arguments and the expected action, window mode and file; noRecord defaults
// to false, so only cases that expect it true list it.
struct Accepted {
  std::vector<std::string> args;
  Action action;
  WindowMode windowMode;
  std::string file;
  bool noRecord = false;
};

TEST(CommandLineTest, AcceptedLines) {
  // The cases fix these rules: the later of --fullscreen and --window wins; --help outranks
  // --version, and both outrank other actions while the file given is still kept; the word after a
  // file option is taken as the file even when it begins with dashes; both "--opt FILE" and
  // "--opt=FILE" work; and --server and --name are accepted around --submit in either order.
  const Accepted cases[] = {
      {{}, Action::kPlay, WindowMode::kDefault, ""},
      {{"--fullscreen"}, Action::kPlay, WindowMode::kFullscreen, ""},
      {{"--fullscreen", "--window"}, Action::kPlay, WindowMode::kWindow, ""},
      {{"--help"}, Action::kHelp, WindowMode::kDefault, ""},
      {{"-h"}, Action::kHelp, WindowMode::kDefault, ""},
      {{"--version"}, Action::kVersion, WindowMode::kDefault, ""},
      // --help wins over whatever else is asked, then --version.
      {{"--record", "a.rec", "--version", "--help"}, Action::kHelp, WindowMode::kDefault, "a.rec"},
      {{"--window", "--version"}, Action::kVersion, WindowMode::kWindow, ""},
      {{"--record", "run.zrec"}, Action::kRecord, WindowMode::kDefault, "run.zrec"},
      {{"--replay=run.zrec", "--fullscreen"}, Action::kReplay, WindowMode::kFullscreen, "run.zrec"},
      {{"--verify", "--odd-name"}, Action::kVerify, WindowMode::kDefault, "--odd-name"},
      {{"--replay", "last"}, Action::kReplay, WindowMode::kDefault, "last"},
      {{"--verify=3"}, Action::kVerify, WindowMode::kDefault, "3"},
      {{"--runs"}, Action::kRuns, WindowMode::kDefault, ""},
      {{"--no-record", "--fullscreen"}, Action::kPlay, WindowMode::kFullscreen, "", true},
      {{"--replay", "last", "--no-record"}, Action::kReplay, WindowMode::kDefault, "last", true},
      {{"--submit", "run.zrec", "--server", "http://127.0.0.1:9", "--name=ACE"}, Action::kSubmit,
       WindowMode::kDefault, "run.zrec"},
      {{"--name", "ACE", "--submit=last"}, Action::kSubmit, WindowMode::kDefault, "last"},
  };
  for (const Accepted& c : cases) {
    DesktopOptions options;
    std::string error;
    // The error text is printed on failure, so a wrongly refused case shows why.
    ASSERT_TRUE(ParseCommandLine(c.args, options, error)) << error;
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.windowMode, c.windowMode);
    EXPECT_EQ(options.file, c.file);
    EXPECT_EQ(options.noRecord, c.noRecord);
    // A line that is accepted leaves the error empty.
    EXPECT_EQ(error, "");
  }
}

TEST(CommandLineTest, RefusedLinesNameTheFault) {
  // The messages are compared exactly. With two actions, the message names the later one and the
  // one it clashes with. A lone "-" counts as an argument, not an option. "--verify=" with nothing
  // after it counts as a missing file name. Options that belong only to --submit or --verify are
  // refused elsewhere, and an unknown option is refused even beside --help.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--fast"}, "unknown option '--fast'"},
      {{"-x"}, "unknown option '-x'"},
      {{"level3"}, "unexpected argument 'level3'"},
      {{"--window", "-"}, "unexpected argument '-'"},
      {{"--record"}, "option '--record' needs a file name"},
      {{"--verify="}, "option '--verify' needs a file name"},
      {{"--record", "a", "--replay", "b"}, "'--replay' cannot go with '--record'"},
      {{"--runs", "--verify", "last"}, "'--verify' cannot go with '--runs'"},
      {{"--replay", "1", "--runs"}, "'--runs' cannot go with '--replay'"},
      {{"--no-record", "--record", "a"}, "'--record' cannot go with '--no-record'"},
      {{"--submit", "a", "--verify", "b"}, "'--verify' cannot go with '--submit'"},
      {{"--submit", "a", "--server"}, "option '--server' needs a value"},
      {{"--record", "a", "--name", "ACE"}, "'--name' goes with '--submit' only"},
      {{"--server=http://x"}, "'--server' goes with '--submit' only"},
      // A fault is a fault even beside --help.
      {{"--help", "--nope"}, "unknown option '--nope'"},
      {{"--checksums"}, "'--checksums' goes with '--verify'"},
      {{"--replay", "a", "--checksums"}, "'--checksums' goes with '--verify'"},
  };
  for (const auto& [args, expected] : cases) {
    DesktopOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, options, error));
    EXPECT_EQ(error, expected);
  }
}

TEST(CommandLineTest, ChecksumsGoWithVerify) {
  // --checksums is accepted before or after --verify, and with the "=" form of the file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--verify", "a", "--checksums"},
                                                std::vector<std::string>{"--checksums", "--verify=a"}}) {
    DesktopOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(args, options, error)) << error;
    EXPECT_EQ(options.action, DesktopOptions::Action::kVerify);
    EXPECT_TRUE(options.checksums);
    EXPECT_EQ(options.file, "a");
  }
  DesktopOptions options;
  std::string error;
  // Without --checksums the flag stays false.
  ASSERT_TRUE(ParseCommandLine({"--verify", "a"}, options, error));
  EXPECT_FALSE(options.checksums);
}

TEST(CommandLineTest, HelpNamesEveryOptionAndVersionNamesTheGame) {
  std::string usage = UsageText();
  // The usage text must mention every option and each environment variable listed here.
  for (const char* word : {"--help", "--version", "--fullscreen", "--window", "--record",
                           "--replay", "--verify", "--runs", "--no-record", "--checksums", "--submit", "--server",
                           "--name", "ZORAX_SERVER", "ZORAX_DIR", "ZORAX_RECORD", "SDL_AUDIODRIVER"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  std::string version = VersionText();
  // rfind with position 0 only matches at the start, so this checks that the version text begins
  // with "zorax ".
  EXPECT_EQ(version.rfind("zorax ", 0), 0u);
  EXPECT_EQ(version.back(), '\n');
}

TEST(CommandLineTest, SubmitTakesTheServerAndTheName) {
  DesktopOptions options;
  std::string error;
  // The "=" form gives the server, the name keeps its blank as one argument, and a bare number is
  // kept as the file text.
  ASSERT_TRUE(ParseCommandLine({"--server=http://127.0.0.1:9", "--submit", "3", "--name", "A B"}, options, error));
  EXPECT_EQ(options.server, "http://127.0.0.1:9");
  EXPECT_EQ(options.name, "A B");
  EXPECT_EQ(options.file, "3");
}

}  // namespace
}  // namespace zorax
