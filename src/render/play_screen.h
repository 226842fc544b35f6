// The play screen: world, ship, goal, icons, status line, border, pause marks.
#pragma once

namespace zorax {

// Draws one complete play frame and presents it.
void RenderFrame();

}  // namespace zorax
