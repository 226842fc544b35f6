// The random generator: a 24-bit linear congruential sequence that starts
// from the same state on every run until it is seeded.
#include <cstdint>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

namespace {
constexpr std::uint32_t kStartState = 0x50000;
std::uint32_t g_state = kStartState;
}  // namespace

void internal::ResetRandom() { g_state = kStartState; }

float RandomUnit() {
  g_state = (g_state * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
  // 24 bits fit a single-precision mantissa exactly: the result is in [0, 1).
  return static_cast<float>(g_state) / 16777216.0f;
}

void SeedRandom(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint32_t mixed = static_cast<std::uint32_t>(bits ^ (bits >> 24) ^ (bits >> 48));
  g_state = (g_state & 0xFFu) | ((mixed & 0xFFFFu) << 8);
}

}  // namespace zorax
