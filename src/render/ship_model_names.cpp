// The names of the twelve ship models, as the settings and unlock screens
// show them.
#include "render/ship_models.h"

namespace zorax {

std::array<std::string, 12> ShipModelNameTable() {
  return {"Default",       "Space Plane",    "M\x81n or Bust", "Space Shuttle",
          "StingRay",      "Flying Saucer",  "Escape Captule", "Lander",
          "StarFighter 64", "Satellite",     "TIE Fighter",    "TARDIS"};
}

}  // namespace zorax
