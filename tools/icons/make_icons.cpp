// The desktop and browser icons: a ship and the background stars drawn by
// the game's own renderer on the headless host, in the 640 x 350 mode, then
// laid on a dark rounded plate at each icon size. The ship's strokes are
// widened at the small sizes so that its outline still reads at 16 pixels.
//
//   zx_icons write FOLDER   writes zorax-<size>.png for every size
//   zx_icons check FOLDER   draws them again and compares pixel for pixel
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "render/draw_commands.h"
#include "render/icons_stars.h"
#include "render/ship_models.h"

namespace zorax {
namespace {

// The desktop's sizes (hicolor), then the browser's (its web manifest).
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256, 192, 512};

// The ship: model 3 ("Space Shuttle") in White, heading up and to the
// right, engines at full throttle. Its outline reads as a ship down to 16
// pixels.
constexpr int kModel = 3;
constexpr int kShipColour = 15;
constexpr int kHeading = 315;
constexpr float kThrottle = 1.0f;
// The stars in Silver, dimmer than in play, so that the ship stands out.
constexpr int kStarColour = 7;
// In the 640 x 350 mode a pixel is 480/350 times as tall as it is wide on a
// 4:3 screen.
constexpr int kMode = 9;
constexpr double kPixelAspect = 480.0 / 350.0;

// What the ship covers of the icon's side.
constexpr double kShipShare = 0.78;
// The narrowest stroke, in icon pixels.
constexpr double kStroke = 1.4;
// Samples per icon pixel along each side.
constexpr int kSamples = 8;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb Ega(int colour) {
  std::uint32_t v = kEgaPalette[static_cast<std::size_t>(colour & 15)];
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

// A picture of colour numbers as the game drew it on the drawing page.
struct Page {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  int left = 0, top = 0, right = -1, bottom = -1;  // the drawn pixels' bounds
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

Page ReadPage() {
  Page page;
  page.width = ScreenWidth();
  page.height = ScreenHeight();
  page.pixels.resize(static_cast<std::size_t>(page.width) * page.height);
  page.left = page.width;
  page.top = page.height;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      int colour = PointColour(x, y);
      page.pixels[static_cast<std::size_t>(y) * page.width + x] = static_cast<std::uint8_t>(colour);
      if (colour != 0) {
        page.left = std::min(page.left, x);
        page.right = std::max(page.right, x);
        page.top = std::min(page.top, y);
        page.bottom = std::max(page.bottom, y);
      }
    }
  }
  return page;
}

struct Drawing {
  Page ship;
  Page stars;
  // Where the ship's page lies on the stars' page.
  int starsX = 0, starsY = 0;
};

// The ship at the centre of the page, then the background stars as a game
// shows them with the ship at its start point, on a playfield three times
// the icon's view across, so that about a ninth of them shows.
Drawing DrawTheShip() {
  HeadlessHost host;
  PlatformInit(host);
  ResetAllState();
  SetScreen(kMode, 0, 0);
  ResetPen();
  Drawing drawing;
  // The random generator is not seeded: the stars come out as the game puts
  // them, and the flames flicker the same way on every run.
  for (Star& s : run.fieldStars) {
    s.x = RandomUnit();
    s.y = RandomUnit();
    s.z = RandomUnit() * 0.75f + 0.25f;
  }
  DrawShip(kModel, kShipColour, static_cast<i16>(ScreenWidth() / 2), static_cast<i16>(ScreenHeight() / 2),
           kHeading, kThrottle);
  drawing.ship = ReadPage();
  const Page& ship = drawing.ship;
  if (ship.right < 0) return drawing;

  const double view = std::max(ship.right - ship.left + 1.0, (ship.bottom - ship.top + 1.0) * kPixelAspect) /
                      kShipShare;
  const int fieldWidth = std::min(ScreenWidth(), static_cast<int>(std::lround(view * 3)));
  const int fieldHeight = std::min(ScreenHeight(), static_cast<int>(std::lround(view * 3 / kPixelAspect)));
  ClearScreen();
  run.playWidth = static_cast<i16>(fieldWidth);
  run.playHeight = static_cast<i16>(fieldHeight);
  DrawFieldStars();
  drawing.stars = ReadPage();
  drawing.starsX = fieldWidth / 2 - (ship.left + ship.right + 1) / 2;
  drawing.starsY = fieldHeight / 2 - (ship.top + ship.bottom + 1) / 2;
  return drawing;
}

// The ship's strokes widened by rx pixels left and right and ry up and down;
// the hull wins over the flames where they meet.
std::vector<std::uint8_t> Widen(const Page& ship, int rx, int ry) {
  std::vector<std::uint8_t> wide(ship.pixels.size(), 0);
  for (int y = 0; y < ship.height; ++y) {
    for (int x = 0; x < ship.width; ++x) {
      int best = 0;
      for (int dy = -ry; dy <= ry && best != kShipColour; ++dy) {
        for (int dx = -rx; dx <= rx; ++dx) {
          int c = ship.At(x + dx, y + dy);
          if (c == kShipColour) {
            best = c;
            break;
          }
          if (c != 0 && best == 0) best = c;
        }
      }
      wide[static_cast<std::size_t>(y) * ship.width + x] = static_cast<std::uint8_t>(best);
    }
  }
  return wide;
}

// The plate: a square with rounded corners, its edges on whole pixels so
// that they stay sharp at the small sizes.
struct Plate {
  double inset, radius;
  explicit Plate(int size) : inset(std::floor(size * 0.03 + 0.5)), radius(size * 0.19) {}
  // Inside the plate shrunk by `shrink` icon pixels on every side.
  bool Inside(double x, double y, int size, double shrink = 0) const {
    const double edge = inset + shrink, round = radius - shrink;
    if (x < edge || y < edge || x > size - edge || y > size - edge) return false;
    const double lo = edge + round, hi = size - edge - round;
    const double cx = std::clamp(x, lo, hi), cy = std::clamp(y, lo, hi);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= round * round;
  }
};

// RGBA, row by row.
std::vector<std::uint8_t> DrawIconImage(const Drawing& drawing, int size) {
  const Page& ship = drawing.ship;
  const double shipWidth = ship.right - ship.left + 1.0;
  const double shipHeight = (ship.bottom - ship.top + 1.0) * kPixelAspect;
  // Icon pixels per screen pixel (across).
  const double scale = size * kShipShare / std::max(shipWidth, shipHeight);
  // Strokes at least about one and a half icon pixels wide.
  const int rx = std::max(0, static_cast<int>(std::lround((kStroke / scale - 1.0) / 2.0)));
  const int ry = std::max(0, static_cast<int>(std::lround((kStroke / scale / kPixelAspect - 1.0) / 2.0)));
  const std::vector<std::uint8_t> wide = Widen(ship, rx, ry);
  const double centreX = (ship.left + ship.right + 1) / 2.0;
  const double centreY = (ship.top + ship.bottom + 1) / 2.0;

  // Deep blue with a rim of the game's Blue, so that the icon stands out on
  // dark panels as well as light ones.
  const Plate shape(size);
  const Rgb plate = {0x10, 0x10, 0x28};
  const Rgb rim = Ega(9);
  const double rimWidth = std::max(1.0, std::floor(size / 40.0 + 0.5));

  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (!shape.Inside(x, y, size)) continue;
          ++covered;
          const int shipX = static_cast<int>(std::floor(centreX + (x - size / 2.0) / scale));
          const int shipY = static_cast<int>(std::floor(centreY + (y - size / 2.0) / scale / kPixelAspect));
          int colour = 0;
          if (shipX >= 0 && shipY >= 0 && shipX < ship.width && shipY < ship.height)
            colour = wide[static_cast<std::size_t>(shipY) * ship.width + shipX];
          // The stars keep their size (too small to see at 16 pixels) and
          // stay dimmer than the ship.
          const bool star = drawing.stars.At(shipX + drawing.starsX, shipY + drawing.starsY) != 0;
          const Rgb c = colour != 0                            ? Ega(colour)
                        : !shape.Inside(x, y, size, rimWidth) ? rim
                        : star                                 ? Ega(kStarColour)
                                                               : plate;
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      if (covered > 0) {
        out[0] = static_cast<std::uint8_t>((r + covered / 2) / covered);
        out[1] = static_cast<std::uint8_t>((g + covered / 2) / covered);
        out[2] = static_cast<std::uint8_t>((b + covered / 2) / covered);
      }
      out[3] = static_cast<std::uint8_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return rgba;
}

std::string IconName(const std::string& folder, int size) {
  return folder + "/zorax-" + std::to_string(size) + ".png";
}

bool WriteIcon(const std::string& path, const std::vector<std::uint8_t>& rgba, int size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "zx_icons: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

// Compares the file with the picture; prints what differs.
bool CheckIcon(const std::string& path, const std::vector<std::uint8_t>& rgba, int size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    std::fprintf(stderr, "zx_icons: cannot read %s: %s\n", path.c_str(), image.message);
    return false;
  }
  if (image.width != static_cast<png_uint_32>(size) || image.height != static_cast<png_uint_32>(size)) {
    std::fprintf(stderr, "zx_icons: %s is %u x %u, not %d x %d\n", path.c_str(), image.width, image.height, size,
                 size);
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> file(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, file.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "zx_icons: cannot read %s: %s\n", path.c_str(), image.message);
    return false;
  }
  long differing = 0;
  int firstX = -1, firstY = -1;
  for (int i = 0; i < size * size; ++i) {
    if (std::memcmp(&file[static_cast<std::size_t>(i) * 4], &rgba[static_cast<std::size_t>(i) * 4], 4) != 0) {
      if (differing++ == 0) {
        firstX = i % size;
        firstY = i / size;
      }
    }
  }
  if (differing > 0) {
    std::fprintf(stderr, "zx_icons: %s: %ld pixels differ from the drawing, the first at (%d, %d)\n", path.c_str(),
                 differing, firstX, firstY);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace zorax

int main(int argc, char** argv) {
  const std::string action = argc == 3 ? argv[1] : "";
  if (action != "write" && action != "check") {
    std::fprintf(stderr, "usage: zx_icons write|check FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  const zorax::Drawing drawing = zorax::DrawTheShip();
  if (drawing.ship.right < 0) {
    std::fprintf(stderr, "zx_icons: the ship drew nothing\n");
    return 1;
  }
  bool ok = true;
  for (int size : zorax::kSizes) {
    std::vector<std::uint8_t> rgba = zorax::DrawIconImage(drawing, size);
    const std::string path = zorax::IconName(folder, size);
    ok = (action == "write" ? zorax::WriteIcon(path, rgba, size) : zorax::CheckIcon(path, rgba, size)) && ok;
  }
  if (ok && action == "check") std::printf("zx_icons: %zu icons match the drawing\n", std::size(zorax::kSizes));
  return ok ? 0 : 1;
}
