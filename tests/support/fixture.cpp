// The headless test fixture and small host-file helpers.
#include "support/fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "machine/internal.h"

namespace zorax {

namespace {

namespace fs = std::filesystem;

// Returns nullopt when the variable is unset, so that unset can be told apart from set to an empty
// string and restored as unset rather than as empty.
std::optional<std::string> GetVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The 1 lets setenv overwrite an existing value. A nullopt unsets the variable, so passing back
// what GetVariable returned restores the earlier state exactly.
void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::string MakeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "zorax-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the writable buffer, so afterwards pattern holds the
  // name of the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

// Tests may leave read-only folders behind; open them up so they can go.
void RemoveTree(const std::string& folder) {
  std::error_code error;
  // The error_code forms never throw, and the loop stops at the first error. Each directory is
  // opened to 0700 so the walk can enter it and remove_all can delete its entries. Symlinks are
  // skipped because chmod would follow them out of the tree.
  for (auto it =
           fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(folder.c_str(), 0700);
  // Failures here are ignored; a folder that cannot be removed stays behind.
  fs::remove_all(folder, error);
}

}  // namespace

void HeadlessTest::SetVariable(const std::string& name, const std::string& value) {
  // The old value is pushed on every call, so a name set twice is saved twice.
  saved_.push_back({name, GetVariable(name)});
  PutVariable(name, value);
}

void HeadlessTest::SetUp() {
  // The folders exist and both variables point into them before PlatformInit runs. driveC is only
  // a path here and is not created.
  rootDir = MakeTemporaryFolder();
  dataDir = rootDir + "/data";
  fs::create_directories(dataDir);
  SetVariable("ZORAX_DIR", dataDir);
  SetVariable("XDG_DATA_HOME", rootDir + "/xdg");
  driveC = rootDir + "/xdg/zorax";
  PlatformInit(host);
}

void HeadlessTest::TearDown() {
  // Files the test left open go now (a save left open never lands).
  internal::ResetFiles();
  // Restoring in reverse order lets a name set twice end up with its value from before the first
  // set.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) PutVariable(it->name, it->value);
  saved_.clear();
  RemoveTree(rootDir);
}

std::string HeadlessTest::DataPath(std::string_view name) const { return dataDir + "/" + std::string(name); }

std::string TakeTones(HeadlessHost& host) {
  std::string out;
  for (const HeadlessHost::ToneRecord& t : host.tones()) {
    // The negated test also skips a NaN duration.
    if (!(t.seconds > 0)) continue;  // a stop, not a tone
    char item[48];
    // Seconds become ticks, and %.3g keeps three significant digits: a 666 Hz tone of 0.9 ticks
    // prints as "666:0.9".
    std::snprintf(item, sizeof item, "%s%g:%.3g", out.empty() ? "" : " ", t.frequency,
                  t.seconds * kTicksPerSecond);
    out += item;
  }
  // Clearing the tones means the next call reports only the tones played after this one.
  host.ClearTones();
  return out;
}

int ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PlatformError& e) {
    return e.code();
  }
  return 0;
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + hostPath);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteHostFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write covers both a file that failed to open and a write that failed.
  if (!out) throw std::runtime_error("cannot write " + hostPath);
}

bool HostFileExists(const std::string& hostPath) {
  std::error_code error;
  // With the error_code overload, a path that cannot be examined counts as absent instead of
  // throwing.
  return fs::exists(hostPath, error);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value)
    : name_(name), old_(GetVariable(name)) {
  PutVariable(name, value);
}

ScopedEnv::~ScopedEnv() { PutVariable(name_, old_); }

}  // namespace zorax
