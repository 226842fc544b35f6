// The fixture of the simulation's tests: a headless machine and a world that
// holds nothing (no asteroids, no collectables, no shots, the ship at rest on
// the start point of a Standard level 1 whose goal is far away), with the
// world's events (a destroyed ship, a reached goal) counted instead of run:
// the sequences they start belong to the play loop above.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/state.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "sim/play_events.h"
#include "support/state_fixture.h"

namespace zorax {

class SimTest : public StateTest {
 protected:
  // What the world reported, with the ship's position at each report.
  struct CountedEvents : PlayEvents {
    void ShipDestroyed() override {
      ++shipsDestroyed;
      lastX = world.shipX;
      lastY = world.shipY;
    }
    void GoalReached() override {
      ++goalsReached;
      lastX = world.shipX;
      lastY = world.shipY;
    }
    int shipsDestroyed = 0;
    int goalsReached = 0;
    f32 lastX = 0, lastY = 0;
  };

  void SetUp() override {
    StateTest::SetUp();
    game.gameType = kStandard;
    game.level = 1;
    game.lives = 3;
    game.shipRadius = 22;
    world.shipHeading = 180;
    world.goalY = -100000;  // far away unless a test places it
    SetPlayEvents(&events);
  }

  void TearDown() override {
    SetPlayEvents(nullptr);
    StateTest::TearDown();
  }

  // The tones played since the last call (support/fixture.h).
  std::string TakeTones() { return zorax::TakeTones(host); }

  CountedEvents events;
  // The tests speak of the machine as the player's.
  HeadlessHost& player = host;
};

}  // namespace zorax
