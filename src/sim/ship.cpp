// Ship flight: turn rate and throttle from the player's steering, Newtonian
// motion, and the goal and barrier tests of Standard games.
#include "sim/ship.h"

#include <cmath>

#include "machine/game_math.h"
#include "machine/platform.h"
#include "sim/play_events.h"
#include "sim/world.h"

namespace zorax {

namespace {
constexpr f32 kTurnPerFrame = 0.2f;
constexpr f32 kThrustPerFrame = 0.0625f;
constexpr f32 kThrottleStep = 16.0f;
constexpr f32 kShipSize = 22;
constexpr int kGoalReach = 12;
constexpr int kFirstRingReach = 16;
constexpr int kRingWidth = 16;
}  // namespace

void SteerShip(f32 x, f32 y) {
  world.shipTurnRate = world.shipTurnRate - x * kTurnPerFrame;
  if (settings.incrementalThrottle) {
    world.shipThrottle = world.shipThrottle - y / kThrottleStep;
  } else {
    world.shipThrottle = -y;
  }
  if (world.shipThrottle < 0) {
    world.shipThrottle = 0;
  } else if (world.shipThrottle > 1) {
    world.shipThrottle = 1;
  }
}

void UpdateShip() {
  world.shipHeading = world.shipHeading + world.shipTurnRate;
  f32 a = DegreesToRadians(world.shipHeading);
  world.shipVX = world.shipVX + Sin(a) * world.shipThrottle * kThrustPerFrame;
  world.shipVY = world.shipVY + Cos(a) * world.shipThrottle * kThrustPerFrame;
  AddVector(world.shipX, world.shipY, world.shipVX, world.shipVY);

  if (game.gameType != kStandard) return;
  f32 e = Distance(world.shipX, world.shipY, world.goalX, world.goalY) - kShipSize;
  if (e < kGoalReach) {
    ReportGoalReached();
    return;
  }
  // Each frame of contact with the barrier uses one key and opens the
  // outermost ring; without a key the ring destroys the ship.
  if (world.barrierRings != 0 &&
      e < static_cast<f32>(kRingWidth * static_cast<int>(world.barrierRings) + kFirstRingReach)) {
    if (world.keysHeld != 0) {
      world.keysHeld = AddI16(world.keysHeld, -1);
      world.barrierRings = AddI16(world.barrierRings, -1);
      if (settings.soundEnabled) {
        PlayTone(666, 0.9);
        PlayTone(0, 0.1);
      }
    } else {
      ReportShipDestroyed();
    }
  }
}

}  // namespace zorax
