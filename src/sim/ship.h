// Ship flight and the in-play controls.
#pragma once

namespace zorax {

void ReadPlayControls();
void UpdateShip();

}  // namespace zorax
