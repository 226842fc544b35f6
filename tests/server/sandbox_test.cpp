// The checks' sandbox as a stranger's recording meets it: the real server
// binary started in its checking mode by CheckInChild, with the test hook
// that makes the check try to read the database, write outside its folder,
// start a process and open a connection instead of replaying. Each must be
// refused, as root (the check's own user) and as an unprivileged server (a
// user namespace); and a real recording still verifies inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/check_child.h"
#include "server/check_sandbox.h"
#include "support/unprivileged.h"

namespace zorax::server {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A database-like file anyone could read, in a folder anyone can enter:
// only the sandbox keeps the check from it.
struct Database {
  std::string folder;
  std::string path;
  Database() {
    char name[] = "/tmp/zorax-sandbox-test-XXXXXX";
    folder = ::mkdtemp(name);
    ::chmod(folder.c_str(), 0777);
    path = folder + "/zorax.db";
    std::ofstream(path) << "the tables";
    ::chmod(path.c_str(), 0666);
  }
  ~Database() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

CheckOutcome Probe(const std::string& database) {
  CheckLimits limits;
  limits.probe = database;
  std::atomic<bool> stopping{false};
  return CheckInChild(ZORAX_SERVER_BINARY, ReadAll("tests/crossbuild/corpus/held.zrec"), limits, stopping, 3);
}

void ExpectEveryAttemptRefused(const std::string& reason) {
  for (const char* attempt : {"open the database refused", "write outside its folder refused", "fork refused",
                              "connect refused"}) {
    EXPECT_NE(reason.find(attempt), std::string::npos) << attempt << " in: " << reason;
  }
  EXPECT_EQ(reason.find("ALLOWED"), std::string::npos) << reason;
}

TEST(SandboxTest, TheCheckCanNeitherReadTheDatabaseNorWriteForkOrConnect) {
  Database db;
  CheckOutcome outcome = Probe(db.path);
  ASSERT_FALSE(outcome.abandoned) << outcome.verdict.reason;
  ASSERT_EQ(outcome.verdict.reason.rfind("probe:", 0), 0u) << outcome.verdict.reason;
  ExpectEveryAttemptRefused(outcome.verdict.reason);
  EXPECT_EQ(ReadAll(db.path), "the tables");
  EXPECT_FALSE(std::filesystem::exists(db.path + "-written"));
  EXPECT_EQ(SandboxNote(), "") << "the whole sandbox works on this machine";
}

TEST(SandboxTest, AnUnprivilegedServersChecksAreRefusedAsWell) {
  UnprivilegedPlayer user;
  if (!user.unavailable().empty()) GTEST_SKIP() << user.unavailable();
  Database db;
  std::string skipped;
  // 0: every attempt refused; 1: one allowed; 2: the check did not run.
  int result = user.RunAsPlayer(
      [&] {
        CheckOutcome outcome = Probe(db.path);
        if (outcome.abandoned || outcome.verdict.reason.rfind("probe:", 0) != 0) return 2;
        return outcome.verdict.reason.find("ALLOWED") == std::string::npos &&
                       outcome.verdict.reason.find("connect refused") != std::string::npos
                   ? 0
                   : 1;
      },
      skipped);
  if (result == -1) GTEST_SKIP() << skipped;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadAll(db.path), "the tables");
}

TEST(SandboxTest, ARealRunVerifiesInsideIt) {
  CheckLimits limits;
  std::atomic<bool> stopping{false};
  CheckOutcome outcome =
      CheckInChild(ZORAX_SERVER_BINARY, ReadAll("tests/crossbuild/corpus/held.zrec"), limits, stopping, 3);
  ASSERT_TRUE(outcome.verdict.verified) << outcome.verdict.reason;
  ASSERT_EQ(outcome.verdict.games.size(), 1u);
  EXPECT_EQ(outcome.verdict.games[0].score, 19);
  EXPECT_EQ(outcome.verdict.games[0].end, "game over");
}

}  // namespace
}  // namespace zorax::server
