// Collectables, power-ups and plasma: kinds per game type, pickup and
// recycling, the effects, the half-second limit with its midnight rule, the
// double launch of a plasma firing, and the teleport.
#include "sim/collectables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "machine/platform.h"
#include "sim/sim_fixture.h"
#include "sim/world.h"

namespace zorax {
namespace {

using CollectableTest = SimTest;

// Each case spawns 3000 collectables and compares the set of kinds that came up with the allowed
// set, so a kind that never appears or one that should not fails. The case with two rings and one
// key shows that only a key is placed while the level has more rings than keys.
TEST_F(CollectableTest, KindsFollowTheGameType) {
  struct Case {
    GameType type;
    i16 rings, keys;
    std::set<int> kinds;
  };
  const Case cases[] = {
      {kStandard, 0, 0, {kExtraLife, kForceField, kPlasmaBall, kTeleport}},
      {kTargetPractice, 0, 0, {kPlasmaBall, kTimeBonus}},
      {kDistanceChallenge, 0, 0, {kForceField, kPlasmaBall, kTeleport}},
      {kStandard, 2, 1, {kKey}},  // more rings than keys: always a key
      {kStandard, 2, 2, {kExtraLife, kForceField, kPlasmaBall, kTeleport}},
  };
  for (const Case& c : cases) {
    game.gameType = c.type;
    world.barrierRings = c.rings;
    world.keysHeld = c.keys;
    std::map<int, int> seen;
    // Every spawn must land 384 to 768 units from the ship. The bounds are widened by 0.1 so float
    // rounding at either end still passes.
    for (int i = 0; i < 3000; ++i) {
      Collectable item;
      SpawnCollectable(item);
      ++seen[item.kind];
      float d = Distance(item.x, item.y, world.shipX, world.shipY);
      ASSERT_GE(d, 383.9f);
      ASSERT_LE(d, 768.1f);
    }
    std::set<int> kinds;
    for (auto [kind, count] : seen) kinds.insert(kind);
    EXPECT_EQ(kinds, c.kinds) << "type " << c.type << " rings " << c.rings;
    // Five out of seven is about 0.714, and the 0.03 margin leaves room for 3000 random draws.
    if (c.type == kTargetPractice) {
      // Plasma balls 5/7, time bonuses 2/7.
      EXPECT_NEAR(seen[kPlasmaBall] / 3000.0, 5.0 / 7.0, 0.03);
    }
  }
}

// The kind is drawn by the game type's rule and overridden only after: a
// key while the level has more closed rings than keys carried, plasma in
// place of anything but a time bonus in Target Practice. An overridden
// collectable so takes the same random numbers as any other.
TEST_F(CollectableTest, AnOverriddenKindStillTakesItsKindsRandomNumbers) {
  struct Case {
    const char* name;
    GameType type;
    i16 rings;
    std::set<int> drawnKinds;  // draws 0..11 that give a kind: 1 + r of these stop the drawing
  };
  const Case cases[] = {
      {"Standard, two rings and no key: always a key", kStandard, 2, {0, 1, 2, 3, 4, 5}},
      {"Target Practice: plasma or time bonus", kTargetPractice, 0, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    game.gameType = c.type;
    world.barrierRings = c.rings;
    world.keysHeld = 0;
    int redrawn = 0;
    // For each seed, the test records the first 40 random numbers and then reseeds, so
    // SpawnCollectable sees the same sequence. The loop below replays how many numbers the spawn
    // should have taken.
    for (int seed = 1; seed <= 300; ++seed) {
      SeedRandom(seed);
      std::vector<float> draws(40);
      for (float& d : draws) d = RandomUnit();
      SeedRandom(seed);
      Collectable item;
      SpawnCollectable(item);

      // The kind draw is floor(u * 12). For example, u = 0.7 gives 8, which is outside Standard's
      // 0..5, so another number is drawn.
      std::size_t next = 2;  // the direction and the distance
      int r = -1;
      do {
        r = static_cast<int>(std::floor(draws.at(next++) * 12.0f));
      } while (c.drawnKinds.count(r) == 0);
      // When next is above 3, at least one kind draw fell outside the set and was redrawn.
      redrawn += next > 3;
      // The drawn r still decides the result in Target Practice: r of 6 or 7 gives a time bonus,
      // which is 2 of the 7 accepted values and matches the 2/7 share checked above.
      const i16 want = c.type == kStandard ? kKey : (r == 6 || r == 7) ? kTimeBonus : kPlasmaBall;
      ASSERT_EQ(item.kind, want) << c.name << ", seed " << seed;
      // The number after the spawn must be exactly draws[next]. This proves the spawn used the
      // same count of random numbers as an unoverridden draw would.
      ASSERT_EQ(RandomUnit(), draws.at(next)) << c.name << ", seed " << seed << ": " << next << " draws";
    }
    // More than 50 of the 300 seeds must have needed a redraw, so the redraw path is really
    // exercised.
    EXPECT_GT(redrawn, 50) << c.name << ": draws that gave no kind came up";
  }
}

// A pickup also recycles the item, so a picked item moves away as well. The 768 case shows that
// recycling needs a distance strictly beyond 768.
TEST_F(CollectableTest, PickupWithinThirtyAndRecyclingBeyondSevenSixtyEight) {
  struct Case {
    float distance;
    bool picked, recycled;
  };
  const Case cases[] = {
      {29.99f, true, true}, {30, true, true},      {30.01f, false, false},
      {768, false, false},  {768.5f, false, true},
  };
  for (Case c : cases) {
    world.shipX = 10;
    world.shipY = 10;
    game.forceFields = 0;
    Collectable& item = world.collectables[0];
    // The item is placed straight above the ship at the case's distance, with kind force field, so
    // a pickup shows as forceFields going from 0 to 1.
    item = Collectable{10, 10 + c.distance, kForceField};
    UpdateCollectable(item);
    EXPECT_EQ(game.forceFields, c.picked ? 1 : 0) << c.distance;
    float d = Distance(item.x, item.y, 10, 10);
    if (c.recycled) {
      EXPECT_GE(d, 383.9f) << c.distance;
      EXPECT_LE(d, 768.1f) << c.distance;
    } else {
      // An item that is neither picked up nor recycled must keep its exact position.
      EXPECT_EQ(item.y, 10 + c.distance) << c.distance;
    }
  }
  // An empty slot (before the first level) is left alone.
  world.collectables[1] = Collectable{10, 10, kNoKind};
  UpdateCollectable(world.collectables[1]);
  EXPECT_EQ(world.collectables[1].kind, kNoKind);
  EXPECT_EQ(game.forceFields, 0);
}

// The after-columns are checked field by field. The time bonus adds 30 seconds (50 to 80). Points
// stay 0 in Target Practice and Distance Challenge. Picking up a different power-up replaces the
// carried one with a count of 1.
TEST_F(CollectableTest, CollectItemEffectsAndPoints) {
  struct Case {
    const char* name;
    GameType type;
    i16 kind;
    i16 carriedKind, carriedCount;
    // After:
    i16 lives, forceFields, seconds, keys, powerUpKind, powerUpCount, pending;
  };
  const Case cases[] = {
      {"extra life", kStandard, kExtraLife, 0, 0, 4, 0, 50, 0, 0, 0, 50},
      {"force field", kStandard, kForceField, 0, 0, 3, 1, 50, 0, 0, 0, 50},
      {"key", kStandard, kKey, 0, 0, 3, 0, 50, 1, 0, 0, 50},
      {"time bonus, no points in Target Practice", kTargetPractice, kTimeBonus, 0, 0, 3, 0, 80, 0, 0, 0, 0},
      {"plasma onto plasma", kStandard, kPlasmaBall, kPlasmaBall, 2, 3, 0, 50, 0, kPlasmaBall, 3, 50},
      {"plasma onto nothing", kDistanceChallenge, kPlasmaBall, 0, 0, 3, 0, 50, 0, kPlasmaBall, 1, 0},
      {"teleport discards plasma charges", kStandard, kTeleport, kPlasmaBall, 5, 3, 0, 50, 0, kTeleport, 1,
       50},
      {"plasma discards teleports", kTargetPractice, kPlasmaBall, kTeleport, 2, 3, 0, 50, 0, kPlasmaBall, 1,
       0},
  };
  for (const Case& c : cases) {
    game.gameType = c.type;
    game.lives = 3;
    game.forceFields = 0;
    game.secondsLeft = 50;
    world.keysHeld = 0;
    game.powerUpKind = c.carriedKind;
    game.powerUpCount = c.carriedCount;
    game.pendingPoints = 0;
    CollectItem(c.kind);
    EXPECT_EQ(game.lives, c.lives) << c.name;
    EXPECT_EQ(game.forceFields, c.forceFields) << c.name;
    EXPECT_EQ(game.secondsLeft, c.seconds) << c.name;
    EXPECT_EQ(world.keysHeld, c.keys) << c.name;
    EXPECT_EQ(game.powerUpKind, c.powerUpKind) << c.name;
    EXPECT_EQ(game.powerUpCount, c.powerUpCount) << c.name;
    EXPECT_EQ(game.pendingPoints, c.pending) << c.name;
    // Every kind plays the same three tones, and with sound off (below) none are played.
    EXPECT_EQ(TakeTones(), "600:0.8 880:1 0:0.1") << c.name;
  }
  settings.soundEnabled = kFalse;
  CollectItem(kExtraLife);
  EXPECT_EQ(TakeTones(), "");
}

// The replacement of a picked-up key is placed before the key counts, so it
// is a key too while the rings still outnumber the keys.
TEST_F(CollectableTest, ReplacementForAKeyIsPlacedBeforeTheKeyCounts) {
  // With one ring and no keys, the first key's replacement is placed while keys are still 0, so it
  // is a key. The second replacement is placed with one key already held, so it is not a key.
  world.barrierRings = 1;
  world.keysHeld = 0;
  Collectable& item = world.collectables[0];
  item = Collectable{0, 20, kKey};
  UpdateCollectable(item);
  EXPECT_EQ(world.keysHeld, 1);
  EXPECT_EQ(item.kind, kKey);
  item = Collectable{0, 20, kKey};
  UpdateCollectable(item);
  EXPECT_EQ(world.keysHeld, 2);
  EXPECT_NE(item.kind, kKey);
}

// Uses at 0, 0.4, 0.6 and 1.2 seconds: the use at 0.4 is refused, and the uses at 0.6 and 1.2 are
// allowed, each measured from the last accepted use.
TEST_F(CollectableTest, PowerUpAtMostOncePerHalfSecond) {
  game.powerUpKind = kTeleport;
  game.powerUpCount = 3;
  settings.soundEnabled = kFalse;
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 2);
  player.Advance(0.4);
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 2);
  player.Advance(0.2);
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 1);
  player.Advance(0.6);
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 0);
  EXPECT_EQ(game.powerUpKind, kNoKind) << "the last charge empties the slot";
}

