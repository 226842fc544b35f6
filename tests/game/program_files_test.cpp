// The whole program on the headless host, around the two files: a Distance
// Challenge flown far and ended on an asteroid, the game-over screen, the
// ships it unlocks, the name typed for the new row, the next start-up that
// reads it all back, and the tables reset from the high-score screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "game/startup.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

class PersistProgramTest : public StateTest {
 protected:
  static bool OnScreen(const std::string& text) { return TextScreenUtf8().find(text) != std::string::npos; }

  // The next step of `h` waits until `text` is on show.
  static HeadlessHost& When(HeadlessHost& h, const std::string& text) {
    return h.WaitFor([text] { return OnScreen(text); });
  }

  // From the main menu, `downs` rows down (two passes apart, so the menu's
  // latch lets each one move), then Enter.
  static void Choose(HeadlessHost& h, int downs) {
    When(h, "Quit to DOS");
    for (int i = 0; i < downs; ++i) {
      h.AfterPresents(2).Key(keys::kDown);
    }
    h.AfterPresents(2).Key(keys::kEnter);
  }

  // A Distance Challenge flown out to `distance` from the start point and
  // ended there on an asteroid.
  static void CrashFarOut(HeadlessHost& h, float distance) {
    Choose(h, 2);
    When(h, "SCORE:").Then([distance] {
      world.shipX = distance * 0.6f;
      world.shipY = distance * 0.8f;
      world.shipVX = 0;
      world.shipVY = 0;
    });
    // A few frames later, so the score has followed the ship out there.
    h.AfterPresents(3).Then([] {
      game.forceFields = 0;
      world.asteroids[0] = Asteroid{world.shipX, world.shipY, 0, 0, 10, 0};
    });
    // The destroyed ship waits for a key pressed after its explosion.
    h.WaitFor([] { return run.shipDestroyed != kFalse; }).Then([] {});
    h.AfterSeconds(1).Key(" ");
  }

  // Runs the program on `h`, the text of each presented picture kept.
  int Run(HeadlessHost& h) {
    h.SetLimits(30000, 300);
    h.OnPresent([this](const HeadlessHost::Frame&) {
      std::string text = TextScreenUtf8();
      if (screens.empty() || screens.back() != text) screens.push_back(text);
    });
    testing::internal::CaptureStdout();
    int status = RunProgram(h);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.pendingSteps(), 0u) << "the script ran to its end; last screen:\n"
                                    << (screens.empty() ? "" : screens.back());
    return status;
  }

  int CountScreensWith(const std::string& text) const {
    int n = 0;
    for (const std::string& s : screens) n += s.find(text) != std::string::npos;
    return n;
  }

  std::vector<std::string> screens;
};

TEST_F(PersistProgramTest, ANamedDistanceChallengeScoreIsThereAtTheNextStart) {
  host.SetLocalTime(2026, 7, 4, 18, 30, 0);
  CrashFarOut(host, 3200);  // 200 points: a new best, no ship yet
  When(host, "GAME OVER").Key(" ");
  When(host, "You got a high score!").Type("ACE").Key(keys::kEnter);
  When(host, "Quit to DOS").Key("q");
  ASSERT_EQ(Run(host), 0);
  EXPECT_EQ(CountScreensWith("New ship unlocked:"), 0);
  EXPECT_EQ(CountScreensWith("Score: 200"), 1) << "the game-over screen";
  std::string file = ReadHostFile(DataPath("ZORAX.SCO"));
  EXPECT_NE(file.find("2,16\r\n2026-07-04 18:30\r\n 200 \r\nACE           \r\n"), std::string::npos);
  EXPECT_FALSE(HostFileExists(DataPath("ZORAX.CFG"))) << "nothing changed the settings";

  // The next run shows it in the Distance Challenge table.
  HeadlessHost next;
  Choose(next, 5);  // High Scores
  When(next, "◄ Standard ►").Key(keys::kLeft);
  When(next, "◄ Distance Challenge ►").Key(keys::kEsc);
  When(next, "Quit to DOS").Key("q");
  screens.clear();
  ASSERT_EQ(Run(next), 0);
  EXPECT_EQ(CountScreensWith(" 2026-07-04 18:30  200   ACE\n"), 1);
  EXPECT_EQ(run.highScores[kDistanceChallenge][0].name, "ACE           ");
  EXPECT_EQ(run.highScores[kDistanceChallenge][1].points, 157);
}

TEST_F(PersistProgramTest, ADistanceChallengeScoreOf600UnlocksTwoShipsForGood) {
  CrashFarOut(host, 9600);
  When(host, "GAME OVER").Key(" ");
  When(host, "New ship unlocked:").Key(" ");
  host.AfterPresents(2).Key(" ");
  When(host, "You got a high score!").Key(keys::kEnter);
  When(host, "Quit to DOS").Key("q");
  ASSERT_EQ(Run(host), 0);
  EXPECT_EQ(CountScreensWith("Score: 600"), 1);
  EXPECT_EQ(CountScreensWith("New ship unlocked:"), 2);
  std::string settingsFile = ReadHostFile(DataPath("ZORAX.CFG"));
  EXPECT_NE(settingsFile.find("UNLOCK\r\n 2 \r\n"), std::string::npos);
  EXPECT_EQ(settingsFile.size(), 184u);

  HeadlessHost next;
  next.Close();
  Run(next);
  EXPECT_EQ(settings.unlockedShips, 2);
}

TEST_F(PersistProgramTest, AResetFromTheHighScoreScreenAnsweredNoThenYes) {
  ResetHighScores();
  run.highScores[kStandard][0] = {"2026-01-01 10:00", 999, "KEEP ME       "};
  SaveHighScores();
  const std::string question = "Delete all high-scores?";

  Choose(host, 5);
  When(host, "KEEP ME").Key(keys::kDel);
  When(host, question).Key("n");
  When(host, "KEEP ME").Key(keys::kDel);
  When(host, question).Key("y");
  When(host, "◄ Standard ►").Key(keys::kEsc);
  When(host, "Quit to DOS").Key("q");
  ASSERT_EQ(Run(host), 0);
  EXPECT_EQ(CountScreensWith(question), 2);

  std::string written = ReadHostFile(DataPath("ZORAX.SCO"));
  EXPECT_EQ(written.size(), 1956u);
  EXPECT_EQ(written.find("KEEP ME"), std::string::npos);
}

}  // namespace
}  // namespace zorax
