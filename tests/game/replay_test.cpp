// Replays: scripted games played through PlayGame on the headless machine,
// with the game state written out frame by frame and compared against
// tests/golden/replays/<name>.txt. A difference is shown as the first frame
// that differs, expected against actual; ZORAX_UPDATE_GOLDEN=1 rewrites the
// files after an intended change. ZORAX_REPLAY_PNG=<folder> also saves the
// picture of every frame there, to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "game/play_loop.h"
#include "game/player.h"
#include "machine/platform.h"
#include "sim/world.h"
#include "support/golden.h"

namespace zorax {
namespace {

// ---------------------------------------------------------------------------
// The frame dump.

std::string F(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// FNV-1a over the asteroids in use: any change to any of them shows.
std::uint32_t AsteroidChecksum() {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  };
  for (int i = 0; i < world.asteroidCount && i < 64; ++i) {
    const Asteroid& a = world.asteroids[i];
    mix(&a.x, sizeof a.x);
    mix(&a.y, sizeof a.y);
    mix(&a.vx, sizeof a.vx);
    mix(&a.vy, sizeof a.vy);
    mix(&a.radius, sizeof a.radius);
    mix(&a.burstFrame, sizeof a.burstFrame);
  }
  return h;
}

std::string ToneText(const std::vector<HeadlessHost::ToneRecord>& tones) {
  std::vector<std::string> items;
  for (const HeadlessHost::ToneRecord& t : tones) {
    if (!(t.seconds > 0)) continue;
    char item[48];
    std::snprintf(item, sizeof item, "%g:%.3g", t.frequency, t.seconds * kTicksPerSecond);
    items.push_back(item);
  }
  std::string out;
  // The explosion's 602 tones are shown by their first few and a count.
  constexpr std::size_t kShown = 12;
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) out += (i ? " " : "") + items[i];
  if (items.size() > kShown) {
    out += " ... " + items.back() + " (" + std::to_string(items.size()) + " tones)";
  }
  return out;
}

// One frame of a replay. The collectables are written only when they differ
// from the last frame written (`lastCollectables`), so the file stays short.
std::string DumpFrame(int n, const std::string& input, const std::string& tones,
                      std::string& lastCollectables) {
  std::ostringstream out;
  char head[32];
  std::snprintf(head, sizeof head, "#%04d fc=%" PRId32, n, world.frameCounter);
  out << head << (input.empty() ? "" : " in=" + input) << "\n";
  out << "  ship " << F(world.shipX) << " " << F(world.shipY) << " v " << F(world.shipVX) << " "
      << F(world.shipVY) << " hd " << F(world.shipHeading) << " turn " << F(world.shipTurnRate) << " thr "
      << F(world.shipThrottle) << " r " << game.shipRadius << "\n";
  out << "  lvl " << game.level << " score " << game.score << " pend " << game.pendingPoints << " lives "
      << game.lives << " sec " << game.secondsLeft << " ff " << game.forceFields << " pu " << game.powerUpKind
      << "x" << game.powerUpCount << " keys " << world.keysHeld << " rings " << world.barrierRings;
  if (game.gameType == kStandard) out << " goal " << F(world.goalX) << " " << F(world.goalY);
  if (run.showFps != 0) out << " showing-fps";
  out << "\n";
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", AsteroidChecksum());
  out << "  ast " << world.asteroidCount << " sum " << sum;
  for (int i = 0; i < 2 && i < world.asteroidCount; ++i) {
    const Asteroid& a = world.asteroids[i];
    out << " | " << F(a.x) << " " << F(a.y) << " " << F(a.vx) << " " << F(a.vy) << " r" << a.radius << " b"
        << a.burstFrame;
  }
  out << "\n";
  std::string col = "  col";
  for (const Collectable& c : world.collectables)
    col += " " + std::to_string(c.kind) + "@" + F(c.x) + "," + F(c.y);
  if (col != lastCollectables) out << col << "\n";
  lastCollectables = col;
  for (int i = 0; i < 4; ++i) {
    const PlasmaShot& s = world.plasmaShots[i];
    if (s.life == 0) continue;
    out << "  shot" << i << " " << F(s.x) << " " << F(s.y) << " v " << F(s.vx) << " " << F(s.vy) << " a "
        << F(s.angle) << " life " << s.life << "\n";
  }
  if (!tones.empty()) out << "  tones " << tones << "\n";
  return out.str();
}

// The frames of a dump, each from its "#" line to the next.
std::vector<std::string> SplitFrames(const std::string& text) {
  std::vector<std::string> frames;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0 || frames.empty()) frames.emplace_back();
    frames.back() += line + "\n";
  }
  return frames;
}

