// Collectable icons and the two star fields.
#pragma once

#include "core/state.h"

namespace zorax {

void DrawIcon(i16 kind, i16 x, i16 y);
void DrawFieldStars();
void StepMenuStars();

}  // namespace zorax
