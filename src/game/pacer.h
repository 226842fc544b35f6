// Frame pacing: an adaptive wait at the end of every frame of play that
// holds the game near 25 frames per second.
#pragma once

namespace zorax {

// Called once at the end of every frame of the play loop, and nowhere else.
void PaceFrame();

// One delay unit of the pacer's wait, in seconds.
inline constexpr double kPaceDelayUnit = 0.001;

}  // namespace zorax
