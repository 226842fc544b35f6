// Asteroids: placement around the ship, drift, plasma hits, recycling,
// collisions with the ship, and the explosion sound of a destroyed ship.
#include "sim/asteroids.h"

#include "machine/platform.h"
#include "sim/play_events.h"
#include "sim/world.h"

namespace zorax {

namespace {
constexpr i16 kPlaceMin = 320;
constexpr i16 kPlaceMax = 480;
constexpr f32 kRecycleDistance = 480;
constexpr int kPlasmaReach = 8;
constexpr i16 kBurstFrames = 32;
constexpr int kPointsPerHit = 20;

// Only one shot slot is tested per frame: the one the frame counter names.
int TestedShotSlot() {
  int slot = static_cast<int>(world.frameCounter % 4);
  return slot < 0 ? slot + 4 : slot;
}

void PlayHitSound() {
  if (!settings.soundEnabled) return;
  for (int f = 200; f >= 110; f -= 10) PlayTone(f, 0.1);
  PlayTone(0, 0.1);
}
}  // namespace

void SpawnAsteroid(Asteroid& asteroid) {
  PlaceAroundShip(asteroid.x, asteroid.y, kPlaceMin, kPlaceMax);
  asteroid.vx = RandomUnit() * 1.0f - 0.5f;
  asteroid.vy = RandomUnit() * 1.0f - 0.5f;
  f32 size = RandomUnit();
  asteroid.radius = ToI16(size * size * 24.0f + 8.0f);
  asteroid.burstFrame = 0;
}

void UpdateAsteroid(Asteroid& asteroid) {
  // A bursting asteroid keeps drifting, harmless, until it is placed anew.
  AddVector(asteroid.x, asteroid.y, asteroid.vx, asteroid.vy);
  if (asteroid.burstFrame != 0) {
    asteroid.burstFrame = AddI16(asteroid.burstFrame, 1);
    if (asteroid.burstFrame >= kBurstFrames) SpawnAsteroid(asteroid);
    return;
  }

  PlasmaShot& shot = world.plasmaShots[TestedShotSlot()];
  if (shot.life != 0 &&
      Distance(asteroid.x, asteroid.y, shot.x, shot.y) <= static_cast<f32>(asteroid.radius + kPlasmaReach)) {
    PlayHitSound();
    AddPoints(kPointsPerHit);
    asteroid.burstFrame = 1;
    // The shot moves once more in this frame's shot step and is then free.
    shot.life = 1;
    if (game.gameType == kTargetPractice) {
      // Every hit gives the shot back.
      game.powerUpKind = kPlasmaBall;
      game.powerUpCount = AddI16(game.powerUpCount, 1);
    }
  }

  // The ship tests run also right after a hit.
  f32 d = Distance(asteroid.x, asteroid.y, world.shipX, world.shipY);
  if (d > kRecycleDistance) {
    SpawnAsteroid(asteroid);
    return;
  }
  if (d < static_cast<f32>(asteroid.radius + game.shipRadius)) {
    if (game.forceFields != 0) {
      game.forceFields = AddI16(game.forceFields, -1);
      asteroid.burstFrame = 1;
      if (settings.soundEnabled) {
        PlayTone(100, 1);
        PlayTone(0, 0.1);
      }
    } else {
      ReportShipDestroyed();
    }
  }
}

void PlayExplosion(int step) {
  // Without sound nothing is drawn from the random generator either.
  if (!settings.soundEnabled) return;
  if (step < 1) step = 1;  // a step of 0 or less would never reach the end
  for (int f = 600; f >= 0; f -= step) {
    PlayTone(RoundHalfEven(RandomUnit() * static_cast<f32>(f) + 40.0f), 0.05);
  }
  PlayTone(0, 0.1);
}

}  // namespace zorax
