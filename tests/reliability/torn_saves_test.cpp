// A program killed at random moments while it saves, hundreds of times: a
// child process saves the settings and the high scores over and over, in
// turn the old record and a new one, and is killed with SIGKILL; every file
// found afterwards is byte for byte the old one or the new one.
// ZORAX_TORN_SAVE_KILLS sets how many kills (300 unless set).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/state.h"
#include "game/startup.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

class TornSavesTest : public StateTest {
 protected:
  // The old record (defaults) or the new one (every field changed, a row
  // renamed).
  static void Pick(bool newRecord) {
    settings = Settings{};
    ResetHighScores();
    if (!newRecord) return;
    settings.deadzonePercent = 55;
    settings.incrementalThrottle = kTrue;
    settings.shipColour = 14;
    run.highScores[1][3].name = "CHANGED       ";
    run.highScores[2][15].points = -32768;
  }
  static void SaveBoth(bool newRecord) {
    Pick(newRecord);
    SaveSettings();
    SaveHighScores();
  }
};

TEST_F(TornSavesTest, EveryFileFoundAfterAKillIsTheOldOrTheNewOneWhole) {
  StartUp();
  SaveBoth(true);
  const std::string newCfg = ReadHostFile(DataPath("ZORAX.CFG"));
  const std::string newSco = ReadHostFile(DataPath("ZORAX.SCO"));
  SaveBoth(false);
  const std::string oldCfg = ReadHostFile(DataPath("ZORAX.CFG"));
  const std::string oldSco = ReadHostFile(DataPath("ZORAX.SCO"));
  ASSERT_NE(oldCfg, newCfg);
  ASSERT_NE(oldSco, newSco);

  // How long one pair of saves takes here: kills fall anywhere in the
  // child's start and its first few saves.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) SaveBoth(i % 2 == 0);
  double pairSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 10;
  SaveBoth(false);

  const char* setting = std::getenv("ZORAX_TORN_SAVE_KILLS");
  const int kills = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 300;
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> moment(0, 0.002 + pairSeconds * 6);
  int files = 0, olds = 0, news = 0, torn = 0, killedInTime = 0;
  for (int k = 0; k < kills; ++k) {
    pid_t pid = ::fork();
    if (pid == 0) {
      try {
        for (bool next = true;; next = !next) SaveBoth(next);
      } catch (...) {
      }
      ::_exit(99);
    }
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random) * 1e6));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedInTime;
    for (auto [path, oldBytes, newBytes] : {std::tuple{DataPath("ZORAX.CFG"), &oldCfg, &newCfg},
                                            std::tuple{DataPath("ZORAX.SCO"), &oldSco, &newSco}}) {
      ++files;
      std::string bytes = ReadHostFile(path);
      if (bytes == *oldBytes) {
        ++olds;
      } else if (bytes == *newBytes) {
        ++news;
      } else {
        ++torn;
        ADD_FAILURE() << path << " torn after kill " << k << ": " << bytes.size() << " bytes";
      }
    }
  }
  std::printf("%d kills (%d while saving), %d files read: %d old, %d new, %d torn\n", kills, killedInTime,
              files, olds, news, torn);
  EXPECT_EQ(killedInTime, kills) << "a child ended on its own";
  EXPECT_GT(news, kills / 10) << "too few kills came after a save had landed";
  EXPECT_GT(olds, kills / 10) << "too few kills came before the first save landed";

  // The temporary files the killed children left go at the next save.
  SaveBoth(false);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dataDir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ZORAX.CFG", "ZORAX.SCO"}));
}

}  // namespace
}  // namespace zorax
