// zx_icons: the game's icon, drawn by the game itself. The player's ship
// (model 0, green, engines burning) faces up in the 320 x 200 mode on the
// headless display; the square around it, as the screen shows it at 4:3, is
// enlarged without smoothing to each size asked for.
//
//   zx_icons OUTDIR SIZE...     writes OUTDIR/zorax-SIZE.png for each SIZE
//
// The browser version's web app manifest uses zorax-192.png and
// zorax-512.png from data/icons (zx_icons data/icons 192 512).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/headless_host.h"
#include "platform/platform.h"
#include "platform/png.h"
#include "render/draw_commands.h"
#include "render/ship_models.h"

namespace {

constexpr int kMode = 7;  // 320 x 200, the game's first mode
constexpr int kWidth = 320, kHeight = 200;
// A pixel of this mode is 1.2 times as tall as it is wide on a 4:3 screen.
constexpr double kPixelAspect = (3.0 / kHeight) / (4.0 / kWidth);
constexpr int kPlayerModel = 0, kGreen = 2;
// The ship fills this share of the icon's side.
constexpr double kFill = 0.8;
constexpr int kSmallest = 16, kLargest = 4096;

int Usage() {
  std::fprintf(stderr, "usage: zx_icons OUTDIR SIZE...  (sizes %d to %d pixels)\n", kSmallest, kLargest);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    long size = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || size < kSmallest || size > kLargest) return Usage();
    sizes.push_back(static_cast<int>(size));
  }
  const std::string folder = argv[1];

  using namespace zorax;
  HeadlessHost host;
  try {
    PlatformInit(host);
    SetScreen(kMode, 0, 0);
    ResetPen();
    DrawShip(kPlayerModel, kGreen, kWidth / 2, kHeight / 2, 0, 1.0f);

    // The ship's extent on the page.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (PointColour(x, y) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right < 0) {
      std::fprintf(stderr, "zx_icons: the ship drew nothing\n");
      return 1;
    }
    // The square (as shown) around the ship's centre, in pixel widths.
    const double cx = (left + right + 1) / 2.0, cy = (top + bottom + 1) / 2.0;
    const double side = std::max<double>(right - left + 1, (bottom - top + 1) * kPixelAspect) / kFill;

    for (int size : sizes) {
      std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size);
      const double step = side / size;
      for (int j = 0; j < size; ++j) {
        int y = static_cast<int>(std::floor(cy + (j + 0.5 - size / 2.0) * step / kPixelAspect));
        for (int i = 0; i < size; ++i) {
          int x = static_cast<int>(std::floor(cx + (i + 0.5 - size / 2.0) * step));
          int colour = PointColour(x, y);  // -1 off the page
          icon[static_cast<std::size_t>(j) * size + i] = static_cast<std::uint8_t>(colour < 0 ? 0 : colour);
        }
      }
      const std::string path = folder + "/zorax-" + std::to_string(size) + ".png";
      WritePng(path, icon.data(), size, size);
      std::printf("%s\n", path.c_str());
    }
  } catch (const PlatformError& error) {
    std::fprintf(stderr, "zx_icons: %s\n", error.what());
    return 1;
  }
  return 0;
}
