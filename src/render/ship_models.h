// The twelve ship models, drawn from command strings at any heading.
#pragma once

#include <array>
#include <string>

#include "core/state.h"

namespace zorax {

// The twelve names (model 2's holds character 129).
std::array<std::string, 12> ShipModelNameTable();
void DrawShip(i16 model, i16 colour, i16 x, i16 y, i16 angle, f32 throttle);
void DrawShipPreview(i16 model, i16 colour, i16 x, i16 y);
// flameLength of the last DrawShip call (tests).
i16 LastFlameLength();

}  // namespace zorax
