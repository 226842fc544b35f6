// Drawing on the active page of the graphics modes: points, lines, boxes,
// circles and arcs, all clipped to the screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "machine/display_state.h"
#include "machine/game_math.h"
#include "machine/platform.h"

namespace zorax {

using display::g;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Coordinates beyond this are far off any screen; keeping them there keeps
// the arithmetic below well inside 64 bits.
constexpr double kFarAway = 1 << 24;

std::uint8_t* Page() { return g.pixels[g.activePage].data(); }

void Put(std::int64_t x, std::int64_t y, int colour) {
  if (x >= 0 && x < g.width && y >= 0 && y < g.height)
    Page()[y * g.width + x] = static_cast<std::uint8_t>(colour);
}

void HorizontalSpan(std::int64_t x1, std::int64_t x2, std::int64_t y, int colour) {
  if (y < 0 || y >= g.height) return;
  x1 = std::max<std::int64_t>(x1, 0);
  x2 = std::min<std::int64_t>(x2, g.width - 1);
  if (x1 <= x2) std::memset(Page() + y * g.width + x1, colour, static_cast<std::size_t>(x2 - x1 + 1));
}

void VerticalSpan(std::int64_t x, std::int64_t y1, std::int64_t y2, int colour) {
  if (x < 0 || x >= g.width) return;
  y1 = std::max<std::int64_t>(y1, 0);
  y2 = std::min<std::int64_t>(y2, g.height - 1);
  for (std::int64_t y = y1; y <= y2; ++y) Page()[y * g.width + x] = static_cast<std::uint8_t>(colour);
}

// A line including both ends. Along the longer axis every pixel is set; the
// other coordinate is the exact one rounded (halves away from the start).
// Both directions give the same pixels, and only the part on the screen is
// walked, however far away the ends are.
void RasterLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, int colour) {
  bool steep = std::llabs(y2 - y1) > std::llabs(x2 - x1);
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::int64_t major = steep ? g.height : g.width;
  const std::int64_t minor = steep ? g.width : g.height;
  const std::int64_t dx = x2 - x1, ady = std::llabs(y2 - y1);
  const std::int64_t sy = y2 >= y1 ? 1 : -1;
  const std::int64_t first = std::max<std::int64_t>(0, -x1),
                     last = std::min<std::int64_t>(dx, major - 1 - x1);
  if (first > last) return;
  if (dx == 0) {
    steep ? Put(y1, x1, colour) : Put(x1, y1, colour);
    return;
  }
  // offset(i) = floor((2 i ady + dx) / (2 dx)), kept as quotient and remainder.
  const std::int64_t start = 2 * first * ady + dx;
  std::int64_t offset = start / (2 * dx);
  std::int64_t remainder = start % (2 * dx);
  for (std::int64_t i = first; i <= last; ++i) {
    const std::int64_t x = x1 + i, y = y1 + sy * offset;
    if (y >= 0 && y < minor) {
      steep ? Put(y, x, colour) : Put(x, y, colour);
    } else if ((sy > 0 && y >= minor) || (sy < 0 && y < 0)) {
      break;  // moving away from the screen for good
    }
    remainder += 2 * ady;
    if (remainder >= 2 * dx) {
      remainder -= 2 * dx;
      ++offset;
    }
  }
}

std::int64_t Clamp(std::int64_t v) {
  return std::clamp<std::int64_t>(v, -static_cast<std::int64_t>(kFarAway),
                                  static_cast<std::int64_t>(kFarAway));
}

// A fractional coordinate or radius as a whole pixel: nearest, a half to the
// even neighbour.
std::int64_t WholePixel(double value) {
  if (std::isnan(value)) display::Fail("coordinate is not a number");
  return static_cast<std::int64_t>(std::nearbyint(std::clamp(value, -kFarAway, kFarAway)));
}

