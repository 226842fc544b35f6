// The play screen, drawn whole every frame: stars, asteroids, collectables,
// plasma, the ship or its explosion, the goal, the carried icons, the status
// line, the border and the pause marks.
#include "render/play_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/geometry.h"
#include "core/state.h"
#include "machine/game_math.h"
#include "machine/platform.h"
#include "render/icons_stars.h"
#include "render/screen_mode.h"
#include "render/ship_models.h"

namespace zorax {

namespace {

// A fractional coordinate as a pixel: the nearest integer, a half to the even
// neighbour. After a long flight a world point may lie very far away; the
// 16-bit range keeps it far off the screen without overflowing (drawing is
// clipped).
int Pixel(double value) { return ToI16(value); }

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The camera is centred on the ship.
ScreenPoint ToScreen(f32 x, f32 y) {
  f32 sx = static_cast<f32>(run.playWidth) / 2.0f + (x - world.shipX);
  f32 sy = static_cast<f32>(run.playHeight) / 2.0f + (y - world.shipY);
  return {Pixel(sx), Pixel(sy)};
}

bool IsOdd(i32 value) { return (value & 1) != 0; }

void DrawAsteroid(const Asteroid& a) {
  ScreenPoint p = ToScreen(a.x, a.y);
  if (a.burstFrame == 0) {
    DrawCircle(p.x, p.y, a.radius, 7);
    return;
  }
  // Eight arcs flying apart by 2 pixels a burst frame.
  for (int k = 0; k < 8; ++k) {
    f32 rad = DegreesToRadians(static_cast<f32>(45 * k));
    f32 cx = static_cast<f32>(p.x) - Sin(rad) * static_cast<f32>(a.burstFrame) * 2.0f;
    f32 cy = static_cast<f32>(p.y) - Cos(rad) * static_cast<f32>(a.burstFrame) * 2.0f;
    int start = ToI16(rad + 0.785398f) % 6;
    int end = ToI16(rad + 1.5698f) % 6;
    DrawArc(Pixel(cx), Pixel(cy), a.radius, 7, start, end);
  }
}

void DrawCollectable(const Collectable& c) {
  if (c.kind == kNoKind) return;
  ScreenPoint p = ToScreen(c.x, c.y);
  DrawIcon(c.kind, static_cast<i16>(p.x), static_cast<i16>(p.y));
}

// A flickering ball of eight random red and yellow rays.
void DrawPlasmaShot(const PlasmaShot& shot) {
  if (shot.life == 0) return;
  ScreenPoint p = ToScreen(shot.x, shot.y);
  if (p.x < 0 || p.x >= run.playWidth || p.y < 0 || p.y >= run.playHeight) return;
  for (int ray = 0; ray < 8; ++ray) {
    f32 a = RandomUnit() * 6.28319f;
    int colour = RandomUnit() < 0.5f ? 14 : 4;
    DrawLine(p.x, p.y, p.x + Pixel(Sin(a) * 8.0f), p.y + Pixel(Cos(a) * 8.0f), colour);
  }
}

void DrawExplosion() {
  const f32 cx = static_cast<f32>(run.playWidth) / 2.0f;
  const f32 cy = static_cast<f32>(run.playHeight) / 2.0f;
  for (int stroke = 0; stroke < 21; ++stroke) {
    f32 a = RandomUnit() * 6.28319f;
    f32 r = RandomUnit() * 8.0f + 8.0f;
    f32 len = RandomUnit() * 16.0f;
    int colour = RandomUnit() < 0.5f ? 14 : 4;
    int x = Pixel(cx + Sin(a) * r);
    int y = Pixel(cy + Cos(a) * r);
    DrawLine(x, y, x + Pixel(Sin(a) * len), y + Pixel(Cos(a) * len), colour);
  }
}

// The largest circle radius around (x, y) that can still touch the screen;
// larger rings are wholly outside it.
double FarthestCorner(int x, int y) {
  double dx = std::max(std::abs(x), std::abs(run.screenWidth - x));
  double dy = std::max(std::abs(y), std::abs(run.screenHeight - y));
  return Hypot(dx, dy) + 2;
}

void DrawPlayerShip() {
  if (run.shipDestroyed != 0) {
    DrawExplosion();
    return;
  }
  // At heading 180 (flying up the screen) the model is drawn at turn angle 0.
  i32 h = ToI32(world.shipHeading + 180.0f) % 360;
  if (h < 0) h += 360;
  i16 x = static_cast<i16>(run.playWidth / 2);
  i16 y = static_cast<i16>(run.playHeight / 2);
  DrawShip(settings.shipModel, settings.shipColour, x, y, static_cast<i16>(h), world.shipThrottle);
  double farthest = FarthestCorner(x, y);
  for (int i = 0; i < game.forceFields; ++i) {
    int radius = 34 + 4 * i;
    if (radius > farthest) break;
    DrawCircle(x, y, radius, 3);
  }
}

// The goal pulses between radius 4 and 12; its barrier rings turn green from
// the outside in, one for each key carried.
void DrawGoal() {
  ScreenPoint g = ToScreen(world.goalX, world.goalY);
  double pulse = Sin(static_cast<double>(world.frameCounter) / 3.14159) * 4 + 8;
  DrawCircle(g.x, g.y, RoundHalfEven(pulse), 14);
  double farthest = FarthestCorner(g.x, g.y);
  for (int i = 0; i < world.barrierRings; ++i) {
    int radius = 32 + 16 * i;
    if (radius > farthest) break;
    int colour = world.barrierRings - i - 1 < world.keysHeld ? 2 : 4;
    DrawCircle(g.x, g.y, radius, colour);
  }
}

// A short yellow dash 40 to 56 pixels from the ship, pointing at the goal.
void DrawGuideLine() {
  f32 d = Distance(world.shipX, world.shipY, world.goalX, world.goalY);
  if (d < 128 || run.shipDestroyed != 0) return;
  f32 dx = static_cast<f32>(ToI32(world.goalX - world.shipX));
  f32 dy = static_cast<f32>(ToI32(world.goalY - world.shipY));
  f32 ux = dx / d;
  f32 uy = dy / d;
  int x = Pixel(static_cast<f32>(run.playWidth) / 2.0f + ux * 40.0f);
  int y = Pixel(static_cast<f32>(run.playHeight) / 2.0f + uy * 40.0f);
  DrawLine(x, y, x + Pixel(ux * 16.0f), y + Pixel(uy * 16.0f), 14);
}

// A row of icons leftwards from x0; the ones left of the playfield are
// clipped, so the row stops there.
void DrawIconRow(i16 kind, int count, int y) {
  for (int i = 0; i < count; ++i) {
    int x = run.playWidth - 16 * i - 16;
    if (x + 5 < 0) break;
    DrawIcon(kind, static_cast<i16>(x), static_cast<i16>(y));
  }
}

std::string Field(i16 value, int width) { return PadField(NumberText(value), width); }

void PrintStatusText() {
  if (!run.statusMessage.empty()) {
    PrintCentered(run.statusMessage);
    // A message is shown for one frame only.
    run.statusMessage.clear();
    return;
  }
  if (run.levelCompleted != 0) {
    // White and Yellow in turn every tenth of a second.
    if (IsOdd(ToI32(SecondsSinceMidnight() * 10.0f))) SetColour(14);
    PrintCentered("Level complete!");
    return;
  }
  if (run.shipDestroyed != 0) {
    PrintCentered("You died!  Press any key to continue.");
    return;
  }
  switch (game.gameType) {
    case kStandard:
      PrintCentered("LIVES:" + Field(game.lives, 4) + "SCORE:" + Field(game.score, 7) +
                    "LEVEL:" + Field(game.level, 2));
      break;
    case kTargetPractice:
      PrintCentered("SCORE:" + Field(game.score, 6) + "TIME:" + Field(game.secondsLeft, 3));
      break;
    case kDistanceChallenge:
      PrintCentered("SCORE:" + Field(game.score, 5));
      break;
    default:
      break;
  }
}

void DrawPauseMarks() {
  // Two bars shown and hidden every half second.
  if (IsOdd(ToI32(SecondsSinceMidnight() * 2.0f))) {
    FillBox(4, 4, 8, 16, 7);
    FillBox(12, 4, 16, 16, 7);
  }
  // Eight black lines at new random rows every frame.
  for (int line = 0; line < 8; ++line) {
    int r = Pixel(RandomUnit() * static_cast<f32>(run.screenHeight));
    DrawLine(0, r, run.screenWidth, r, 0);
  }
}

}  // namespace

void RenderFrame() {
  ClearScreen();
  if (run.showFps != 0) {
    Locate(2, 2);
    SetColour(7);
    PrintText("FPS:", false);
    PrintNumber(run.framesPerSecond, true);
  }
  DrawFieldStars();

  int asteroidCount = std::clamp<int>(world.asteroidCount, 0, static_cast<int>(world.asteroids.size()));
  for (int i = 0; i < asteroidCount; ++i) DrawAsteroid(world.asteroids[i]);
  for (const Collectable& c : world.collectables) DrawCollectable(c);
  for (const PlasmaShot& shot : world.plasmaShots) DrawPlasmaShot(shot);
  DrawPlayerShip();
  if (game.gameType == kStandard) {
    DrawGoal();
    DrawGuideLine();
  }
  DrawIconRow(game.powerUpKind, game.powerUpCount, run.playHeight - 16);
  DrawIconRow(kKey, world.keysHeld, run.playHeight - 32);

  // The status row: erased, then one text in White unless it says otherwise.
  Locate(run.textRows, 1);
  PrintText(std::string(static_cast<std::size_t>(std::max<int>(run.textColumns, 0)), ' '), false);
  Locate(run.textRows, 1);
  SetColour(15);
  PrintStatusText();

  DrawBox(0, 0, run.playWidth - 1, run.playHeight - 1, 2);
  if (run.paused != 0) DrawPauseMarks();
  PresentFrame();
}

}  // namespace zorax