// With nothing carried, the wait clock is not started, no plasma shot is launched and the ship
// does not move.
TEST_F(CollectableTest, NothingCarriedStartsNoWait) {
  run.powerUpLastUsed = 0;
  ActivatePowerUp();
  EXPECT_EQ(run.powerUpLastUsed, 0);
  EXPECT_EQ(world.plasmaShots[0].life, 0);
  EXPECT_EQ(world.shipX, 0);
}

// The last use was at 86399.5, half a second before the day's 86400 seconds end. At 10 seconds
// into the new day, that old use must not block this one.
TEST_F(CollectableTest, AUseBeforeMidnightDoesNotBlockTheNewDay) {
  game.powerUpKind = kPlasmaBall;
  game.powerUpCount = 2;
  player.SetTimeOfDay(10);
  run.powerUpLastUsed = 86399.5f;
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 1);
  EXPECT_NEAR(run.powerUpLastUsed, 10, 0.2);
  // Less than one second the other way is an ordinary recent use.
  run.powerUpLastUsed = SecondsSinceMidnight() + 0.8f;
  ActivatePowerUp();
  EXPECT_EQ(game.powerUpCount, 1);
}

// A firing fills the first free slot and then (re)launches the slot the frame
// counter names.
TEST_F(CollectableTest, FiringLaunchesTwiceIntoTwoSlots) {
  struct Case {
    i32 frame;
    std::array<i16, 4> lifeBefore;
    std::array<bool, 4> launched;
  };
  // The frame counter mod 4 names a slot. Frame 4 names slot 0, which is also the first free slot,
  // so only one slot changes. Frame 5 fills slot 0 and relaunches slot 1. In the fourth case, slot
  // 1 is the first free slot and frame 6 names slot 2.
  const Case cases[] = {
      {4, {0, 0, 0, 0}, {true, false, false, false}}, {5, {0, 0, 0, 0}, {true, true, false, false}},
      {7, {0, 0, 0, 0}, {true, false, false, true}},  {6, {9, 0, 9, 0}, {false, true, true, false}},
      {6, {9, 9, 9, 9}, {false, false, true, false}},  // all busy: the named slot is replaced
  };
  // With heading 90 and these ship values, every launched shot must start at (72, 60) moving with
  // vx 5 and vy 0.
  world.shipX = 50;
  world.shipY = 60;
  world.shipVX = 1;
  world.shipHeading = 90;
  for (const Case& c : cases) {
    // Slots start at (-1, -1), so any slot that was launched is told apart from one left alone.
    for (int i = 0; i < 4; ++i) world.plasmaShots[i] = PlasmaShot{-1, -1, 0, 0, 0, c.lifeBefore[i]};
    world.frameCounter = c.frame;
    FirePlasma();
    for (int i = 0; i < 4; ++i) {
      const PlasmaShot& s = world.plasmaShots[i];
      if (c.launched[i]) {
        EXPECT_EQ(s.life, 100) << "frame " << c.frame << " slot " << i;
        EXPECT_NEAR(s.x, 72, 1e-4) << "frame " << c.frame << " slot " << i;
        EXPECT_NEAR(s.y, 60, 1e-3);
        EXPECT_NEAR(s.vx, 5, 1e-5);
        EXPECT_NEAR(s.vy, 0, 1e-4);
        EXPECT_EQ(s.angle, DegreesToRadians(90));
      } else {
        EXPECT_EQ(s.life, c.lifeBefore[i]) << "frame " << c.frame << " slot " << i;
        EXPECT_EQ(s.x, -1) << "frame " << c.frame << " slot " << i;
      }
    }
    // One firing plays a single sound, however many slots it launches.
    EXPECT_EQ(TakeTones(), "440:0.15 550:0.15 660:0.15 770:0.15 0:0.1");
  }
}