double NormalAngle(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

// A stand-in for the angle of the direction (x, y), y pointing up: 0..4 for
// a full turn, growing with the angle, and cheap (no trigonometry per pixel).
double DiamondAngle(double x, double y) {
  if (y >= 0) return x >= 0 ? (x + y == 0 ? 0 : y / (x + y)) : 1 - x / (y - x);
  return x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
}

struct Arc {
  bool whole = true;
  bool single = false;  // equal angles: only the point nearest to them
  double start = 0, end = 0;
};

// Midpoint circle, the same radius in x and y pixels. For an arc every pixel
// whose angle (counter-clockwise as seen, y growing downwards) lies from
// start to end is drawn, plus the pixels nearest to the points at the two
// end angles, so the arc always reaches its ends.
void RasterCircle(std::int64_t cx, std::int64_t cy, std::int64_t r, int colour, const Arc& arc) {
  if (cx + r < 0 || cx - r >= g.width || cy + r < 0 || cy - r >= g.height) return;
  // A circle around the whole screen shows nothing of itself either.
  const double farX =
      static_cast<double>(std::max<std::int64_t>(std::llabs(cx), std::llabs(cx - g.width + 1)));
  const double farY =
      static_cast<double>(std::max<std::int64_t>(std::llabs(cy), std::llabs(cy - g.height + 1)));
  if (Hypot(farX, farY) < static_cast<double>(r) - 1) return;

  struct Nearest {
    double x, y;  // the exact point at the end angle, relative to the centre
    double distance = 1e300;
    std::int64_t dx = 0, dy = 0;
  };
  const double radius = static_cast<double>(r);
  Nearest atStart{radius * Cos(arc.start), -radius * Sin(arc.start)};
  Nearest atEnd{radius * Cos(arc.end), -radius * Sin(arc.end)};
  const double from = DiamondAngle(Cos(arc.start), Sin(arc.start));
  double span = DiamondAngle(Cos(arc.end), Sin(arc.end)) - from;
  if (span < 0) span += 4;

  auto plot = [&](std::int64_t dx, std::int64_t dy) {
    if (arc.whole) {
      Put(cx + dx, cy + dy, colour);
      return;
    }
    for (Nearest* n : {&atStart, &atEnd}) {
      const double d = (dx - n->x) * (dx - n->x) + (dy - n->y) * (dy - n->y);
      if (d < n->distance) n->distance = d, n->dx = dx, n->dy = dy;
    }
    if (arc.single) return;
    double along = DiamondAngle(static_cast<double>(dx), static_cast<double>(-dy)) - from;
    if (along < 0) along += 4;
    if (along <= span) Put(cx + dx, cy + dy, colour);
  };

  std::int64_t x = 0, y = r, decision = 1 - r;
  while (x <= y) {
    plot(x, y), plot(y, x), plot(-x, y), plot(-y, x);
    plot(x, -y), plot(y, -x), plot(-x, -y), plot(-y, -x);
    ++x;
    if (decision < 0) {
      decision += 2 * x + 1;
    } else {
      --y;
      decision += 2 * (x - y) + 1;
    }
  }
  if (!arc.whole) {
    Put(cx + atStart.dx, cy + atStart.dy, colour);
    if (!arc.single) Put(cx + atEnd.dx, cy + atEnd.dy, colour);
  }
}

void Circle(double cx, double cy, double radius, int colour, const Arc& arc) {
  display::CheckGraphics();
  display::CheckColour(colour);
  const std::int64_t x = WholePixel(cx), y = WholePixel(cy), r = WholePixel(radius);
  if (r < 0) display::Fail("negative radius");
  if (g.drawPixels) RasterCircle(x, y, r, colour, arc);
  g.last = Point{static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

void PlotPoint(int x, int y, int colour) {
  display::CheckGraphics();
  display::CheckColour(colour);
  if (g.drawPixels) Put(x, y, colour);
  g.last = Point{x, y};
}

void DrawLine(int x1, int y1, int x2, int y2, int colour) {
  display::CheckGraphics();
  display::CheckColour(colour);
  if (g.drawPixels) RasterLine(Clamp(x1), Clamp(y1), Clamp(x2), Clamp(y2), colour);
  g.last = Point{x2, y2};
}

void DrawBox(int x1, int y1, int x2, int y2, int colour) {
  display::CheckGraphics();
  display::CheckColour(colour);
  const std::int64_t left = std::min(x1, x2), right = std::max(x1, x2);
  const std::int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (g.drawPixels) {
    HorizontalSpan(left, right, top, colour);
    HorizontalSpan(left, right, bottom, colour);
    VerticalSpan(left, top, bottom, colour);
    VerticalSpan(right, top, bottom, colour);
  }
  g.last = Point{x2, y2};
}

void FillBox(int x1, int y1, int x2, int y2, int colour) {
  display::CheckGraphics();
  display::CheckColour(colour);
  const std::int64_t left = std::min(x1, x2), right = std::max(x1, x2);
  const std::int64_t top = std::max<std::int64_t>(std::min(y1, y2), 0);
  const std::int64_t bottom = std::min<std::int64_t>(std::max(y1, y2), g.height - 1);
  if (g.drawPixels) {
    for (std::int64_t y = top; y <= bottom; ++y) HorizontalSpan(left, right, y, colour);
  }
  g.last = Point{x2, y2};
}

void DrawCircle(double cx, double cy, double radius, int colour) { Circle(cx, cy, radius, colour, Arc{}); }

void DrawArc(double cx, double cy, double radius, int colour, double start, double end) {
  if (std::isnan(start) || std::isnan(end) || std::isinf(start) || std::isinf(end)) {
    display::Fail("arc angle is not a number");
  }
  Arc arc;
  arc.whole = false;
  arc.single = start == end;
  arc.start = NormalAngle(start);
  arc.end = NormalAngle(end);
  // Angles a full turn apart draw the whole circle.
  if (!arc.single && arc.start == arc.end) arc.whole = true;
  Circle(cx, cy, radius, colour, arc);
}

Point LastPoint() { return g.last; }

void SetLastPoint(int x, int y) { g.last = Point{x, y}; }

int PointColour(int x, int y) {
  display::CheckGraphics();
  if (x < 0 || x >= g.width || y < 0 || y >= g.height) return -1;
  return g.pixels[g.activePage][static_cast<std::size_t>(y) * g.width + x];
}

}  // namespace zorax