std::string FirstDifferingFrame(const std::string& expected, const std::string& actual) {
  std::vector<std::string> want = SplitFrames(expected);
  std::vector<std::string> got = SplitFrames(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream out;
  out << "first differing frame (block " << i + 1 << "):\n--- expected\n"
      << (i < want.size() ? want[i] : "(the replay ended before)\n") << "+++ actual\n"
      << (i < got.size() ? got[i] : "(the replay ended before)\n");
  return out.str();
}

// ---------------------------------------------------------------------------
// The scripts.

// Keystroke `key` in every frame from `first` to `last` (a held key repeats).
struct KeySpan {
  int first, last;
  std::string key;
};

struct Replay {
  std::string name;
  GameType type;
  double seed;
  int maxFrames;  // then the player quits, as a confirmed "q" would
  std::vector<KeySpan> keys;
  // Runs after the dump of frame 1: the place to set a scene up directly.
  std::function<void()> setUp;
  // Runs after the dump of every frame; may steer the next one (the
  // autopilot) and returns the input it gave, for the dump.
  std::function<std::string(int frame)> pilot;
};

std::string KeyName(const std::string& key) {
  if (key == keys::kEsc) return "Esc";
  if (key == keys::kF1) return "F1";
  if (key == keys::kCtrlF) return "Ctrl+F";
  if (key == keys::kCtrlS) return "Ctrl+S";
  if (key == keys::kUp) return "Up";
  if (key == keys::kDown) return "Down";
  if (key == keys::kLeft) return "Left";
  if (key == keys::kRight) return "Right";
  if (key == " ") return "Space";
  return key;
}

class ReplayTest : public PlayerTest {
 protected:
  void TearDown() override {
    SetFrameObserver(nullptr);
    PlayerTest::TearDown();
  }

  // Plays the replay and returns its dump. It is played twice, each time on
  // a fresh machine: first drawing no pixel (as --verify plays a
  // recording), then drawing every picture. Both must play the same: the
  // same dump, the same pictures presented at the same moments.
  std::string Run(const Replay& r) {
    SetPictureDrawing(false);
    std::string blind = RunOnce(r, false);
    const long blindPresents = player.presentCount();
    const double blindTime = player.now();
    SetPictureDrawing(true);
    TearDown();
    player = PlayerHost{};
    SetUp();
    std::string drawn = RunOnce(r, true);
    EXPECT_TRUE(blind == drawn) << "without drawing: " << FirstDifferingFrame(drawn, blind);
    EXPECT_EQ(blindPresents, player.presentCount());
    EXPECT_EQ(blindTime, player.now());
    return drawn;
  }

  std::string RunOnce(const Replay& r, bool drawing) {
    SeedRandom(r.seed);
    std::string text = "replay " + r.name + "\n";
    int frame = 0;
    std::string input;  // what the player gave for the frame now running
    std::string lastCollectables;
    const std::string pngFolder = drawing ? GetEnv("ZORAX_REPLAY_PNG") : "";
    player.ClearTones();
    SetFrameObserver([&] {
      ++frame;
      text += DumpFrame(frame, input, ToneText(player.tones()), lastCollectables);
      if (!pngFolder.empty() && player.lastFrame().width > 0) {
        char file[64];
        std::snprintf(file, sizeof file, "/%s_%04d.png", r.name.c_str(), frame);
        player.SavePng(pngFolder + file);
      }
      player.ClearTones();
      if (frame == 1 && r.setUp) {
        r.setUp();
        text += "  -- scene set up\n";
      }
      input.clear();
      for (const KeySpan& k : r.keys) {
        if (frame + 1 >= k.first && frame + 1 <= k.last) {
          PushKeystroke(k.key);
          input = KeyName(k.key);
        }
      }
      if (r.pilot) {
        std::string steer = r.pilot(frame);
        if (!steer.empty()) input += (input.empty() ? "" : " ") + steer;
      }
      if (frame >= r.maxFrames) run.quitRequested = kTrue;
    });
    try {
      PlayGame(r.type);
      text += game.lives < 0 ? "game over\n" : "quit\n";
    } catch (const ExitRequest&) {
      // A screen that never got its answer: the dump shows how far it went.
      ADD_FAILURE() << r.name << ": the game was still waiting when the host's time ran out";
      text += "stopped: the game was still waiting\n";
    }
    SetFrameObserver(nullptr);
    return text;
  }

  void ExpectMatchesReplay(const std::string& name, const std::string& text) {
    std::string expected;
    std::ifstream in(GoldenPath("replays/" + name, ".txt"), std::ios::binary);
    if (in) {
      std::ostringstream buffer;
      buffer << in.rdbuf();
      expected = buffer.str();
    }
    ::testing::AssertionResult match = MatchesGoldenText("replays/" + name, text);
    if (!match) ADD_FAILURE() << match.message() << "\n" << FirstDifferingFrame(expected, text);
  }
};

// Straight ahead from the start heading (180, up the screen) is -y.
Asteroid StillAsteroid(float x, float y, i16 radius) { return Asteroid{x, y, 0, 0, radius, 0}; }

TEST_F(ReplayTest, StandardThrustAndTurn) {
  Replay r{"standard_thrust_turn",
           kStandard,
           101,
           90,
           {{2, 20, "w"},
            {24, 24, "a"},
            {30, 30, "a"},
            {36, 36, keys::kRight},
            {44, 50, keys::kUp},
            {52, 52, "s"},
            {56, 56, "A"},
            {58, 58, "d"},
            {64, 70, "w"}},
           nullptr,
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_NE(world.shipTurnRate, 0);
}

TEST_F(ReplayTest, StandardIncrementalThrottle) {
  Replay r{"standard_incremental_throttle",
           kStandard,
           102,
           50,
           {{2, 21, "w"}, {26, 29, "s"}, {34, 34, keys::kDown}},
           [] { settings.incrementalThrottle = kTrue; },
           nullptr};
  ExpectMatchesReplay(r.name, Run(r));
}

// Two plasma firings into asteroids placed straight ahead: the double
// launch, one slot tested per frame, 20 points a burst, the refund, and a
// time bonus picked up on the way.
TEST_F(ReplayTest, TargetPracticePlasmaBursts) {
  Replay r{"target_practice_plasma",
           kTargetPractice,
           103,
           130,
           {{2, 2, " "}, {3, 3, "w"}, {30, 30, " "}, {40, 40, "a"}, {41, 41, "a"}, {60, 60, " "}},
           [] {
             world.asteroids[0] = StillAsteroid(0, -100, 20);
             world.asteroids[1] = StillAsteroid(8, -200, 12);
             world.asteroids[2] = StillAsteroid(-120, -170, 30);
             world.collectables[0] = Collectable{0, -50, kTimeBonus};
           },
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_NE(text.find("b1 |"), std::string::npos) << "an asteroid burst";
}

// The clock waits for the ship to move, then counts down to -1.
TEST_F(ReplayTest, TargetPracticeClockRunsOut) {
  Replay r{"target_practice_clock",
           kTargetPractice,
           104,
           1000,
           {{40, 40, "w"}},
           [] {
             game.secondsLeft = 2;
             world.asteroidCount = 0;
           },
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.secondsLeft, -1);
  EXPECT_EQ(text.substr(text.size() - 10), "game over\n");
}

// Each kind that Standard offers, picked up in flight, then the teleport used.
TEST_F(ReplayTest, StandardPickups) {
  Replay r{"standard_pickups",
           kStandard,
           105,
           200,
           {{2, 24, "w"}, {150, 150, " "}, {175, 175, " "}},
           [] {
             world.collectables[0] = Collectable{0, -60, kExtraLife};
             world.collectables[1] = Collectable{5, -120, kForceField};
             world.collectables[2] = Collectable{-5, -180, kPlasmaBall};
             world.collectables[3] = Collectable{0, -240, kTeleport};
           },
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.lives, 4);
  EXPECT_EQ(game.forceFields, 1);
  EXPECT_EQ(game.powerUpKind, kNoKind) << "the teleport charge was used";
}

// A force field takes the first asteroid; the second destroys the ship and
// the level starts again.
TEST_F(ReplayTest, StandardCollisionsWithAndWithoutForceField) {
  Replay r{"standard_collisions",
           kStandard,
           106,
           125,
           {{2, 24, "w"}},
           [] {
             game.forceFields = 1;
             world.asteroids[0] = StillAsteroid(0, -90, 16);
             world.asteroids[1] = StillAsteroid(0, -190, 16);
           },
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.lives, 2);
  EXPECT_EQ(game.forceFields, 0);
}

TEST_F(ReplayTest, DistanceChallengeEndsAtTheFirstCollision) {
  Replay r{"distance_collision",
           kDistanceChallenge,
           107,
           1000,
           {{2, 30, "w"}},
           [] { world.asteroids[0] = StillAsteroid(0, -300, 24); },
           nullptr};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.lives, -1);
  EXPECT_GT(game.score, 10);
}

// Two barrier rings around the goal and two keys on the way to it: each
// contact opens one ring, then the goal completes the level.
TEST_F(ReplayTest, StandardBarrierOpenedByKeys) {
  Replay r{"standard_barrier_keys",
           kStandard,
           108,
           400,
           {{2, 16, "w"}},
           [] {
             world.asteroidCount = 0;
             world.goalX = 0;
             world.goalY = -300;
             world.barrierRings = 2;
             world.collectables[0] = Collectable{0, -60, kKey};
             world.collectables[1] = Collectable{0, -110, kKey};
           },
           [](int) {
             // Stop shortly after the new level begins.
             if (game.level == 2 && world.frameCounter >= 5) run.quitRequested = kTrue;
             return std::string();
           }};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.level, 2);
}

// The screens opened from play, each answered 0.3 s later: the
// pause menu, the help pages, the rate display, the quit question answered
// No, the settings screen followed by the pause menu, and finally a quit.
// The world stands still while each runs.
TEST_F(ReplayTest, StandardScreensOpenedFromPlay) {
  struct Screen {
    int frame;
    std::string key;
    std::vector<std::string> answers;
  };
  const std::vector<Screen> screens = {
      {15, "p", {"p"}},
      {22, keys::kEsc, {keys::kEsc}},
      {30, keys::kF1, {keys::kEsc}},
      {38, keys::kCtrlF, {}},
      {46, "q", {"n"}},
      {54, keys::kCtrlS, {keys::kEsc, "p"}},
      {62, "q", {"y"}},
  };
  Replay r{"standard_screens", kStandard, 110, 200, {{2, 10, "w"}}, nullptr, [&](int frame) {
             std::string given;
             for (const Screen& s : screens) {
               if (frame + 1 != s.frame) continue;
               PushKeystroke(s.key);
               given = KeyName(s.key);
               for (const std::string& answer : s.answers) {
                 player.AfterSeconds(0.3).Key(answer);
                 given += " then " + (answer == keys::kEsc ? std::string("Esc") : answer);
               }
             }
             return given;
           }};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(text.substr(text.size() - 5), "quit\n");
  EXPECT_NE(text.find("#0062"), std::string::npos);
  EXPECT_EQ(text.find("#0063"), std::string::npos) << "the quit ends the game after its frame";
  EXPECT_EQ(run.showFps, kTrue);
  EXPECT_EQ(player.pendingSteps(), 0u) << "every screen took its answer";
}

// A small autopilot on the joystick: it wants a velocity towards the goal
// (slower when close), points the ship along the missing velocity with a
// damped turn, and thrusts when roughly aligned.
std::string SteerToGoal() {
  float dx = world.goalX - world.shipX;
  float dy = world.goalY - world.shipY;
  float d = std::sqrt(dx * dx + dy * dy);
  float speed = std::min(2.5f, d / 60.0f + 0.3f);
  float ex = dx / d * speed - world.shipVX;
  float ey = dy / d * speed - world.shipVY;
  float wanted = std::atan2(ex, ey) * 57.2958f;  // heading h points along (sin h, cos h)
  float error = std::remainder(wanted - world.shipHeading, 360.0f);
  float turnWanted = std::clamp(error * 0.15f, -4.0f, 4.0f);
  // shipTurnRate -= x * 0.2
  float x = std::clamp((world.shipTurnRate - turnWanted) / 0.2f, -1.0f, 0.99f);
  float need = std::sqrt(ex * ex + ey * ey);
  float y = (std::fabs(error) < 25 && need > 0.05f) ? -std::min(1.0f, need / 0.0625f) : 0.0f;
  int ax = static_cast<int>(std::lround(x * 128 + 128));
  int ay = static_cast<int>(std::lround(y * 128 + 128));
  ax = std::clamp(ax, 0, 255);
  ay = std::clamp(ay, 0, 255);
  SetJoystickState(true, ax, ay, false, false);
  return "stick " + std::to_string(ax) + "," + std::to_string(ay);
}

TEST_F(ReplayTest, StandardLevelCompletedByAutopilot) {
  Replay r{"standard_autopilot", kStandard, 109, 1500, {}, nullptr, [](int) {
             if (game.level == 2 && world.frameCounter >= 5) run.quitRequested = kTrue;
             return SteerToGoal();
           }};
  std::string text = Run(r);
  ExpectMatchesReplay(r.name, text);
  EXPECT_EQ(game.level, 2);
  EXPECT_EQ(game.lives, 3);
  EXPECT_GE(game.score + game.pendingPoints, 10);
}

}  // namespace
}  // namespace zorax
