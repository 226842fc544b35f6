// The world's events run the play loop's sequences: an asteroid or a barrier
// met without a force field or a key runs the destroyed-ship sequence, the
// goal the level-complete sequence, whose unlock announcement is shown and
// saved before the level's points, the next level number and the new level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "game/play_loop.h"
#include "game/player.h"
#include "machine/platform.h"
#include "sim/asteroids.h"
#include "sim/ship.h"
#include "sim/world.h"
#include "support/fixture.h"

namespace zorax {
namespace {

using WorldEventsTest = PlayerTest;

TEST_F(WorldEventsTest, ACollisionWithoutForceFieldRunsTheDestroyedShipSequence) {
  world.shipX = 100;
  world.shipY = 100;
  Asteroid& a = world.asteroids[0];
  a = Asteroid{100 + 41.9f, 100, 0, 0, 20, 0};
  UpdateAsteroid(a);
  EXPECT_EQ(game.lives, 2);
  EXPECT_EQ(player.keysPressed, 1);
  // The level was generated afresh around the start point.
  EXPECT_EQ(world.shipX, 0);
  EXPECT_EQ(world.asteroidCount, 8);
  EXPECT_EQ(run.shipDestroyed, kFalse);
}

TEST_F(WorldEventsTest, ABarrierTouchedWithoutAKeyRunsTheDestroyedShipSequence) {
  world.goalX = 0;
  world.goalY = -1000;
  world.barrierRings = 1;
  world.shipX = 0;
  world.shipY = -1000 + 53.5f;
  UpdateShip();
  EXPECT_EQ(game.lives, 2);
  EXPECT_EQ(player.keysPressed, 1);
  EXPECT_EQ(world.shipX, 0);
  EXPECT_EQ(world.shipY, 0);
  EXPECT_EQ(run.shipDestroyed, kFalse);
}

TEST_F(WorldEventsTest, TheGoalRunsTheLevelCompleteSequence) {
  struct Case {
    float distance;
    bool reached;
  };
  for (Case c : {Case{33.9f, true}, Case{34.0f, false}}) {
    game.level = 5;
    game.pendingPoints = 0;
    world.goalX = 1000;
    world.goalY = 1000;
    world.shipX = 1000 - c.distance;
    world.shipY = 1000;
    UpdateShip();
    EXPECT_EQ(game.level, c.reached ? 6 : 5) << c.distance;
    EXPECT_EQ(game.pendingPoints, c.reached ? 50 : 0) << c.distance;
    EXPECT_EQ(world.shipX, c.reached ? 0 : 1000 - c.distance) << c.distance << ": a new level";
  }
}

// Level 3 gives the target 3 \ 3 = 1: with no extra ship unlocked yet, model
// 1 is announced and saved, and only then does the level bring its points,
// the next number and a new level. A save that cannot open asks first, with
// the game still as it was when the goal was reached.
TEST_F(WorldEventsTest, CompletingLevelThreeAnnouncesAndSavesModelOneBeforeThePointsAndTheNextLevel) {
  struct Seen {
    i16 level, pendingPoints, unlockedShips;
    i32 frameCounter;
    bool saved;
  };
  const std::string cfg = DataPath("ZORAX.CFG");
  for (bool saveFails : {false, true}) {
    const std::string context = saveFails ? "save fails" : "save lands";
    settings.unlockedShips = 0;
    game.level = 3;
    game.pendingPoints = 0;
    world.frameCounter = 77;
    world.shipX = 5;
    std::vector<Seen> announced, asked;
    std::vector<std::string> names;
    player.OnPresent([&](const HeadlessHost::Frame&) {
      const std::string screen = TextScreenUtf8();
      Seen now{game.level, game.pendingPoints, settings.unlockedShips, world.frameCounter, HostFileExists(cfg)};
      if (screen.find("New ship unlocked:") != std::string::npos) {
        announced.push_back(now);
        names.push_back(screen);
        PushKeystroke(" ");
      } else if (screen.find("Failed to save settings. Try again?") != std::string::npos) {
        asked.push_back(now);
        PushKeystroke("n");
      }
    });
    WriteHostFile(DataPath("blocker"), "a file where the data folder should be");
    ScopedEnv folder("ZORAX_DIR", saveFails ? DataPath("blocker") : dataDir);

    CompleteLevel();
    player.OnPresent(nullptr);

    ASSERT_EQ(announced.size(), 1u) << context;
    EXPECT_NE(names[0].find("Space Plane"), std::string::npos) << context << ": model 1";
    EXPECT_EQ(announced[0].level, 3) << context;
    EXPECT_EQ(announced[0].pendingPoints, 0) << context;
    EXPECT_EQ(announced[0].frameCounter, 77) << context << ": the level is still the old one";
    EXPECT_FALSE(announced[0].saved) << context << ": saved after the announcement";
    if (saveFails) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].unlockedShips, 1);
      EXPECT_EQ(asked[0].level, 3);
      EXPECT_EQ(asked[0].pendingPoints, 0);
      EXPECT_EQ(asked[0].frameCounter, 77);
      EXPECT_FALSE(HostFileExists(cfg));
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_NE(ReadHostFile(cfg).find("UNLOCK\r\n 1 \r\n"), std::string::npos);
      std::filesystem::remove(cfg);
    }
    EXPECT_EQ(settings.unlockedShips, 1) << context;
    EXPECT_EQ(game.pendingPoints, 30) << context;
    EXPECT_EQ(game.level, 4) << context;
    EXPECT_EQ(world.frameCounter, 0) << context << ": a new level";
    EXPECT_EQ(world.shipX, 0) << context;
  }

  // Level 2 gives the target 0: nothing is announced and nothing saved.
  settings.unlockedShips = 0;
  game.level = 2;
  game.pendingPoints = 0;
  bool announcedAny = false;
  player.OnPresent([&](const HeadlessHost::Frame&) {
    announcedAny = announcedAny || TextScreenUtf8().find("New ship unlocked:") != std::string::npos;
  });
  CompleteLevel();
  player.OnPresent(nullptr);
  EXPECT_FALSE(announcedAny);
  EXPECT_FALSE(HostFileExists(cfg));
  EXPECT_EQ(settings.unlockedShips, 0);
  EXPECT_EQ(game.pendingPoints, 20);
  EXPECT_EQ(game.level, 3);
}

}  // namespace
}  // namespace zorax
