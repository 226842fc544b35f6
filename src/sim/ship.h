// Ship flight: steering, Newtonian motion, and the goal and barrier tests.
#pragma once

#include "core/state.h"

namespace zorax {

// The player's steering for this frame, each axis -1..1 (x to the right, y
// towards the player, as a joystick reads): turns faster or slower and sets
// the throttle (directly, or a sixteenth a frame in the incremental mode).
// Called by the in-play controls once a frame, after their keys and buttons.
void SteerShip(f32 x, f32 y);
void UpdateShip();

}  // namespace zorax
