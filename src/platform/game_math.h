// The game's own sine, cosine and hypotenuse. The C libraries round these
// differently (glibc, emscripten's and Windows' each their own way), and one
// last bit of a ship's heading is enough to part two runs of the same
// recording. So the simulation, the drawing and the display call these,
// never <cmath>'s: plain IEEE double arithmetic (no fused multiply-add, no
// reordering: the build turns contraction off), the same on every build.
//
// The float forms are correctly rounded in all but a handful of inputs (the
// result is computed in double and rounded once), which makes them agree
// with glibc's sinf and cosf wherever the game can call them; the math test
// counts the differences.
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
