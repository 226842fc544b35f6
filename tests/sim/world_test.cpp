// Level generation (counts, goal, barrier, the order of the random draws) and
// the world update's order, with the asteroids frozen at the start point.
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/state.h"
#include "machine/platform.h"
#include "sim/sim_fixture.h"

namespace zorax {
namespace {

using WorldTest = SimTest;

struct CountCase {
  GameType type;
  i16 level;
  i16 asteroids;
};

TEST_F(WorldTest, AsteroidCountFollowsGameTypeAndLevel) {
  const CountCase cases[] = {
      {kStandard, 1, 8},    {kStandard, 2, 12},       {kStandard, 14, 60},         {kStandard, 15, 64},
      {kStandard, 400, 64}, {kTargetPractice, 1, 64}, {kDistanceChallenge, 1, 32}, {kStandard, 32767, 64},
  };
  for (const CountCase& c : cases) {
    game.gameType = c.type;
    game.level = c.level;
    NewLevel();
    EXPECT_EQ(world.asteroidCount, c.asteroids) << "type " << c.type << " level " << c.level;
  }
}

TEST_F(WorldTest, NewLevelResetsShipKeysAndFrameCounterButKeepsWhatTheShipCarries) {
  world.shipX = 50;
  world.shipVY = 3;
  world.shipHeading = 12;
  world.shipTurnRate = 1.4f;
  world.shipThrottle = 0.5f;
  world.keysHeld = 2;
  world.frameCounter = 99;
  world.plasmaShots[1].life = 40;
  game.forceFields = 2;
  game.powerUpKind = kTeleport;
  game.powerUpCount = 3;
  game.score = 77;
  game.pendingPoints = 5;

  NewLevel();

  EXPECT_EQ(world.shipX, 0);
  EXPECT_EQ(world.shipY, 0);
  EXPECT_EQ(world.shipVX, 0);
  EXPECT_EQ(world.shipVY, 0);
  EXPECT_EQ(world.shipHeading, 180);
  EXPECT_EQ(world.shipTurnRate, 0);
  EXPECT_EQ(world.shipThrottle, 0);
  EXPECT_EQ(world.keysHeld, 0);
  EXPECT_EQ(world.frameCounter, 0);
  EXPECT_EQ(world.plasmaShots[1].life, 40);  // shots in flight survive a level change
  EXPECT_EQ(game.forceFields, 2);
  EXPECT_EQ(game.powerUpKind, kTeleport);
  EXPECT_EQ(game.powerUpCount, 3);
  EXPECT_EQ(game.score, 77);
  EXPECT_EQ(game.pendingPoints, 5);
}

// The goal lies 0.9 d to 1.1 d (rounded) from the start point, d = 64 level + 448.
TEST_F(WorldTest, GoalDistanceStaysWithinItsBand) {
  struct Band {
    i16 level;
    float low, high;
  };
  for (Band b : {Band{1, 461, 563}, Band{10, 979, 1197}}) {
    game.level = b.level;
    float nearest = 1e9f, farthest = 0;
    for (int i = 0; i < 400; ++i) {
      NewLevel();
      float d = Distance(0, 0, world.goalX, world.goalY);
      nearest = std::min(nearest, d);
      farthest = std::max(farthest, d);
    }
    EXPECT_GE(nearest, b.low - 0.01f) << "level " << b.level;
    EXPECT_LE(farthest, b.high + 0.01f) << "level " << b.level;
    // The draws cover most of the band.
    EXPECT_LT(nearest, b.low + 10) << "level " << b.level;
    EXPECT_GT(farthest, b.high - 10) << "level " << b.level;
  }
}

TEST_F(WorldTest, NoBarrierBelowLevelNineAndFewerRingsThanLevelOverEight) {
  for (i16 level = 1; level <= 24; ++level) {
    game.level = level;
    int most = 0;
    for (int i = 0; i < 300; ++i) {
      NewLevel();
      most = std::max<int>(most, world.barrierRings);
      ASSERT_GE(world.barrierRings, 0);
    }
    if (level < 9) {
      EXPECT_EQ(most, 0) << "level " << level;
    } else {
      EXPECT_EQ(most, (level - 1) / 8) << "level " << level;
    }
  }
}

// The goal, the barrier, every asteroid and every collectable take their
// random numbers in a fixed order; replaying the generator's sequence by
// hand must give the same level and leave the generator at the same place.
TEST_F(WorldTest, NewLevelDrawsItsRandomNumbersInTheStatedOrder) {
  game.gameType = kDistanceChallenge;  // 32 asteroids, collectables drawn without keys
  game.level = 1;
  SeedRandom(1234.5);
  std::vector<float> draws(2000);
  for (float& d : draws) d = RandomUnit();
  SeedRandom(1234.5);
  NewLevel();

  std::size_t next = 0;
  auto take = [&] { return draws.at(next++); };
  auto place = [&](i16 lo, i16 hi, float& x, float& y) {
    float a = take() * 6.28319f;
    float r = lo + take() * static_cast<float>(hi - lo);
    x = std::sin(a) * r;
    y = std::cos(a) * r;
  };

  float gx, gy;
  place(461, 563, gx, gy);
  EXPECT_EQ(world.goalX, gx);
  EXPECT_EQ(world.goalY, gy);
  EXPECT_EQ(world.barrierRings, static_cast<i16>(std::floor(take() * 1.0f / 8.0f)));

  for (int i = 0; i < 32; ++i) {
    const Asteroid& a = world.asteroids[i];
    float x, y;
    place(320, 480, x, y);
    ASSERT_EQ(a.x, x) << "asteroid " << i;
    ASSERT_EQ(a.y, y) << "asteroid " << i;
    ASSERT_EQ(a.vx, take() - 0.5f) << "asteroid " << i;
    ASSERT_EQ(a.vy, take() - 0.5f) << "asteroid " << i;
    float s = take();
    ASSERT_EQ(a.radius, ToI16(s * s * 24.0f + 8.0f)) << "asteroid " << i;
  }
  for (int i = 0; i < 4; ++i) {
    const Collectable& c = world.collectables[i];
    float x, y;
    place(384, 768, x, y);
    ASSERT_EQ(c.x, x) << "collectable " << i;
    ASSERT_EQ(c.y, y) << "collectable " << i;
    // Distance Challenge: 1, 2 force field; 3, 4 plasma; 5 teleport; the rest draw again.
    i16 kind = 0;
    while (kind == 0) {
      int r = static_cast<int>(std::floor(take() * 12.0f));
      kind = (r == 1 || r == 2) ? kForceField : (r == 3 || r == 4) ? kPlasmaBall : (r == 5) ? kTeleport : 0;
    }
    ASSERT_EQ(c.kind, kind) << "collectable " << i;
  }
  EXPECT_EQ(RandomUnit(), draws.at(next)) << "NewLevel took a different number of draws";
}

TEST_F(WorldTest, PlaceAroundShipIsRelativeToTheShipAndTeleportUsesTheOldPosition) {
  world.shipX = 1000;
  world.shipY = -2000;
  for (int i = 0; i < 200; ++i) {
    float x, y;
    PlaceAroundShip(x, y, 100, 200);
    float d = Distance(x, y, 1000, -2000);
    ASSERT_GE(d, 99.99f);
    ASSERT_LE(d, 200.01f);
  }
  // Passing the ship itself moves it relative to where it was.
  PlaceAroundShip(world.shipX, world.shipY, 500, 500);
  EXPECT_NEAR(Distance(world.shipX, world.shipY, 1000, -2000), 500, 0.01);
}

TEST_F(WorldTest, AsteroidsStayFrozenUntilTheShipLeavesTheStartPoint) {
  game.gameType = kDistanceChallenge;
  NewLevel();
  auto before = world.asteroids;
  world.shipTurnRate = 5;  // turning on the spot does not start them
  for (int i = 0; i < 10; ++i) UpdateWorld();
  EXPECT_EQ(world.shipHeading, 230);
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(world.asteroids[i].x, before[i].x);
    ASSERT_EQ(world.asteroids[i].y, before[i].y);
  }

