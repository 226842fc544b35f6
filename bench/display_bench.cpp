// Speed of the display at 640 x 350: clearing, lines, circles, arcs, a screen
// of text and the page copy that shows a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "machine/platform.h"

namespace zorax {
namespace {

// A host whose clock jumps a second at every look, so presents never wait
// for the retrace and only the display's own work is measured.
class QuickHost : public Host {
 public:
  void Present(const std::uint8_t* pixels, int, int) override { benchmark::DoNotOptimize(pixels); }
  void PumpEvents() override {}
  double SteadySeconds() override { return now += 1.0; }
  double LocalSeconds() override { return 0; }
  void Sleep(double seconds) override { now += seconds; }
  void Tone(double, double) override {}
  double now = 0;
};

QuickHost host;

void Mode9() {
  PlatformInit(host);
  SetScreen(9, 0, 1);
  SetTextGrid(80, 25);
}

// A fixed scatter of numbers, the same on every run.
struct Scatter {
  std::uint32_t state = 12345;
  int Next(int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  }
};

void BM_ClearScreen(benchmark::State& state) {
  Mode9();
  for (auto _ : state) ClearScreen();
}
BENCHMARK(BM_ClearScreen);

void BM_Lines300(benchmark::State& state) {
  Mode9();
  for (auto _ : state) {
    Scatter s;
    for (int i = 0; i < 300; ++i)
      DrawLine(s.Next(700) - 30, s.Next(400) - 25, s.Next(700) - 30, s.Next(400) - 25, 14);
  }
}
BENCHMARK(BM_Lines300);

void BM_Circles300(benchmark::State& state) {
  Mode9();
  for (auto _ : state) {
    Scatter s;
    for (int i = 0; i < 300; ++i) DrawCircle(s.Next(700) - 30, s.Next(400) - 25, 4 + s.Next(60), 7);
  }
}
BENCHMARK(BM_Circles300);

// Bursting asteroids: eight arcs each.
void BM_Arcs300(benchmark::State& state) {
  Mode9();
  for (auto _ : state) {
    Scatter s;
    for (int i = 0; i < 300; ++i) {
      const double start = s.Next(6), end = s.Next(6);
      DrawArc(s.Next(640) + 0.5, s.Next(350), 4 + s.Next(30), 7, start, end);
    }
  }
}
BENCHMARK(BM_Arcs300);

void BM_TextScreen80x25(benchmark::State& state) {
  Mode9();
  std::string row;
  for (int i = 0; i < 80; ++i) row += static_cast<char>(33 + i);
  for (auto _ : state) {
    for (int r = 1; r <= 25; ++r) {
      Locate(r, 1);
      PrintText(row, false);
    }
  }
}
BENCHMARK(BM_TextScreen80x25);

void BM_CopyPageToVisible(benchmark::State& state) {
  Mode9();
  for (auto _ : state) CopyPage(0, 1);
}
BENCHMARK(BM_CopyPageToVisible);

// Text mode shows every print: one row printed and the 640 x 400 picture
// rendered for the host.
void BM_TextModePrintRow(benchmark::State& state) {
  PlatformInit(host);
  SetScreen(0, 0, 0);
  const std::string row(79, 'x');
  for (auto _ : state) {
    Locate(10, 1);
    PrintText(row, false);
  }
}
BENCHMARK(BM_TextModePrintRow);

}  // namespace
}  // namespace zorax
