// Asteroids: placement, drift, plasma hits, recycling and collisions.
#pragma once

#include "core/state.h"

namespace zorax {

void SpawnAsteroid(Asteroid& asteroid);
void UpdateAsteroid(Asteroid& asteroid);
void PlayExplosion(int step);

}  // namespace zorax
