// The world: level generation, placement around the ship, and the per-frame
// update in its fixed order.
#pragma once

#include "core/state.h"

namespace zorax {

void NewLevel();
void ResetShip();
// Sets (x, y) to a random point minDist..maxDist from the ship.
void PlaceAroundShip(f32& x, f32& y, i16 minDist, i16 maxDist);
void SpawnAsteroids(i16 count);
void SpawnCollectables();
f32 Distance(f32 x1, f32 y1, f32 x2, f32 y2);
f32 DegreesToRadians(f32 degrees);
void AddVector(f32& x, f32& y, f32 vx, f32 vy);
void UpdateWorld();

}  // namespace zorax
