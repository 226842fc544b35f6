// How often this build's C library gives another sine or cosine than the
// game's own functions, and a hash of the game's results (the same hash on
// every build means the game's functions agree there bit for bit).
//   math_compare [STEP [FRAMES]]: every STEP-th float bit pattern (1: all of
//   them), and the goal's pulse (sin(frame / 3.14159)) for FRAMES frames.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/game_math.h"

namespace {

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

std::uint64_t Mix(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * 1099511628211ull; }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t step = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 257;
  const long frames = argc > 2 ? std::atol(argv[2]) : 16777216L;
  if (step == 0 || frames < 0) {
    std::fprintf(stderr, "usage: math_compare [STEP [FRAMES]]\n");
    return 2;
  }
  long inputs = 0, sinDiffer = 0, cosDiffer = 0, small = 0, smallSin = 0, smallCos = 0;
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += step) {
    auto word = static_cast<std::uint32_t>(bits);
    float x;
    std::memcpy(&x, &word, sizeof x);
    if (!std::isfinite(x)) continue;
    ++inputs;
    const float s = zorax::Sin(x), c = zorax::Cos(x);
    std::uint32_t sb, cb;
    std::memcpy(&sb, &s, sizeof sb);
    std::memcpy(&cb, &c, sizeof cb);
    hash = Mix(Mix(hash, sb), cb);
    const bool sinOff = !Same(s, std::sin(x)), cosOff = !Same(c, std::cos(x));
    sinDiffer += sinOff;
    cosDiffer += cosOff;
    if (x > 0 && x <= 8) {
      ++small;
      smallSin += sinOff;
      smallCos += cosOff;
    }
  }
  std::printf("floats: %ld, sinf differs on %ld, cosf on %ld; in (0, 8]: %ld, sinf %ld, cosf %ld; game %016llx\n",
              inputs, sinDiffer, cosDiffer, small, smallSin, smallCos, static_cast<unsigned long long>(hash));
  long raw = 0, radius = 0;
  std::uint64_t pulseHash = 1469598103934665603ull;
  for (long frame = 0; frame < frames; ++frame) {
    const double x = static_cast<double>(frame) / 3.14159;
    const double ours = zorax::Sin(x), theirs = std::sin(x);
    std::uint64_t b;
    std::memcpy(&b, &ours, sizeof b);
    pulseHash = Mix(pulseHash, b);
    if (ours == theirs) continue;
    ++raw;
    if (std::nearbyint(ours * 4 + 8) != std::nearbyint(theirs * 4 + 8)) ++radius;
  }
  std::printf("pulse: %ld frames, sin differs on %ld, the rounded radius on %ld; game %016llx\n", frames, raw,
              radius, static_cast<unsigned long long>(pulseHash));
}
