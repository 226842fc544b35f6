// The world: level generation, placement around the ship, and the per-frame
// update in its fixed order.
#pragma once

#include "core/geometry.h"
#include "core/state.h"

namespace zorax {

void NewLevel();
void ResetShip();
// Sets (x, y) to a random point minDist..maxDist from the ship.
void PlaceAroundShip(f32& x, f32& y, i16 minDist, i16 maxDist);
void SpawnAsteroids(i16 count);
void SpawnCollectables();
void UpdateWorld();

// Points for the score: none in Distance Challenge; otherwise `amount` more
// pending points, which the play loop moves into the score one per frame.
void AddPoints(int amount);

}  // namespace zorax
