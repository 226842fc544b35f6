// The game's own sine, cosine and hypotenuse. The C libraries round these
// differently (glibc, emscripten's and Windows' each their own way), and one
// last bit of a ship's heading is enough to part two runs of the same
// recording. So the simulation, the drawing and the display call these,
// never <cmath>'s: plain IEEE double arithmetic (no fused multiply-add, no
// reordering: the build turns contraction off), the same on every build.
//
// The float forms give exactly glibc's x86-64 sinf and cosf on every float
// (within 0.56 units in the last place of the true value), so runs recorded
// before play on as they did. The double forms are within one unit in the
// last place; they round the same whole pixels as glibc's wherever the game
// calls them. The math test checks both.
#pragma once

namespace zorax {

double Sin(double x);
double Cos(double x);
float Sin(float x);
float Cos(float x);

// The distance from the origin to (x, y): exact (correctly rounded) whenever
// x * x + y * y is, as for whole pixel distances below 2^26.
double Hypot(double x, double y);

}  // namespace zorax
