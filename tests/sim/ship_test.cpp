// The ship's flight: Newtonian motion from the throttle and the turn rate,
// the goal circle and the barrier rings of Standard games, and the events
// they report.
#include "sim/ship.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "machine/platform.h"
#include "sim/sim_fixture.h"
#include "sim/world.h"

namespace zorax {
namespace {

using ShipTest = SimTest;

TEST_F(ShipTest, FullThrottleFromRestAtTheStartHeading) {
  world.shipThrottle = 1;
  UpdateShip();
  EXPECT_NEAR(world.shipVY, -0.0625f, 1e-7);
  EXPECT_NE(world.shipVX, 0) << "180 / 57.2958 is not exactly pi";
  EXPECT_NEAR(world.shipVX, 0, 1e-6);
  EXPECT_EQ(world.shipX, world.shipVX);
  EXPECT_EQ(world.shipY, world.shipVY);
  // No drag and no speed limit: the velocity persists.
  world.shipThrottle = 0;
  world.shipTurnRate = 90;
  UpdateShip();
  EXPECT_EQ(world.shipHeading, 270);
  EXPECT_NEAR(world.shipVY, -0.0625f, 1e-7);
  EXPECT_EQ(world.shipY, 2 * world.shipVY);
}

TEST_F(ShipTest, GoalIsReachedBelowThirtyFourUnits) {
  struct Case {
    float distance;
    bool reached;
  };
  for (Case c : {Case{33.9f, true}, Case{33.99f, true}, Case{34.0f, false}, Case{40, false}}) {
    world.goalX = 1000;
    world.goalY = 1000;
    world.shipX = 1000 - c.distance;
    world.shipY = 1000;
    events.goalsReached = 0;
    UpdateShip();
    EXPECT_EQ(events.goalsReached, c.reached ? 1 : 0) << c.distance;
  }
  // Outside Standard there is no goal.
  game.gameType = kDistanceChallenge;
  world.goalX = 0;
  world.goalY = 0;
  world.shipX = 0;
  world.shipY = 0;
  events.goalsReached = 0;
  UpdateShip();
  EXPECT_EQ(events.goalsReached, 0);
}

// Three rings and two keys: the first contact opens the outermost ring, the
// next contact 16 units further in the second; the third destroys the ship.
TEST_F(ShipTest, BarrierRingsOpenedByKeysOneContactAtATime) {
  world.goalX = 0;
  world.goalY = -1000;
  world.barrierRings = 3;
  world.keysHeld = 2;
  struct Step {
    float distance;  // ship centre to goal centre
    i16 rings, keys, lives;
    std::string tones;
  };
  const Step steps[] = {
      {86.5f, 3, 2, 3, ""},  // outside 16 * 3 + 38
      {85.5f, 2, 1, 3, "666:0.9 0:0.1"},
      {85.5f, 2, 1, 3, ""},  // the ring 16 units further in is not touched yet
      {69.5f, 1, 0, 3, "666:0.9 0:0.1"},
      {60, 1, 0, 3, ""},
  };
  for (const Step& s : steps) {
    world.shipX = 0;
    world.shipY = -1000 + s.distance;
    UpdateShip();
    EXPECT_EQ(world.barrierRings, s.rings) << s.distance;
    EXPECT_EQ(world.keysHeld, s.keys) << s.distance;
    EXPECT_EQ(game.lives, s.lives) << s.distance;
    EXPECT_EQ(TakeTones(), s.tones) << s.distance;
  }
  EXPECT_EQ(events.shipsDestroyed, 0);
  // No key left: contact destroys the ship (the play loop's sequence then
  // starts the level again, tests/game).
  world.shipX = 0;
  world.shipY = -1000 + 53.5f;
  UpdateShip();
  EXPECT_EQ(events.shipsDestroyed, 1);
  EXPECT_EQ(world.barrierRings, 1);
  EXPECT_EQ(TakeTones(), "");
}

TEST_F(ShipTest, KeyToneOnlyWithSound) {
  settings.soundEnabled = kFalse;
  world.goalX = 0;
  world.goalY = -1000;
  world.barrierRings = 1;
  world.keysHeld = 1;
  world.shipY = -1000 + 50;
  UpdateShip();
  EXPECT_EQ(world.barrierRings, 0);
  EXPECT_EQ(TakeTones(), "");
}

}  // namespace
}  // namespace zorax