  world.shipVX = 0.25f;
  UpdateWorld();  // the ship leaves at the end of this update
  EXPECT_EQ(world.asteroids[0].x, before[0].x);
  UpdateWorld();  // from now on they drift
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(world.asteroids[i].x, before[i].x + before[i].vx) << i;
    ASSERT_EQ(world.asteroids[i].y, before[i].y + before[i].vy) << i;
  }
  // Asteroids beyond the count are never touched.
  EXPECT_EQ(world.asteroids[40].x, before[40].x);
}

TEST_F(WorldTest, ShotsMoveAndAgeOnlyWhileAlive) {
  world.plasmaShots[0] = PlasmaShot{10, 20, 1.5f, -2, 0, 2};
  world.plasmaShots[2] = PlasmaShot{5, 5, 1, 1, 0, 0};
  UpdateWorld();
  EXPECT_EQ(world.plasmaShots[0].x, 11.5f);
  EXPECT_EQ(world.plasmaShots[0].y, 18);
  EXPECT_EQ(world.plasmaShots[0].life, 1);
  UpdateWorld();
  EXPECT_EQ(world.plasmaShots[0].life, 0);
  UpdateWorld();
  EXPECT_EQ(world.plasmaShots[0].x, 13);  // a free slot stays where it ended
  EXPECT_EQ(world.plasmaShots[2].x, 5);
}

}  // namespace
}  // namespace zorax
