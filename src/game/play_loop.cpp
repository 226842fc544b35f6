// One game from its first frame to game over or quit: the frame loop, the
// rules that differ between the game types, the score with its pending
// points, the lives, and the destroyed-ship and level-complete sequences.
#include "game/play_loop.h"

#include <cmath>
#include <limits>
#include <utility>

#include "frontend/input.h"
#include "frontend/score_screens.h"
#include "frontend/unlocks.h"
#include "game/pacer.h"
#include "game/play_controls.h"
#include "machine/platform.h"
#include "render/play_screen.h"
#include "render/screen_mode.h"
#include "sim/asteroids.h"
#include "sim/play_events.h"
#include "sim/world.h"

namespace zorax {

namespace {
constexpr i16 kStartLives = 3;
constexpr i16 kTargetPracticeCharges = 10;
constexpr i16 kTargetPracticeSeconds = 120;
constexpr f32 kDistancePerPoint = 16;
constexpr double kHoldWaitSeconds = 0.01;

FrameObserver g_frameObserver;

void CountFrame() {
  // A game left running for years stays at the last frame number.
  if (world.frameCounter < std::numeric_limits<i32>::max()) world.frameCounter += 1;
}

void SetShipRadius() {
  if (game.forceFields != 0) {
    game.shipRadius = ToI16(4.0 * game.forceFields + 30.0);
  } else {
    game.shipRadius = 22;
  }
}

// The world reports a destroyed ship and a reached goal; the two sequences
// here answer them.
class PlayLoopEvents final : public PlayEvents {
 public:
  void ShipDestroyed() override { DestroyShip(); }
  void GoalReached() override { CompleteLevel(); }
};

PlayLoopEvents g_playLoopEvents;
}  // namespace

void SetFrameObserver(FrameObserver observer) { g_frameObserver = std::move(observer); }

void InstallPlayEvents() { SetPlayEvents(&g_playLoopEvents); }

void NewGame() {
  run.quitRequested = kFalse;
  game.lives = kStartLives;
  game.score = 0;
  game.pendingPoints = 0;
  game.level = 1;
  game.forceFields = 0;
  game.powerUpCount = 0;
  game.powerUpKind = kNoKind;
  if (game.gameType == kTargetPractice) {
    game.powerUpCount = kTargetPracticeCharges;
    game.powerUpKind = kPlasmaBall;
    game.secondsLeft = kTargetPracticeSeconds;
  }
  NewLevel();
}

void WaitForPress() {
  WaitForRelease();
  WaitForAnyInput();
  WaitForRelease();
}

void HoldLevelComplete() {
  do {
    RenderFrame();
    WaitSeconds(kHoldWaitSeconds);
  } while (AnyInputHeld() != kFalse);
  do {
    RenderFrame();
    WaitSeconds(kHoldWaitSeconds);
  } while (AnyInputPressed() == kFalse);
  do {
    RenderFrame();
  } while (AnyInputHeld() != kFalse);
}

void DestroyShip() {
  run.shipDestroyed = kTrue;
  RenderFrame();
  PlayExplosion(1);
  WaitForPress();
  PollKey();  // the key that continued is discarded
  run.shipDestroyed = kFalse;
  if (game.gameType == kStandard) {
    // The same level is generated afresh.
    NewLevel();
    game.lives = AddI16(game.lives, -1);
  } else {
    game.lives = -1;
  }
}

void CompleteLevel() {
  run.levelCompleted = kTrue;
  HoldLevelComplete();
  run.levelCompleted = kFalse;
  UnlockShips(static_cast<i16>(game.level / 3));
  AddPoints(10 * static_cast<int>(game.level));
  game.level = AddI16(game.level, 1);
  NewLevel();
}

void PlayGame(GameType type) {
  game.gameType = type;
  ClearScreen();
  PresentFrame();
  WaitForRelease();
  NewGame();
  i32 lastSecond = 0;

  while (run.quitRequested == kFalse) {
    CountFrame();
    SetShipRadius();
    if (game.gameType == kDistanceChallenge) {
      // The position at the start of the frame.
      game.score = ToI16(Distance(0, 0, world.shipX, world.shipY) / kDistancePerPoint);
    }
    ReadPlayControls();
    UpdateWorld();
    RenderFrame();
    // Points move into the score one per frame.
    if (game.pendingPoints != 0) {
      game.score = AddI16(game.score, 1);
      game.pendingPoints = AddI16(game.pendingPoints, -1);
    }
    if (game.gameType == kTargetPractice) {
      // The clock counts changes of the whole second, and only once the
      // ship has left the start point.
      i32 t = static_cast<i32>(std::floor(SecondsSinceMidnight()));
      if (t != lastSecond) {
        lastSecond = t;
        if (world.shipX != 0 && world.shipY != 0) game.secondsLeft = AddI16(game.secondsLeft, -1);
      }
      if (game.secondsLeft < 0) game.lives = -1;
    }
    if (g_frameObserver) g_frameObserver();
    if (game.lives < 0) {
      GameOverScreen();
      break;
    }
    PaceFrame();
  }
}

}  // namespace zorax
