// The in-play controls, read once at the start of every frame of play.
#pragma once

namespace zorax {

// Reads the joystick and one keystroke, runs the screens the keys and the
// bottom button open (they return before the world moves on), uses the
// power-up, and steers the ship.
void ReadPlayControls();

}  // namespace zorax
