// Speed of the desktop window's picture updates: finding what changed in a
// new picture and scaling it into a 960 x 720 window, for the menu's moving
// stars, a scrolling play screen and a picture that changes everywhere.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/sdl/scaler.h"
#include "machine/platform.h"

namespace zorax {
namespace {

constexpr int kWindowWidth = 960, kWindowHeight = 720;

// A fixed scatter of numbers, the same on every run.
struct Scatter {
  std::uint32_t state = 12345;
  int Next(int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  }
};

// What the desktop host does with each picture: one pass to find the changed
// groups (keeping a copy), then the scaler draws them into the window.
class Window {
 public:
  Window(int width, int height)
      : width_(width), height_(height), kept_(static_cast<std::size_t>(width) * height) {
    std::array<std::uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) colours[i] = kEgaPalette[i];
    palette_ = sdl::MakePalette(colours);
    scaler_.Draw(kept_.data(), nullptr, width_, height_, palette_, out_.data(), kWindowWidth, kWindowHeight,
                 kPitch);
  }
  void Present(const std::vector<std::uint8_t>& picture) {
    if (!changes_.Take(picture.data(), kept_.data(), width_, height_)) return;
    sdl::Drawn drawn =
        scaler_.Draw(kept_.data(), changes_, palette_, out_.data(), kWindowWidth, kWindowHeight, kPitch);
    benchmark::DoNotOptimize(drawn);
  }

 private:
  static constexpr int kPitch = kWindowWidth * 4;
  int width_, height_;
  std::vector<std::uint8_t> kept_;
  std::vector<std::uint8_t> out_ =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kPitch) * kWindowHeight);
  sdl::Palette palette_{};
  sdl::Changes changes_;
  sdl::Scaler scaler_;
};

// A page of menu text (rows of glyph-like bytes) under 192 stars that all
// move each pass, as in the main menu at 640 x 350.
void BM_PresentMenuStars(benchmark::State& state) {
  const int w = 640, h = 350;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h);
  Scatter s;
  for (int row : {2, 10, 11, 12, 13, 14, 15, 22, 23}) {
    for (int y = row * 14; y < row * 14 + 12; ++y)
      for (int x = 200; x < 440; ++x) picture[y * w + x] = s.Next(3) == 0 ? 15 : 0;
  }
  std::vector<int> stars(192, 0);
  Window window(w, h);
  for (auto _ : state) {
    for (int& star : stars) {
      if (picture[star] == 15) picture[star] = 0;
      star = s.Next(w * h);
      picture[star] = 15;
    }
    window.Present(picture);
  }
}
BENCHMARK(BM_PresentMenuStars);

// The play screen at 320 x 200 with the ship moving: 300 field stars and 24
// asteroid outlines all shift by a pixel each frame.
void BM_PresentPlayScrolling(benchmark::State& state) {
  const int w = 320, h = 200;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h);
  Scatter s;
  std::vector<std::pair<int, int>> stars(300), asteroids(24);
  for (auto& star : stars) star = {s.Next(w), s.Next(h)};
  for (auto& asteroid : asteroids) asteroid = {s.Next(w), s.Next(h)};
  Window window(w, h);
  int frame = 0;
  for (auto _ : state) {
    std::fill(picture.begin(), picture.end(), 0);
    ++frame;
    auto plot = [&](int x, int y, int colour) {
      x = ((x + frame) % w + w) % w;
      y = ((y + frame / 2) % h + h) % h;
      picture[y * w + x] = static_cast<std::uint8_t>(colour);
    };
    for (auto [x, y] : stars) plot(x, y, 15);
    for (auto [x, y] : asteroids) {
      for (int a = 0; a < 64; ++a) {
        const double angle = a * 6.2831853 / 64;
        plot(x + static_cast<int>(12 * std::cos(angle)), y + static_cast<int>(12 * std::sin(angle)), 7);
      }
    }
    window.Present(picture);
  }
}
BENCHMARK(BM_PresentPlayScrolling);

// Every pixel changes every frame (a new screen): the whole window is drawn.
void BM_PresentEverythingChanges(benchmark::State& state) {
  const int w = 320, h = 200;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h);
  Window window(w, h);
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (std::size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<std::uint8_t>((i / 3 + frame) & 15);
    window.Present(picture);
  }
}
BENCHMARK(BM_PresentEverythingChanges);

}  // namespace
}  // namespace zorax
