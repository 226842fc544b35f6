// Ship flight and the in-play controls: turn rate and throttle from the keys
// and the joystick, the screens opened from play, Newtonian motion, and the
// goal and barrier tests of Standard games.
#include "sim/ship.h"

#include <cmath>
#include <string>

#include "core/play_loop.h"
#include "frontend/dialogs.h"
#include "frontend/input.h"
#include "frontend/pause_menu.h"
#include "frontend/settings_screen.h"
#include "frontend/text_pager.h"
#include "platform/platform.h"
#include "sim/collectables.h"
#include "sim/world.h"

namespace zorax {

namespace {
constexpr f32 kTurnPerFrame = 0.2f;
constexpr f32 kThrustPerFrame = 0.0625f;
constexpr f32 kThrottleStep = 16.0f;
constexpr i16 kKeyHoldFrames = 3;
constexpr f32 kShipSize = 22;
constexpr int kGoalReach = 12;
constexpr int kFirstRingReach = 16;
constexpr int kRingWidth = 16;
}  // namespace

void ReadPlayControls() {
  f32 x = 0;
  f32 y = 0;
  ReadJoystick(x, y);
  // Only the joystick is inverted; the keys set the axes afterwards.
  if (settings.invertXAxis) x = -x;
  if (settings.invertYAxis) y = -y;

  // A keystroke counts in the frame it arrives and in the two after it, so a
  // single tap acts for three frames.
  std::string k = PollKey();
  if (k.empty() && run.repeatFrames != 0) {
    k = run.repeatKey;
  } else {
    run.repeatKey = k;
    run.repeatFrames = kKeyHoldFrames;
  }
  if (run.repeatFrames != 0) run.repeatFrames = AddI16(run.repeatFrames, -1);

  if (k == "q") {
    run.repeatFrames = 0;
    ConfirmQuit();
  } else if (k == "p" || k == keys::kEsc) {
    run.repeatFrames = 0;
    PauseMenu();
  } else if (k == keys::kF1) {
    run.repeatFrames = 0;
    TextPager(TextMark::kHelp);
  } else if (k == keys::kCtrlS) {
    run.repeatFrames = 0;
    SettingsScreen();
    PauseMenu();
  } else if (k == keys::kCtrlF) {
    run.repeatFrames = 0;
    run.showFps = static_cast<i16>(~run.showFps);
  } else if (k == " ") {
    run.repeatFrames = 0;
    ActivatePowerUp();
  } else if (k == "a" || k == keys::kLeft) {
    x = -1;
  } else if (k == "d" || k == keys::kRight) {
    x = 1;
  } else if (k == "w" || k == keys::kUp) {
    y = -1;
  } else if (k == "s" || k == keys::kDown) {
    y = 1;
  }

  // Buttons are levels: a held button acts in every frame.
  if (JoystickButton(1)) ActivatePowerUp();
  if (JoystickButton(0)) {
    PauseMenu();
  }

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
  world.shipVX = world.shipVX + std::sin(a) * world.shipThrottle * kThrustPerFrame;
  world.shipVY = world.shipVY + std::cos(a) * world.shipThrottle * kThrustPerFrame;
  AddVector(world.shipX, world.shipY, world.shipVX, world.shipVY);

  if (game.gameType != kStandard) return;
  f32 e = Distance(world.shipX, world.shipY, world.goalX, world.goalY) - kShipSize;
  if (e < kGoalReach) {
    CompleteLevel();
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
      DestroyShip();
    }
  }
}

}  // namespace zorax
