// Speed of one play frame with a heavy scene (64 asteroids, half of them
// bursting, four plasma shots, four force fields) in both display modes:
// the drawing alone, and the world update followed by the drawing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/state.h"
#include "game/startup.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "render/play_screen.h"
#include "render/screen_mode.h"
#include "sim/world.h"

namespace zorax {
namespace {

// A started program in the given mode with the heaviest scene a level has.
void PrepareHeavyScene(HeadlessHost& host, int modeIndex) {
  PlatformInit(host);
  // Every frame costs virtual time; a long run must not reach the bound.
  host.SetLimits(0, 0);
  StartUp();
  settings.screenModeIndex = static_cast<i16>(modeIndex);
  SetDisplayMode();
  SeedRandom(7);
  // Tones would hold the frame on the speaker's queue; only the work counts.
  settings.soundEnabled = kFalse;
  game.gameType = kStandard;
  game.lives = 3;
  game.score = 1234;
  game.level = 15;
  game.forceFields = 4;
  game.shipRadius = 46;
  game.powerUpKind = kPlasmaBall;
  game.powerUpCount = 3;
  world.shipX = 250;
  world.shipY = -120;
  world.shipHeading = 200;
  world.shipThrottle = 1;
  world.asteroidCount = 64;
  for (int i = 0; i < 64; ++i) {
    Asteroid& a = world.asteroids[i];
    float angle = static_cast<float>(i) * 2.39996f;
    // Out of reach of the ship and its force fields, on and around the screen.
    float distance = 80.0f + static_cast<float>((i * 29) % 220);
    a.x = world.shipX + std::sin(angle) * distance;
    a.y = world.shipY + std::cos(angle) * distance;
    a.radius = static_cast<i16>(8 + (i * 7) % 25);
    a.burstFrame = static_cast<i16>(i % 2 == 0 ? 1 + (i * 5) % 31 : 0);
  }
  for (int i = 0; i < 4; ++i) {
    world.collectables[i] =
        Collectable{world.shipX - 90 + 60.0f * i, world.shipY + 50, static_cast<i16>(i + 1)};
    world.plasmaShots[i] = PlasmaShot{world.shipX + 20.0f * i - 30, world.shipY - 30, 0, 0, 0, 20};
  }
  world.goalX = world.shipX + 200;
  world.goalY = world.shipY - 100;
  world.barrierRings = 3;
  world.keysHeld = 1;
}

void BM_RenderFrame(benchmark::State& state) {
  HeadlessHost host;
  PrepareHeavyScene(host, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RenderFrame();
    ++world.frameCounter;
  }
  state.SetLabel(state.range(0) == 0 ? "320x200" : "640x350");
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One whole frame of play: the world advanced, then drawn. The scene is put
// back before every frame, so the asteroids that hit the force fields do so
// every time and the ship is never lost.
void BM_UpdateAndRender(benchmark::State& state) {
  HeadlessHost host;
  PrepareHeavyScene(host, static_cast<int>(state.range(0)));
  const WorldState startWorld = world;
  const GameState startGame = game;
  for (auto _ : state) {
    world = startWorld;
    game = startGame;
    UpdateWorld();
    RenderFrame();
  }
  state.SetLabel(state.range(0) == 0 ? "320x200" : "640x350");
}
BENCHMARK(BM_UpdateAndRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorax
