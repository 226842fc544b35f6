// Frame pacing on the headless clock: the first call, the measurement every
// eight frames with its strict limits, the bounds of the delay, a
// measurement in which no tick passed, and the rate the game settles at.
#include "game/pacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/state.h"
#include "machine/platform.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

using PacerTest = StateTest;

TEST_F(PacerTest, FirstCallWaitsTwentyOneUnitsAndMeasuresAtTheEighth) {
  double start = host.now();
  PaceFrame();
  EXPECT_EQ(run.paceStarted, kTrue);
  EXPECT_EQ(run.paceDelay, 20);
  EXPECT_NEAR(host.now() - start, 21 * kPaceDelayUnit, 1e-9);
  for (int call = 2; call <= 7; ++call) PaceFrame();
  EXPECT_EQ(run.paceFrame, 7);
  EXPECT_EQ(run.framesPerSecond, 0);
  PaceFrame();
  EXPECT_EQ(run.paceFrame, 0);
  // The first measurement covers the time since midnight: a low rate.
  EXPECT_GT(run.framesPerSecond, 0);
  EXPECT_LT(run.framesPerSecond, 1);
  EXPECT_EQ(run.paceDelay, 19);
  EXPECT_NEAR(run.paceLastTime, SecondsSinceMidnight(), 0.1);
}

TEST_F(PacerTest, MeasurementAdjustsTheDelay) {
  struct Case {
    const char* name;
    i16 delayBefore;
    double elapsed;  // seconds over the eight frames
    i16 delayAfter;
    f32 rate;
  };
  const Case cases[] = {
      {"above 37.5 doubles, then adds one", 10, 0.16, 21, 50},
      {"exactly 37.5 only adds one", 10, 8 / 37.5, 11, 37.5f},
      {"between adds one", 10, 0.25, 11, 32},
      {"exactly 25 removes one", 10, 0.32, 9, 25},
      {"below 25 removes one", 10, 0.5, 9, 16},
      {"never below 0", 0, 0.5, 0, 16},
      {"across midnight: negative rate removes one", 10, 86000, 9, 8 / -86000.0f},
      {"no tick passed: at least eight frames per tick", 10, 0, 21, 145.6f},
      {"doubling stays at 32767", 20000, 0.1, 32767, 80},
      {"adding stays at 32767", 32767, 0.25, 32767, 32},
  };
  run.paceStarted = kTrue;
  for (const Case& c : cases) {
    run.paceDelay = c.delayBefore;
    run.paceFrame = 7;
    float now = SecondsSinceMidnight();
    // A measurement across midnight finds the clock smaller than the last one.
    run.paceLastTime = c.elapsed > 80000 ? now + c.elapsed : now - c.elapsed;
    double start = host.now();
    PaceFrame();
    ASSERT_EQ(run.framesPerSecond, c.rate) << c.name;
    EXPECT_EQ(run.paceDelay, c.delayAfter) << c.name;
    // Reading the clock twice costs a little besides the wait.
    EXPECT_NEAR(host.now() - start, (c.delayAfter + 1) * kPaceDelayUnit, 0.002) << c.name;
  }
}

// Whatever a frame costs the machine (up to what 25 frames a second allow),
// the game settles between 25 and 37.5 frames a second within a few
// measurements of the first call.
TEST_F(PacerTest, RateSettlesBetween25And37AndAHalf) {
  for (double work : {0.0, 0.002, 0.01, 0.02, 0.03, 0.035}) {
    run = RunState{};
    auto frame = [&] {
      host.Advance(work);
      PaceFrame();
    };
    for (int i = 0; i < 16 * 8; ++i) frame();
    for (int window = 0; window < 10; ++window) {
      double start = host.now();
      for (int i = 0; i < 64; ++i) frame();
      double rate = 64 / (host.now() - start);
      EXPECT_GE(rate, 25) << "work " << work << " window " << window;
      EXPECT_LE(rate, 37.5) << "work " << work << " window " << window;
    }
    EXPECT_GE(run.paceDelay, 0);
  }
}

}  // namespace
}  // namespace zorax
