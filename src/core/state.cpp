// The shared state's storage and the number conventions every part uses.
#include "core/state.h"

#include <cmath>
#include <limits>

namespace zorax {

RunState run;
Settings settings;
GameState game;
WorldState world;

void ResetAllState() {
  run = RunState{};
  settings = Settings{};
  game = GameState{};
  world = WorldState{};
}

i16 AddI16(i16 a, int b) {
  long sum = static_cast<long>(a) + b;
  if (sum > std::numeric_limits<i16>::max()) return std::numeric_limits<i16>::max();
  if (sum < std::numeric_limits<i16>::min()) return std::numeric_limits<i16>::min();
  return static_cast<i16>(sum);
}

}  // namespace zorax
