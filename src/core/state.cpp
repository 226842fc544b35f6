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

double RoundHalfEven(double value) {
  // The default floating-point rounding mode is to nearest, ties to even:
  // adding and taking away 2^52 leaves the nearest whole number of a value
  // below 2^52, as nearbyint does, without a call into the C library (the
  // screens round thousands of times a frame). Larger values, infinities and
  // NaN are whole already; the sign of a zero stays.
  constexpr double kTwo52 = 4503599627370496.0;
  if (!(std::fabs(value) < kTwo52)) return value;
  if (std::signbit(value)) return -((-value + kTwo52) - kTwo52);
  return (value + kTwo52) - kTwo52;
}

i16 ToI16(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  if (r > std::numeric_limits<i16>::max()) return std::numeric_limits<i16>::max();
  if (r < std::numeric_limits<i16>::min()) return std::numeric_limits<i16>::min();
  return static_cast<i16>(r);
}

i32 ToI32(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  if (r > std::numeric_limits<i32>::max()) return std::numeric_limits<i32>::max();
  if (r < std::numeric_limits<i32>::min()) return std::numeric_limits<i32>::min();
  return static_cast<i32>(r);
}

i16 AddI16(i16 a, int b) {
  long sum = static_cast<long>(a) + b;
  if (sum > std::numeric_limits<i16>::max()) return std::numeric_limits<i16>::max();
  if (sum < std::numeric_limits<i16>::min()) return std::numeric_limits<i16>::min();
  return static_cast<i16>(sum);
}

}  // namespace zorax
