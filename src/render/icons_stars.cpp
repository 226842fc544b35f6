// Collectable icons, the scrolling background stars of the play screen and
// the star field streaming out behind the main menu.
#include "render/icons_stars.h"

#include <bit>
#include <cmath>

#include "machine/platform.h"

namespace zorax {

namespace {

// Colour of each collectable kind; any other kind is Grey.
int IconColour(i16 kind) {
  switch (kind) {
    case kExtraLife:
      return 2;  // Green
    case kForceField:
      return 3;  // Teal
    case kPlasmaBall:
      return 4;  // Red
    case kTeleport:
      return 9;  // Blue
    case kTimeBonus:
      return 11;  // Aqua
    case kKey:
      return 14;  // Yellow
    default:
      return 8;  // Grey
  }
}

// A star's place on one axis: its share of the playfield, shifted by its
// depth times the ship's movement, wrapped around the playfield.
int WrapStar(i16 size, f32 share, f32 depth, f32 ship) {
  i32 p = ToI32(static_cast<f32>(size) * share - depth * ship) % size;
  if (p < 0) p += size;
  return p;
}

}  // namespace

void DrawIcon(i16 kind, i16 x, i16 y) {
  int colour = IconColour(kind);
  if (!PictureDrawing() && ScreenMode() != 0) {
    // Nobody sees the icon: all it leaves behind is the last point, the last
    // pixel of its picture (the lowest row's leftmost) or else the frame's
    // right edge.
    Point last{x + 5, y + 4};
    if (kind >= kExtraLife && kind <= kKey) {
      const auto& rows = run.iconBitmaps[kind];
      for (int j = 7; j >= 0; --j) {
        const unsigned bits = static_cast<unsigned>(rows[j]) & 0xFF;
        if (bits != 0) {
          last = Point{x - (static_cast<int>(std::bit_width(bits)) - 1) + 3, y + j - 4};
          break;
        }
      }
    }
    SetLastPoint(last.x, last.y);
    return;
  }
  // The frame is cut at the corners: each edge leaves out its end pixels.
  DrawLine(x - 5, y - 6, x + 4, y - 6, colour);
  DrawLine(x - 6, y - 5, x - 6, y + 4, colour);
  DrawLine(x - 5, y + 5, x + 4, y + 5, colour);
  DrawLine(x + 5, y - 5, x + 5, y + 4, colour);
  // Only kinds 1 to 6 have a picture; any other kind shows the empty frame.
  if (kind < kExtraLife || kind > kKey) return;
  const auto& rows = run.iconBitmaps[kind];
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      // Bit 7 is the leftmost column, bit 0 the rightmost.
      if ((rows[j] >> i) & 1) PlotPoint(x - i + 3, y + j - 4, colour);
    }
  }
}

void PlaceFieldStars() {
  for (Star& s : run.fieldStars) {
    s.x = RandomUnit();
    s.y = RandomUnit();
    s.z = RandomUnit() * 0.75f + 0.25f;
  }
}

void DrawFieldStars() {
  // Without a playfield there is nothing to wrap the stars around.
  if (run.playWidth <= 0 || run.playHeight <= 0) return;
  if (!PictureDrawing()) {
    // Nobody sees them: only the last star's point is left behind (the
    // last point referenced), and a place is no more than arithmetic.
    if (!run.fieldStars.empty()) {
      const Star& s = run.fieldStars.back();
      PlotPoint(WrapStar(run.playWidth, s.x, s.z, world.shipX), WrapStar(run.playHeight, s.y, s.z, world.shipY), 15);
    }
    return;
  }
  for (const Star& s : run.fieldStars) {
    int sx = WrapStar(run.playWidth, s.x, s.z, world.shipX);
    int sy = WrapStar(run.playHeight, s.y, s.z, world.shipY);
    PlotPoint(sx, sy, 15);
  }
}

void StepMenuStars() {
  if (settings.backgroundStars == 0) return;
  const f32 centreX = static_cast<f32>(run.playWidth / 2);
  const f32 centreY = static_cast<f32>(run.playHeight / 2);
  // Nobody sees them: only the last star drawn leaves its point behind (in
  // text mode the first one fails, as it always did).
  const bool plot = PictureDrawing() || ScreenMode() == 0;
  bool drawn = false;
  i32 lastX = 0, lastY = 0;
  for (Star& s : run.menuStars) {
    // The scale grows with the cube of the step, so a star starts near the
    // centre and speeds up outwards.
    f32 step = s.z * 0.2f;
    f32 scale = std::nearbyint(step * step * step);
    i32 sx = ToI32(centreX + scale * s.x);
    i32 sy = ToI32(centreY + scale * s.y);
    // Sideways the stars leave at the playfield's edge, downwards only at
    // the bottom of the screen, so they cross the status row.
    if (s.z < 0 || sx < 0 || sy < 0 || sx >= run.playWidth || sy >= run.screenHeight) {
      s.z = 12;
      s.x = RandomUnit() - 0.5f;
      s.y = RandomUnit() - 0.5f;
    } else {
      if (plot) {
        PlotPoint(sx, sy, 15);
      } else {
        drawn = true;
        lastX = sx;
        lastY = sy;
      }
      s.z = s.z + 1;
    }
  }
  if (drawn) PlotPoint(lastX, lastY, 15);
  // One star a step is sent back to the centre, which spreads the field over
  // different distances.
  int next = run.menuStarReset + 1;
  if (next >= static_cast<int>(run.menuStars.size()) || next < 0) next = 0;
  run.menuStarReset = static_cast<i16>(next);
  run.menuStars[next].z = -1;
}

}  // namespace zorax
