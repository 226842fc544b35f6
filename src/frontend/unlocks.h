// Ship unlocks with their announcement screens.
#pragma once

#include "core/state.h"

namespace zorax {

void UnlockShips(i16 target);

}  // namespace zorax
