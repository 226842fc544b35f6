// The world: level generation, placement around the ship, and the per-frame
// update that hands each kind of object to its owner in a fixed order.
#include "sim/world.h"

#include <cmath>

#include "machine/game_math.h"
#include "machine/platform.h"
#include "sim/asteroids.h"
#include "sim/collectables.h"
#include "sim/ship.h"

namespace zorax {

void ResetShip() {
  world.shipX = 0;
  world.shipY = 0;
  world.shipVX = 0;
  world.shipVY = 0;
  world.shipHeading = 180;
  world.shipThrottle = 0;
  world.shipTurnRate = 0;
  world.keysHeld = 0;
}

void PlaceAroundShip(f32& x, f32& y, i16 minDist, i16 maxDist) {
  // Two draws, direction first, then distance. The teleport passes the ship
  // itself, so both coordinates are worked out before either is stored.
  f32 a = RandomUnit() * 6.28319f;
  f32 r = static_cast<f32>(minDist) + RandomUnit() * static_cast<f32>(maxDist - minDist);
  f32 newX = Sin(a) * r + world.shipX;
  f32 newY = Cos(a) * r + world.shipY;
  x = newX;
  y = newY;
}

void SpawnAsteroids(i16 count) {
  world.asteroidCount = count;
  for (int i = 0; i < count; ++i) SpawnAsteroid(world.asteroids[i]);
}

void SpawnCollectables() {
  for (Collectable& c : world.collectables) SpawnCollectable(c);
}

void NewLevel() {
  // The order below fixes the sequence of random draws.
  world.frameCounter = 0;
  ResetShip();

  i16 count = 32;
  if (game.gameType == kTargetPractice) {
    count = 64;
  } else if (game.gameType == kStandard) {
    int standard = 4 * static_cast<int>(game.level) + 4;
    count = static_cast<i16>(standard > 64 ? 64 : (standard < 0 ? 0 : standard));
  }

  // Every game type places the goal, so every type draws the same numbers.
  int d = 64 * static_cast<int>(game.level) + 448;
  PlaceAroundShip(world.goalX, world.goalY, ToI16(d * 0.9), ToI16(d * 1.1));
  world.barrierRings = ToI16(std::floor(RandomUnit() * static_cast<f32>(game.level) / 8.0f));

  SpawnAsteroids(count);
  SpawnCollectables();
}

void AddPoints(int amount) {
  if (game.gameType == kDistanceChallenge) return;
  game.pendingPoints = AddI16(game.pendingPoints, amount);
}

void UpdateWorld() {
  // Asteroids stay frozen until the ship leaves the start point.
  if (world.shipX != 0 || world.shipY != 0) {
    int count = world.asteroidCount;
    for (int i = 0; i < count && i < static_cast<int>(world.asteroids.size()); ++i) {
      UpdateAsteroid(world.asteroids[i]);
    }
  }
  for (Collectable& c : world.collectables) UpdateCollectable(c);
  for (PlasmaShot& s : world.plasmaShots) {
    if (s.life != 0) {
      AddVector(s.x, s.y, s.vx, s.vy);
      s.life = AddI16(s.life, -1);
    }
  }
  UpdateShip();
}

}  // namespace zorax
