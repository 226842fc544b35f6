// The turtle-graphics command language the ship models are written in.
#pragma once

#include <string_view>

namespace zorax {

// Interprets one command string from the current pen state, leaving the pen
// where the string ends. A malformed string fails with error 5.
void DrawCommands(std::string_view commands);

// Forgets the pen (position fractions, turn angle, prefixes), as a change of
// display mode does; for a fresh start in the same mode. The pen's colour is
// the display's (PenColour): SetColour and "C" set it, a mode change too.
void ResetPen();

}  // namespace zorax
