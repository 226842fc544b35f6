// A headless machine with a player at it who answers the game's holds: while
// the destroyed-ship or level-complete frame waits for a key, a key comes a
// moment later, and Enter answers the game-over and naming screens. Also a
// fixture that puts such a machine in place of the plain headless one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/state.h"
#include "game/startup.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "support/state_fixture.h"

namespace zorax {

class PlayerHost : public HeadlessHost {
 public:
  // How long after a hold begins the player presses a key.
  static constexpr double kReactionSeconds = 0.1;

  void PumpEvents() override {
    HeadlessHost::PumpEvents();
    // The game-over screen (lives below 0) waits for a key as well.
    if (run.shipDestroyed == 0 && run.levelCompleted == 0 && game.lives >= 0) {
      waitingSince_ = -1;
      return;
    }
    // Two holds can follow each other without a pump between them, so the
    // player simply presses again whenever the game has held this long.
    if (waitingSince_ < 0) waitingSince_ = now();
    if (now() - waitingSince_ >= kReactionSeconds) {
      waitingSince_ = now();
      // Enter also closes the naming of a new high score.
      if (game.lives < 0) {
        PushKeystroke("\r");
        return;
      }
      PushKeystroke(" ");
      ++keysPressed;
    }
  }

  int keysPressed = 0;

 private:
  double waitingSince_ = -1;
};

// A started program on a PlayerHost, with a world that holds nothing: no
// asteroids, no collectables, no shots, the ship at rest on the start point
// of a Standard level 1 whose goal is far away.
class PlayerTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    PlatformInit(player);
    StartUp();  // the tables, the display mode and the screen metrics
    game.gameType = kStandard;
    game.level = 1;
    game.lives = 3;
    game.shipRadius = 22;
    world.shipHeading = 180;
    world.goalY = -100000;  // far away unless a test places it
    // Every model already unlocked: a completed level shows no announcement.
    settings.unlockedShips = 11;
  }

  // The tones played since the last call (support/fixture.h).
  std::string TakeTones() { return zorax::TakeTones(player); }

  PlayerHost player;
};

}  // namespace zorax