// The loop repeats the random placement 50 times. Each jump must land 800 to 1056 units from the
// old position and keep the ship's velocity, heading, turn rate and throttle.
TEST_F(CollectableTest, TeleportJumpsFromWhereTheShipWasAndKeepsItsMotion) {
  for (int i = 0; i < 50; ++i) {
    world.shipX = 5000;
    world.shipY = -300;
    world.shipVX = 1.5f;
    world.shipVY = -2;
    world.shipHeading = 33;
    world.shipTurnRate = 0.4f;
    world.shipThrottle = 0.75f;
    TeleportShip();
    float d = Distance(world.shipX, world.shipY, 5000, -300);
    ASSERT_GE(d, 799.9f);
    ASSERT_LE(d, 1056.1f);
    ASSERT_EQ(world.shipVX, 1.5f);
    ASSERT_EQ(world.shipVY, -2);
    ASSERT_EQ(world.shipHeading, 33);
    ASSERT_EQ(world.shipTurnRate, 0.4f);
    ASSERT_EQ(world.shipThrottle, 0.75f);
  }
  // The 50 teleports queue their tones one after another, so only the first teleport's sound is
  // compared, as a prefix.
  std::string one =
      "400:0.2 800:0.2 400:0.2 800:0.2 400:0.2 800:0.2 400:0.2 800:0.2 "
      "400:0.2 800:0.2 400:0.2 800:0.2 400:0.2 800:0.2 400:0.2 800:0.2 0:0.1";
  std::string tones = TakeTones();
  EXPECT_EQ(tones.substr(0, one.size()), one);
}

}  // namespace
}  // namespace zorax
