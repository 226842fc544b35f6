// World geometry: distances, degrees to radians and vector steps, shared by
// the world, the ship, the renderer and the game-over screen.
#include <cmath>

#include "core/geometry.h"

namespace zorax {

f32 Distance(f32 x1, f32 y1, f32 x2, f32 y2) {
  f32 dx = x2 - x1;
  f32 dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

f32 DegreesToRadians(f32 degrees) { return degrees / 57.2958f; }

void AddVector(f32& x, f32& y, f32 vx, f32 vy) {
  x += vx;
  y += vy;
}

}  // namespace zorax
