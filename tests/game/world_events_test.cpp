// The world's events run the play loop's sequences: an asteroid or a barrier
// met without a force field or a key runs the destroyed-ship sequence, the
// goal the level-complete sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "game/play_loop.h"
#include "game/player.h"
#include "platform/platform.h"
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

}  // namespace
}  // namespace zorax
