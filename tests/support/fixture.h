// The fixture most tests start from: a freshly started platform on a headless
// host and data folders of its own (StateTest in state_fixture.h adds the
// game's shared state as at program start).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "machine/platform.h"

namespace zorax {

// A fresh machine for every test:
// - `host`: a HeadlessHost, attached with PlatformInit;
// - ZORAX_DIR = `dataDir`, a new empty folder;
// - XDG_DATA_HOME inside the test's own folder, so "C:" paths
//   (`driveC`, not created yet) never touch the player's real files.
// Everything is removed and the environment restored afterwards.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside `dataDir`.
  std::string DataPath(std::string_view name) const;

  HeadlessHost host;
  std::string rootDir;  // the test's own folder (holds dataDir and driveC)
  std::string dataDir;
  std::string driveC;

 private:
  struct SavedVariable {
    std::string name;
    std::optional<std::string> value;
  };
  void SetVariable(const std::string& name, const std::string& value);
  std::vector<SavedVariable> saved_;
};

// The DOS error number a call fails with, or 0 when it succeeds.
int ErrorOf(const std::function<void()>& call);

// The tones `host` played since the last call, as "frequency:ticks" items
// ("600:0.8 880:1 0:0.1"); the silent tone is frequency 0.
std::string TakeTones(HeadlessHost& host);

// Whole host files, as bytes.
std::string ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, std::string_view bytes);
bool HostFileExists(const std::string& hostPath);

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zorax
