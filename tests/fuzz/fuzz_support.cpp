// The fuzzers' shared machinery: data folder, whole-program runs, outcome tally.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "game/startup.h"
#include "machine/platform.h"

namespace zorax::fuzz {

namespace {

namespace fs = std::filesystem;

// Declared ahead so that Outcomes can register it with std::atexit before its definition appears.
void WriteOutcomes();

// Never destroyed: written out by an exit handler.
std::map<std::string, long>& Outcomes() {
  // The lambda runs once, on the first tally, so the exit handler is registered exactly once; the
  // map is allocated and never freed so that it still exists when that handler runs during exit.
  static std::map<std::string, long>* outcomes = [] {
    std::atexit(WriteOutcomes);
    return new std::map<std::string, long>;
  }();
  return *outcomes;
}

void WriteOutcomes() {
  const char* path = std::getenv("ZORAX_FUZZ_OUTCOMES");
  // A missing or empty ZORAX_FUZZ_OUTCOMES means no file is written.
  if (path == nullptr || path[0] == '\0') return;
  // Each exit replaces the file, and lines come out in the map's order, sorted by outcome text.
  std::ofstream out(path, std::ios::trunc);
  for (const auto& [outcome, count] : Outcomes()) out << count << ' ' << outcome << '\n';
}

void RemoveFolder() {
  std::error_code error;
  // The error_code overload keeps a failed or missing removal from throwing during exit.
  fs::remove_all(DataFolder(), error);
}

// Standard output and error off for one scope: the exit and fatal-error
// screens also print their lines there, which would bury the fuzzer's own
// report. ZORAX_FUZZ_VERBOSE keeps them.
class Quiet {
 public:
  Quiet() {
    if (std::getenv("ZORAX_FUZZ_VERBOSE") != nullptr) return;
    // Flushed before redirecting so output already buffered reaches the console rather than
    // /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    // If /dev/null cannot be opened, the descriptors are still saved but left pointing at the
    // console.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {1, 2}) {
      // Index fd - 1 maps descriptor 1 to slot 0 and descriptor 2 to slot 1.
      saved_[fd - 1] = ::dup(fd);
      if (saved_[fd - 1] >= 0 && null >= 0) ::dup2(null, fd);
    }
    if (null >= 0) ::close(null);
  }
  ~Quiet() {
    // Flushed before restoring so output buffered inside the scope goes to /dev/null, not to the
    // console.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      // A slot still at -1 (verbose mode, or a failed dup) has nothing to restore.
      if (saved_[fd - 1] < 0) continue;
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
    }
  }
  // Copies are deleted because two objects would each restore and close the same saved
  // descriptors.
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

// The number after "Error code:" on the text screen, or 0.
int ShownErrorCode() {
  std::string text = TextScreenUtf8();
  std::size_t at = text.find("Error code:");
  if (at == std::string::npos) return 0;
  // Skips the 11 characters of "Error code:"; atoi passes leading blanks and yields 0 when no
  // digits follow.
  return std::atoi(text.c_str() + at + 11);
}

}  // namespace

const std::string& DataFolder() {
  // Never destroyed: the exit handlers below still need it.
  static const std::string* folder = [] {
    std::string pattern = (fs::temp_directory_path() / "zorax-fuzz-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a data folder");
    ::setenv("ZORAX_DIR", pattern.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/xdg").c_str(), 1);
    std::atexit(RemoveFolder);
    return new std::string(pattern);
  }();
  return *folder;
}

std::string DataFile(std::string_view name) { return DataFolder() + "/" + std::string(name); }

void PutDataFile(std::string_view name, const std::uint8_t* bytes, std::size_t size) {
  std::string path = DataFile(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // With size 0 nothing is written, leaving an empty, truncated file.
  if (size > 0) out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path);
}

void RemoveDataFiles() {
  std::error_code error;
  // Errors are ignored, so a file that is already absent is no problem.
  fs::remove(DataFile("ZORAX.CFG"), error);
  fs::remove(DataFile("ZORAX.SCO"), error);
}

bool IsListedError(int code) {
  switch (code) {
    case 5:
    case 6:
    case 7:
    case 52:
    case 53:
    case 57:
    case 61:
    case 62:
    case 64:
    case 67:
    case 70:
    case 71:
    case 72:
    case 75:
    case 76:
      return true;
    default:
      return false;
  }
}

ProgramEnd RunWholeProgram(HeadlessHost& host) {
  // Called first so ZORAX_DIR and XDG_DATA_HOME are set before the program looks for its files.
  DataFolder();
  ProgramEnd end;
  {
    Quiet quiet;
    bool textScreen = false;
    end.status = RunProgram(host, &textScreen);
    // Status 1 means a fatal error, and the code is read off the screen only in that case;
    // otherwise errorCode stays 0.
    if (end.status == 1) {
      Require(textScreen, "a failure that did not end on the fatal-error screen");
      end.errorCode = ShownErrorCode();
    }
  }
  // This check runs after the console is restored, so the Fail message stays visible.
  if (end.status == 1 && !IsListedError(end.errorCode)) {
    Fail("fatal-error screen with an unlisted error number " + std::to_string(end.errorCode));
  }
  return end;
}

bool StartsWithOnly(std::string_view name, const std::uint8_t* bytes, std::size_t size) {
  // Both data files are cleared so the named file is the only one present.
  RemoveDataFiles();
  PutDataFile(name, bytes, size);
  HeadlessHost host;
  // Closing the host before the run makes start-up end at the title instead of waiting for input.
  host.Close();
  ProgramEnd end = RunWholeProgram(host);
  TallyEnd(end);
  if (end.status == 1) return false;
  // Any status other than 0 or 1 here, such as a reached bound, counts as a finding.
  Require(end.status == 0, "start-up did not reach the title screen");
  return true;
}

// operator[] starts an unseen outcome at 0 before counting it.
void Tally(const std::string& outcome) { ++Outcomes()[outcome]; }

void TallyEnd(const ProgramEnd& end) {
  if (end.status == 1) {
    Tally("fatal error " + std::to_string(end.errorCode));
  } else if (end.status == 0) {
    Tally("exit screen");
  } else if (end.status == HeadlessHost::kDefaultLimitStatus) {
    Tally("frame budget reached");
  } else {
    Tally("ended by the host, status " + std::to_string(end.status));
  }
}

void Fail(const std::string& why) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", why.c_str());
  std::fflush(stderr);
  // abort rather than exit, so the fuzzing engine treats the input as a crash and keeps it.
  std::abort();
}

}  // namespace zorax::fuzz
