// The game's shared state, grouped by lifetime: what lives for the whole run
// (`run`, `settings`), what a new game sets (`game`) and what every level
// start regenerates (`world`). Plain data; ResetAllState() gives the state of
// a freshly started program, so tests can begin from it cheaply.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zorax {

using i16 = std::int16_t;
using i32 = std::int32_t;
using f32 = float;

inline constexpr i16 kTrue = -1;
inline constexpr i16 kFalse = 0;

enum GameType : i16 { kStandard = 0, kTargetPractice = 1, kDistanceChallenge = 2 };

enum CollectableKind : i16 {
  kNoKind = 0,
  kExtraLife = 1,
  kForceField = 2,
  kPlasmaBall = 3,
  kTeleport = 4,
  kTimeBonus = 5,
  kKey = 6,
};

struct Asteroid {
  f32 x = 0, y = 0;
  f32 vx = 0, vy = 0;
  i16 radius = 0;
  i16 burstFrame = 0;
};

struct Collectable {
  f32 x = 0, y = 0;
  i16 kind = kNoKind;
};

struct PlasmaShot {
  f32 x = 0, y = 0;
  f32 vx = 0, vy = 0;
  f32 angle = 0;
  i16 life = 0;
};

struct Star {
  f32 x = 0, y = 0, z = 0;
};

struct ScreenModeEntry {
  i16 mode = 0;
  i16 pixelWidth = 0, pixelHeight = 0;
  i16 cellWidth = 0, cellHeight = 0;
  i16 textColumns = 0, textRows = 0;
  i16 pageCopy = 0;
  std::string label;  // 32 characters, blank-filled
};

struct HighScoreEntry {
  std::string stamp = std::string(16, ' ');  // always 16 characters
  i16 points = 0;
  std::string name = std::string(14, ' ');  // always 14 characters
};

// The user settings, with their defaults (ZORAX.CFG holds them).
struct Settings {
  i16 soundEnabled = kTrue;
  i16 screenModeIndex = 0;
  i16 incrementalThrottle = kFalse;
  i16 shipModel = 0;
  i16 shipColour = 2;
  i16 unlockedShips = 0;
  i16 invertXAxis = kFalse;
  i16 invertYAxis = kFalse;
  i16 swapJoyButtons = kFalse;
  i16 deadzonePercent = 10;
  i16 backgroundStars = kTrue;
};

// Everything that lives from start-up to the end of the run.
struct RunState {
  i16 lastError = 0;

  // Fixed tables filled at start-up.
  std::array<ScreenModeEntry, 2> screenModeTable{};
  std::array<i16, 4> fadeColours{};
  std::array<std::array<i16, 8>, 7> iconBitmaps{};  // kind 1..6 by row 0..7 (index 0 unused)
  std::array<std::string, 12> shipModelNames{};
  std::array<std::string, 16> colourNames{};
  std::array<std::string, 3> gameTypeNames{};
  std::array<Star, 256> fieldStars{};
  std::array<Star, 192> menuStars{};
  i16 menuStarReset = 0;
  std::array<std::array<HighScoreEntry, 16>, 3> highScores{};

  // Screen metrics, written only by SetDisplayMode.
  i16 screenWidth = 0, screenHeight = 0;
  i16 cellWidth = 0, cellHeight = 0;
  i16 textColumns = 0, textRows = 0;
  i16 playWidth = 0, playHeight = 0;

  // Flags and messages shared by the screens.
  i16 quitRequested = kFalse;
  i16 paused = kFalse;
  std::string statusMessage;
  i16 shipDestroyed = kFalse;
  i16 levelCompleted = kFalse;
  i16 showFps = kFalse;

  // Frame pacing; kept for the whole run, never reset between games.
  i16 paceStarted = kFalse;
  i16 paceDelay = 0;
  i16 paceFrame = 0;
  double paceLastTime = 0;
  f32 framesPerSecond = 0;

  f32 powerUpLastUsed = 0;
  std::string repeatKey;
  i16 repeatFrames = 0;
  i16 joystickPresent = kFalse;
  i16 buttonsSeenReleased = kFalse;
};

// What a new game sets.
struct GameState {
  GameType gameType = kStandard;
  i16 lives = 0;
  i16 score = 0;
  i16 pendingPoints = 0;
  i16 level = 0;
  i16 secondsLeft = 0;
  i16 shipRadius = 0;
  i16 forceFields = 0;
  i16 powerUpKind = kNoKind;
  i16 powerUpCount = 0;
};

// The world of one level (NewLevel regenerates it).
struct WorldState {
  std::array<Asteroid, 64> asteroids{};
  std::array<Collectable, 4> collectables{};
  std::array<PlasmaShot, 4> plasmaShots{};  // survive level changes
  i16 asteroidCount = 0;
  f32 shipX = 0, shipY = 0;
  f32 shipVX = 0, shipVY = 0;
  f32 shipHeading = 0;
  f32 shipTurnRate = 0;
  f32 shipThrottle = 0;
  f32 goalX = 0, goalY = 0;
  i16 barrierRings = 0;
  i16 keysHeld = 0;
  i32 frameCounter = 0;
};

extern RunState run;
extern Settings settings;
extern GameState game;
extern WorldState world;

// The state of a freshly started program (before start-up fills anything).
void ResetAllState();

// ---------------------------------------------------------------------------
// Number conventions shared by every folder.

// A floating-point value stored into an integer: nearest, a half to the even
// neighbour. Inline, as the three below: the screens round thousands of
// times a frame.
inline double RoundHalfEven(double value) {
  // The default floating-point rounding mode is to nearest, ties to even:
  // adding and taking away 2^52 leaves the nearest whole number of a value
  // below 2^52, as nearbyint does, without a call into the C library.
  // Larger values, infinities and NaN are whole already; the sign of a zero
  // stays.
  constexpr double kTwo52 = 4503599627370496.0;
  if (!(std::fabs(value) < kTwo52)) return value;
  if (std::signbit(value)) return -((-value + kTwo52) - kTwo52);
  return (value + kTwo52) - kTwo52;
}
// The same, stored into a 16-bit integer: values beyond the range stay at
// -32768 or 32767 instead of overflowing.
inline i16 ToI16(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  if (r > std::numeric_limits<i16>::max()) return std::numeric_limits<i16>::max();
  if (r < std::numeric_limits<i16>::min()) return std::numeric_limits<i16>::min();
  return static_cast<i16>(r);
}
// 32-bit version for the few 32-bit values.
inline i32 ToI32(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  if (r > std::numeric_limits<i32>::max()) return std::numeric_limits<i32>::max();
  if (r < std::numeric_limits<i32>::min()) return std::numeric_limits<i32>::min();
  return static_cast<i32>(r);
}
// 16-bit addition that stays at the range's ends.
i16 AddI16(i16 a, int b);

}  // namespace zorax
