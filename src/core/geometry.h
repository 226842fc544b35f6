// World geometry shared by the simulation and the renderer: distances,
// degrees to radians and vector steps, in world units and single precision.
#pragma once

#include "core/state.h"

namespace zorax {

f32 Distance(f32 x1, f32 y1, f32 x2, f32 y2);
// The heading convention: degrees / 57.2958 (not exactly pi / 180).
f32 DegreesToRadians(f32 degrees);
void AddVector(f32& x, f32& y, f32 vx, f32 vy);

}  // namespace zorax
