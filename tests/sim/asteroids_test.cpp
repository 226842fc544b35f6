// Asteroids: placement, drift while bursting, the one shot slot tested per
// frame, the Target Practice refund, recycling, collisions with and without
// force fields, and the explosion sound.
#include "sim/asteroids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "machine/platform.h"
#include "sim/sim_fixture.h"
#include "sim/world.h"

namespace zorax {
namespace {

class AsteroidTest : public SimTest {
 protected:
  // An intact asteroid at rest, `distance` units to the right of the ship.
  Asteroid& PlaceAsteroid(float distance, i16 radius) {
    world.shipX = 100;
    world.shipY = 100;
    Asteroid& a = world.asteroids[0];
    a = Asteroid{100 + distance, 100, 0, 0, radius, 0};
    return a;
  }
};

TEST_F(AsteroidTest, SpawnPlacesAroundTheShipWithDriftAndRadiusInRange) {
  world.shipX = -500;
  world.shipY = 2500;
  int small = 0;
  for (int i = 0; i < 2000; ++i) {
    Asteroid a;
    a.burstFrame = 7;
    SpawnAsteroid(a);
    float d = Distance(a.x, a.y, world.shipX, world.shipY);
    ASSERT_GE(d, 319.9f);
    ASSERT_LE(d, 480.1f);
    ASSERT_GE(a.vx, -0.5f);
    ASSERT_LT(a.vx, 0.5f);
    ASSERT_GE(a.vy, -0.5f);
    ASSERT_LT(a.vy, 0.5f);
    ASSERT_GE(a.radius, 8);
    ASSERT_LE(a.radius, 32);
    ASSERT_EQ(a.burstFrame, 0);
    if (a.radius < 20) ++small;
  }
  // The squared draw makes small asteroids more likely: P(radius < 20) is about 0.7.
  EXPECT_GT(small, 1300);
}

// Only the shot in slot frameCounter MOD 4 is tested against an asteroid.
TEST_F(AsteroidTest, OneShotSlotIsTestedPerFrame) {
  for (int slot = 0; slot < 4; ++slot) {
    for (i32 frame = 1; frame <= 8; ++frame) {
      Asteroid& a = PlaceAsteroid(200, 10);
      world.plasmaShots = {};
      world.plasmaShots[slot] = PlasmaShot{300, 100, 0, 0, 0, 50};
      world.frameCounter = frame;
      game.pendingPoints = 0;
      UpdateAsteroid(a);
      bool hit = frame % 4 == slot;
      EXPECT_EQ(a.burstFrame, hit ? 1 : 0) << "slot " << slot << " frame " << frame;
      EXPECT_EQ(world.plasmaShots[slot].life, hit ? 1 : 50) << "slot " << slot << " frame " << frame;
      EXPECT_EQ(game.pendingPoints, hit ? 20 : 0) << "slot " << slot << " frame " << frame;
    }
  }
}

TEST_F(AsteroidTest, PlasmaHitReachesRadiusPlusEight) {
  struct Case {
    float shotOffset;  // from the asteroid's centre
    bool hit;
  };
  for (Case c : {Case{17.9f, true}, Case{18, true}, Case{18.01f, false}}) {
    Asteroid& a = PlaceAsteroid(200, 10);
    world.frameCounter = 4;
    world.plasmaShots[0] = PlasmaShot{300, 100 + c.shotOffset, 0, 0, 0, 30};
    UpdateAsteroid(a);
    EXPECT_EQ(a.burstFrame != 0, c.hit) << c.shotOffset;
  }
  EXPECT_EQ(TakeTones(),
            "200:0.1 190:0.1 180:0.1 170:0.1 160:0.1 150:0.1 140:0.1 130:0.1 120:0.1 110:0.1 0:0.1"
            " 200:0.1 190:0.1 180:0.1 170:0.1 160:0.1 150:0.1 140:0.1 130:0.1 120:0.1 110:0.1 0:0.1");
}

TEST_F(AsteroidTest, TargetPracticeGivesTheShotBack) {
  struct Case {
    i16 kind, count;
    i16 kindAfter, countAfter;
  };
  game.gameType = kTargetPractice;
  for (Case c : {Case{kNoKind, 0, kPlasmaBall, 1}, Case{kPlasmaBall, 4, kPlasmaBall, 5}}) {
    Asteroid& a = PlaceAsteroid(200, 10);
    world.frameCounter = 0;
    world.plasmaShots[0] = PlasmaShot{300, 100, 0, 0, 0, 30};
    game.powerUpKind = c.kind;
    game.powerUpCount = c.count;
    UpdateAsteroid(a);
    EXPECT_EQ(game.powerUpKind, c.kindAfter);
    EXPECT_EQ(game.powerUpCount, c.countAfter);
  }
  // Outside Target Practice nothing comes back.
  game.gameType = kStandard;
  game.powerUpKind = kNoKind;
  game.powerUpCount = 0;
  Asteroid& a = PlaceAsteroid(200, 10);
  world.plasmaShots[0] = PlasmaShot{300, 100, 0, 0, 0, 30};
  UpdateAsteroid(a);
  EXPECT_EQ(a.burstFrame, 1);
  EXPECT_EQ(game.powerUpCount, 0);
}

TEST_F(AsteroidTest, BurstingAsteroidDriftsHarmlesslyAndIsPlacedAnewAtThirtyTwo) {
  Asteroid& a = PlaceAsteroid(0, 30);  // right on the ship
  a.vx = 0.25f;
  a.burstFrame = 5;
  UpdateAsteroid(a);
  EXPECT_EQ(a.x, 100.25f);
  EXPECT_EQ(a.burstFrame, 6);
  EXPECT_EQ(game.lives, 3);

  a.burstFrame = 31;
  UpdateAsteroid(a);
  EXPECT_EQ(a.burstFrame, 0);
  float d = Distance(a.x, a.y, world.shipX, world.shipY);
  EXPECT_GE(d, 319.9f);
  EXPECT_LE(d, 480.1f);
}

TEST_F(AsteroidTest, AsteroidsFarBehindAreRecycledAroundTheShip) {
  Asteroid& a = PlaceAsteroid(480, 10);
  UpdateAsteroid(a);
  EXPECT_EQ(a.x, 580) << "480 is not beyond 480";
  a.x = 580.5f;
  UpdateAsteroid(a);
  float d = Distance(a.x, a.y, world.shipX, world.shipY);
  EXPECT_GE(d, 319.9f);
  EXPECT_LE(d, 480.1f);
}

TEST_F(AsteroidTest, ForceFieldBurstsTheAsteroidWithoutPoints) {
  game.forceFields = 1;
  game.shipRadius = 34;
  Asteroid& a = PlaceAsteroid(54, 20);
  UpdateAsteroid(a);
  EXPECT_EQ(a.burstFrame, 0) << "54 is not less than 20 + 34";
  a.x = 100 + 53.9f;
  UpdateAsteroid(a);
  EXPECT_EQ(a.burstFrame, 1);
  EXPECT_EQ(game.forceFields, 0);
  EXPECT_EQ(game.pendingPoints, 0);
  EXPECT_EQ(game.lives, 3);
  EXPECT_EQ(TakeTones(), "100:1 0:0.1");
}

// The destroyed-ship sequence itself belongs to the play loop (tests/game).
TEST_F(AsteroidTest, CollisionWithoutForceFieldReportsTheDestroyedShip) {
  Asteroid& a = PlaceAsteroid(42, 20);
  UpdateAsteroid(a);
  EXPECT_EQ(events.shipsDestroyed, 0) << "42 is not less than 20 + 22";
  a.x = 100 + 41.9f;
  UpdateAsteroid(a);
  EXPECT_EQ(events.shipsDestroyed, 1);
  EXPECT_EQ(a.burstFrame, 0) << "the asteroid stays whole";
  EXPECT_EQ(game.lives, 3) << "the world itself takes no life";
  EXPECT_EQ(TakeTones(), "") << "the explosion is the sequence's";
}

// A hit in the same frame as a contact still collides: the force field is
// used and the burst starts again from 1.
TEST_F(AsteroidTest, HitAndContactInOneFrameStillUseTheForceField) {
  game.forceFields = 2;
  game.shipRadius = 38;
  Asteroid& a = PlaceAsteroid(40, 10);
  world.frameCounter = 2;
  world.plasmaShots[2] = PlasmaShot{140, 100, 0, 0, 0, 80};
  UpdateAsteroid(a);
  EXPECT_EQ(a.burstFrame, 1);
  EXPECT_EQ(game.forceFields, 1);
  EXPECT_EQ(game.pendingPoints, 20);
  EXPECT_EQ(world.plasmaShots[2].life, 1);
}

TEST_F(AsteroidTest, ExplosionDrawsNoNumbersWithoutSound) {
  settings.soundEnabled = kFalse;
  SeedRandom(7);
  PlayExplosion(1);
  float next = RandomUnit();
  SeedRandom(7);
  EXPECT_EQ(RandomUnit(), next);
  EXPECT_TRUE(player.tones().empty());
}

TEST_F(AsteroidTest, ExplosionIsSixHundredAndOneFallingTones) {
  double start = player.now();
  PlayExplosion(1);
  const auto& tones = player.tones();
  ASSERT_EQ(tones.size(), 602u);
  for (int i = 0; i <= 600; ++i) {
    ASSERT_GE(tones[i].frequency, 40) << i;
    ASSERT_LE(tones[i].frequency, 640 - i) << i;
    ASSERT_EQ(tones[i].frequency, static_cast<int>(tones[i].frequency)) << i;
    ASSERT_NEAR(tones[i].seconds * kTicksPerSecond, 0.05, 1e-9);
  }
  EXPECT_EQ(tones[601].frequency, 0);
  // The game is held while all but the last tones sound: about 30 ticks.
  EXPECT_NEAR((player.now() - start) * kTicksPerSecond, 30, 0.2);
}

}  // namespace
}  // namespace zorax
