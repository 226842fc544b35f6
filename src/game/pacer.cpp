// Frame pacing: every eight frames the real rate is measured on the time of
// day and the wait at the end of each frame is lengthened or shortened, so
// the game runs near 25 frames per second on any machine.
#include "game/pacer.h"

#include "core/state.h"
#include "machine/platform.h"

namespace zorax {

namespace {
constexpr i16 kFirstDelay = 20;
constexpr i16 kFramesPerMeasurement = 8;
constexpr f32 kDoublingRate = 37.5f;
constexpr f32 kLowestRate = 25.0f;
// Eight frames inside one tick of the clock: the rate is at least this high.
constexpr f32 kRateWithinOneTick = static_cast<f32>(kFramesPerMeasurement * kTicksPerSecond);
}  // namespace

void PaceFrame() {
  if (run.paceStarted == kFalse) {
    run.paceStarted = kTrue;
    run.paceDelay = kFirstDelay;
  }
  run.paceFrame = AddI16(run.paceFrame, 1);
  if (run.paceFrame >= kFramesPerMeasurement) {
    run.paceFrame = 0;
    f32 elapsed = static_cast<f32>(SecondsSinceMidnight() - run.paceLastTime);
    run.paceLastTime = SecondsSinceMidnight();
    // No tick passed: the machine is fast; take the lowest rate that could
    // give that reading rather than dividing by zero.
    run.framesPerSecond = elapsed == 0 ? kRateWithinOneTick : kFramesPerMeasurement / elapsed;
    if (run.framesPerSecond > kDoublingRate) run.paceDelay = AddI16(run.paceDelay, run.paceDelay);
    if (run.framesPerSecond > kLowestRate) {
      run.paceDelay = AddI16(run.paceDelay, 1);
    } else {
      run.paceDelay = AddI16(run.paceDelay, -1);
    }
  }
  if (run.paceDelay < 0) run.paceDelay = 0;
  // The wait: paceDelay + 1 units, at least one.
  CurrentHost().Sleep((run.paceDelay + 1) * kPaceDelayUnit);
}

}  // namespace zorax
