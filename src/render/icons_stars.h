// Collectable icons and the two star fields.
#pragma once

#include "core/state.h"

namespace zorax {

void DrawIcon(i16 kind, i16 x, i16 y);
// The background stars' places and depths, drawn from the random generator
// (start-up does it before seeding, so they are the same on every run).
void PlaceFieldStars();
void DrawFieldStars();
void StepMenuStars();

}  // namespace zorax
