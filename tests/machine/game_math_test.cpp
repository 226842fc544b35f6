// The game's sine, cosine and hypotenuse against the C library's, over the
// inputs the game gives them. On glibc for x86-64 (with fused multiply-add,
// as the golden files were made) every one must agree bit for bit, so the
// golden runs and pictures stay as they are; every other build computes the
// game's own functions too, so all builds agree with each other.
//
// ZORAX_MATH_FULL=1 (make math-sweep) widens the sweeps to all 2^32 floats
// and every frame count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/game_math.h"

namespace zorax {
namespace {

bool FullSweep() {
  const char* full = std::getenv("ZORAX_MATH_FULL");
  return full != nullptr && std::strcmp(full, "1") == 0;
}

// Whether this host library is the one the golden files were made with.
bool HostIsReference() {
#if defined(__GLIBC__) && defined(__x86_64__)
  return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool SameFloat(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Count {
  long inputs = 0, sinDiffer = 0, cosDiffer = 0;
  float firstSin = 0, firstCos = 0;
  void Add(float x) {
    ++inputs;
    if (!SameFloat(Sin(x), std::sin(x)) && sinDiffer++ == 0) firstSin = x;
    if (!SameFloat(Cos(x), std::cos(x)) && cosDiffer++ == 0) firstCos = x;
  }
  void Report(const char* what) const {
    std::printf("%s: %ld inputs, sin differs on %ld (first %a), cos on %ld (first %a)\n", what, inputs, sinDiffer,
                static_cast<double>(firstSin), cosDiffer, static_cast<double>(firstCos));
    if (HostIsReference()) {
      EXPECT_EQ(sinDiffer, 0) << what << ", first at " << firstSin;
      EXPECT_EQ(cosDiffer, 0) << what << ", first at " << firstCos;
    }
  }
};

TEST(GameMath, KnownValues) {
  EXPECT_EQ(Sin(0.0f), 0.0f);
  EXPECT_EQ(Cos(0.0f), 1.0f);
  EXPECT_EQ(Sin(0.0), 0.0);
  EXPECT_EQ(Cos(0.0), 1.0);
  // Correctly rounded sin(1) and cos(1), float and double.
  EXPECT_EQ(Sin(1.0f), 0x1.aed548p-1f);
  EXPECT_EQ(Cos(1.0f), 0x1.14a28p-1f);
  EXPECT_EQ(Sin(1.0), 0x1.aed548f090ceep-1);
  EXPECT_EQ(Cos(1.0), 0x1.14a280fb5068cp-1);
  // Far out the remainder needs every bit of 2/pi: sin(1e22) and
  // sin(2^1023), correctly rounded.
  EXPECT_EQ(Sin(1e22), -0x1.b453ab76bf397p-1);
  EXPECT_EQ(Cos(0x1p1023), -0x1.a719f26c232bfp-1);
  EXPECT_EQ(Sin(-0x1p120f), -Sin(0x1p120f));
  EXPECT_EQ(Cos(-0x1p120f), Cos(0x1p120f));
  EXPECT_TRUE(std::isnan(Sin(INFINITY)));
  EXPECT_TRUE(std::isnan(Cos(-INFINITY)));
  EXPECT_TRUE(std::isnan(Sin(NAN)));
  EXPECT_TRUE(std::isnan(Sin(static_cast<float>(INFINITY))));
  EXPECT_EQ(Hypot(3, 4), 5);
  EXPECT_EQ(Hypot(-5, 12), 13);
}

// Every random direction: a random number in [0, 1) has 24 bits, times
// 6.28319 (new asteroids and pickups, plasma rays, the explosion).
TEST(GameMath, EveryRandomDirection) {
  Count count;
  for (std::uint32_t k = 0; k < (1u << 24); ++k) {
    count.Add(static_cast<float>(k) / 16777216.0f * 6.28319f);
  }
  count.Report("random directions");
}

// The turn angles of the drawing commands, the eight pieces of a bursting
// asteroid, and both clock-driven angles (the dish and the preview's flame)
// at every tick of the day.
TEST(GameMath, EveryDrawingAngle) {
  Count count;
  for (int degrees = 0; degrees <= 360; ++degrees) count.Add(static_cast<float>(degrees) * 0.0174532924f);
  for (int k = 0; k < 8; ++k) count.Add(static_cast<float>(45 * k) / 57.2958f);
  for (int tick = 0; tick < 1573040; ++tick) {
    double seconds = tick * 86400.0 / 1573040.0;
    float t = static_cast<float>(std::nearbyint(seconds * 100.0) / 100.0);
    count.Add(2.0f * t);
    count.Add(t * 3.14159f);
  }
  count.Report("drawing angles");
}

// Headings: any float the ship's turning can reach, so every float there is
// (a sample in make test: every 251st bit pattern).
TEST(GameMath, Headings) {
  Count count;
  const std::uint64_t step = FullSweep() ? 1 : 251;
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += step) {
    auto word = static_cast<std::uint32_t>(bits);
    float x;
    std::memcpy(&x, &word, sizeof x);
    count.Add(x);
  }
  count.Report(FullSweep() ? "all floats" : "every 251st float");
}

// The double forms: the arc ends of a bursting asteroid (whole radians 0 to
// 5) exactly as the library's; the goal's pulse radius at every frame count
// the same (the last bit of the sine may differ, never the rounded radius).
TEST(GameMath, DoubleInputs) {
  for (int a = 0; a <= 5; ++a) {
    EXPECT_EQ(Sin(static_cast<double>(a)), std::sin(static_cast<double>(a))) << a;
    EXPECT_EQ(Cos(static_cast<double>(a)), std::cos(static_cast<double>(a))) << a;
  }
  const long frames = FullSweep() ? 2147483647L : (1L << 22);
  long raw = 0, radius = 0;
  for (long frame = 0; frame < frames; ++frame) {
    double x = static_cast<double>(frame) / 3.14159;
    double ours = Sin(x), host = std::sin(x);
    if (ours == host) continue;
    ++raw;
    EXPECT_LE(std::fabs(ours - host), std::fabs(std::nextafter(host, 2.0) - host)) << frame;
    if (std::nearbyint(ours * 4 + 8) != std::nearbyint(host * 4 + 8)) ++radius;
  }
  std::printf("goal pulse: %ld frames, the sine's last bit differs on %ld, the radius on %ld\n", frames, raw, radius);
  if (HostIsReference()) {
    EXPECT_EQ(radius, 0);
  }
}

// Whole pixel distances, as the drawing gives them. The game's hypotenuse
// is correctly rounded there, glibc's not always; the drawing only compares
// it with whole radii, and no whole number ever lies between the two.
TEST(GameMath, HypotOfWholePixels) {
  long inputs = 0, raw = 0;
  auto check = [&](double x, double y) {
    ++inputs;
    double ours = Hypot(x, y), host = std::hypot(x, y);
    if (ours == host) return;
    ++raw;
    EXPECT_EQ(std::floor(ours), std::floor(host)) << x << ", " << y;
    EXPECT_EQ(std::ceil(ours), std::ceil(host)) << x << ", " << y;
  };
  for (int x = -1400; x <= 1400; ++x) {
    for (int y = -1400; y <= 1400; y += 3) check(x, y);
  }
  for (int k = 0; k < 100000; ++k) check(16777216.0 + k * 7, 640.0 - k % 1281);
  std::printf("hypotenuse: %ld inputs, the last bit differs on %ld, a comparison with a whole number on none\n",
              inputs, raw);
}

}  // namespace
}  // namespace zorax
