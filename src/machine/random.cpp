// The random generator: a 64-bit linear congruential sequence whose top 24
// bits make each number. It starts from the same state on every run until
// it is seeded.
#include <cstdint>
#include <cstring>

#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

namespace {
constexpr std::uint64_t kStartState = 0x5A4F5241581990ull;
std::uint64_t g_state = kStartState;
}  // namespace

void internal::ResetRandom() { g_state = kStartState; }

float RandomUnit() {
  g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
  // 24 bits fit a single-precision mantissa exactly: the result is in [0, 1).
  return static_cast<float>(g_state >> 40) / 16777216.0f;
}

void SeedRandom(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Mix the seed so that nearby seeds give unrelated sequences.
  bits ^= bits >> 33;
  bits *= 0xff51afd7ed558ccdull;
  bits ^= bits >> 33;
  g_state = bits ^ kStartState;
}

}  // namespace zorax
