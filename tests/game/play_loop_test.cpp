// The play loop: a new game per type, points moving one per frame, the
// Target Practice clock, the Distance Challenge score, the ends of a game,
// the force-field radius, and 16-bit values that stay at 32767.
#include "game/play_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/state.h"
#include "game/player.h"
#include "game/startup.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "sim/world.h"

namespace zorax {
namespace {

class PlayLoopTest : public PlayerTest {
 protected:
  void TearDown() override {
    SetFrameObserver(nullptr);
    PlayerTest::TearDown();
  }

  // Runs PlayGame; `each` is called at the end of every frame with the frame
  // number (1 for the first). After `maxFrames` frames the player quits.
  int Play(GameType type, const std::function<void(int)>& each, int maxFrames = 5000) {
    int frame = 0;
    SetFrameObserver([&] {
      ++frame;
      each(frame);
      if (frame >= maxFrames) run.quitRequested = kTrue;
    });
    PlayGame(type);
    SetFrameObserver(nullptr);
    return frame;
  }

  // Nothing left in the world that could hit the ship or be picked up.
  static void EmptyWorld() {
    world.asteroidCount = 0;
    for (Collectable& c : world.collectables) c.kind = kNoKind;
  }
};

TEST_F(PlayLoopTest, NewGameSetsUpEachGameType) {
  struct Case {
    GameType type;
    i16 powerUpKind, powerUpCount, seconds, asteroids;
  };
  const Case cases[] = {
      {kStandard, kNoKind, 0, 7, 8},
      {kTargetPractice, kPlasmaBall, 10, 120, 64},
      {kDistanceChallenge, kNoKind, 0, 7, 32},
  };
  for (Case c : cases) {
    game.gameType = c.type;
    run.quitRequested = kTrue;
    game.lives = -1;
    game.score = 99;
    game.pendingPoints = 9;
    game.level = 4;
    game.forceFields = 2;
    game.powerUpKind = kTeleport;
    game.powerUpCount = 3;
    game.secondsLeft = 7;
    NewGame();
    EXPECT_EQ(run.quitRequested, kFalse);
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.pendingPoints, 0);
    EXPECT_EQ(game.level, 1);
    EXPECT_EQ(game.forceFields, 0);
    EXPECT_EQ(game.powerUpKind, c.powerUpKind) << c.type;
    EXPECT_EQ(game.powerUpCount, c.powerUpCount) << c.type;
    EXPECT_EQ(game.secondsLeft, c.seconds) << c.type;
    EXPECT_EQ(world.asteroidCount, c.asteroids) << c.type;
  }
}

TEST_F(PlayLoopTest, PointsArriveOnePerFrame) {
  std::vector<int> scores;
  Play(
      kStandard,
      [&](int frame) {
        if (frame == 1) AddPoints(50);
        scores.push_back(game.score);
        if (frame == 52) {
          EXPECT_EQ(game.pendingPoints, 0);
        }
      },
      60);
  ASSERT_EQ(scores.size(), 60u);
  for (int frame = 1; frame <= 60; ++frame) {
    int expected = std::min(frame - 1, 50);
    ASSERT_EQ(scores[frame - 1], expected) << "frame " << frame;
  }
}

TEST_F(PlayLoopTest, AddPointsStaysAt32767AndDoesNothingInDistanceChallenge) {
  game.gameType = kStandard;
  game.pendingPoints = 32000;
  AddPoints(1000);
  EXPECT_EQ(game.pendingPoints, 32767);
  AddPoints(std::numeric_limits<int>::max());
  EXPECT_EQ(game.pendingPoints, 32767);
  game.gameType = kDistanceChallenge;
  game.pendingPoints = 0;
  AddPoints(50);
  EXPECT_EQ(game.pendingPoints, 0);
}

TEST_F(PlayLoopTest, ScoreStaysAt32767WhilePointsKeepArriving) {
  std::vector<int> scores, pending;
  Play(
      kStandard,
      [&](int frame) {
        if (frame == 1) {
          game.score = 32765;
          game.pendingPoints = 5;
        }
        scores.push_back(game.score);
        pending.push_back(game.pendingPoints);
      },
      8);
  EXPECT_EQ(scores, (std::vector<int>{32765, 32766, 32767, 32767, 32767, 32767, 32767, 32767}));
  EXPECT_EQ(pending, (std::vector<int>{5, 4, 3, 2, 1, 0, 0, 0}));
}

TEST_F(PlayLoopTest, CompletingTheLastLevelNumberStaysAt32767) {
  game.gameType = kStandard;
  game.level = 32767;
  game.pendingPoints = 0;
  CompleteLevel();
  EXPECT_EQ(game.level, 32767);
  EXPECT_EQ(game.pendingPoints, 32767);
  EXPECT_EQ(world.asteroidCount, 64);
  EXPECT_EQ(world.barrierRings, std::floor(world.barrierRings));
  EXPECT_GE(world.barrierRings, 0);
  EXPECT_LE(world.barrierRings, 4095);
}

// The score is the start point's distance / 16 at the start of the frame,
// rounded half to even, and stays at 32767 beyond about 524,000 units.
TEST_F(PlayLoopTest, DistanceChallengeScoreFollowsTheDistance) {
  struct Case {
    float x, y;
    i16 score;
  };
  const std::vector<Case> cases = {
      {160, 0, 10},    {24, 0, 2},         {40, 0, 2},         {0, -56, 4},
      {-300, 400, 31}, {524280, 0, 32767}, {600000, 0, 32767}, {-1e30f, 1e30f, 32767},
  };
  std::vector<int> got;
  Play(
      kDistanceChallenge,
      [&](int frame) {
        EmptyWorld();
        if (frame > 1) got.push_back(game.score);
        if (frame <= static_cast<int>(cases.size())) {
          world.shipX = cases[frame - 1].x;
          world.shipY = cases[frame - 1].y;
        }
      },
      static_cast<int>(cases.size()) + 1);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].score) << cases[i].x << ", " << cases[i].y;
  }
}

// The clock starts with the first whole-second change after the ship has
// moved, and the game ends when it goes from 0 to -1.
TEST_F(PlayLoopTest, TargetPracticeClockRunsOnlyAfterTheShipMoves) {
  struct Sample {
    int frame;
    double time;
    i16 seconds;
  };
  std::vector<Sample> samples;
  int moved = 0;
  int frames = Play(kTargetPractice, [&](int frame) {
    EmptyWorld();
    samples.push_back({frame, player.now(), game.secondsLeft});
    if (frame == 1) game.secondsLeft = 3;
    if (player.now() >= 3 && moved == 0) {
      moved = frame;
      world.shipX = 1;
      world.shipY = 1;
    }
  });
  ASSERT_GT(moved, 0);
  EXPECT_LT(frames, 5000) << "the game ended by the clock";
  EXPECT_EQ(game.lives, -1);
  EXPECT_EQ(game.secondsLeft, -1);
  // Nothing was counted while the ship sat at the start point.
  for (const Sample& s : samples) {
    if (s.frame <= moved) {
      ASSERT_EQ(s.seconds, s.frame == 1 ? 120 : 3) << s.frame;
    }
  }
  // Then one second per second: the clock shows 0 for a whole second.
  std::vector<double> changes;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].seconds != samples[i - 1].seconds && samples[i].frame > 2)
      changes.push_back(samples[i].time);
  }
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_LE(changes[0] - samples[moved - 1].time, 1.1);
  for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_NEAR(changes[i] - changes[i - 1], 1.0, 0.1);
}

// The ship has left the start point only when both coordinates differ from
// 0: on either axis through it the clock stands still.
TEST_F(PlayLoopTest, TargetPracticeClockStandsWhileTheShipIsOnAnAxisThroughTheStartPoint) {
  struct Case {
    float x, y;
    bool runs;
  };
  for (Case c : {Case{1, 0, false}, Case{0, 1, false}, Case{-300, 0, false}, Case{0, -0.5f, false},
                 Case{1, 1, true}}) {
    const double start = player.now();
    Play(
        kTargetPractice,
        [&](int) {
          EmptyWorld();
          world.shipX = c.x;
          world.shipY = c.y;
        },
        100);
    ASSERT_GT(player.now() - start, 3.0) << "the frames took some seconds";
    if (c.runs) {
      EXPECT_LT(game.secondsLeft, 118) << c.x << ", " << c.y;
    } else {
      EXPECT_EQ(game.secondsLeft, 120) << c.x << ", " << c.y;
    }
  }
}

TEST_F(PlayLoopTest, StandardEndsAfterTheFourthDestruction) {
  std::vector<int> lives, keys;
  std::vector<float> goals;
  int frames = Play(kStandard, [&](int) {
    lives.push_back(game.lives);
    keys.push_back(world.keysHeld);
    goals.push_back(world.goalX);
    // Carried things must survive a destroyed ship; keys must not.
    game.powerUpKind = kTeleport;
    game.powerUpCount = 2;
    world.keysHeld = 1;
    // Leave the start point and put an asteroid on the ship.
    world.shipX = 1;
    world.asteroids[0] = Asteroid{1, 0, 0, 0, 10, 0};
  });
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(lives, (std::vector<int>{3, 2, 1, 0, -1}));
  EXPECT_EQ(player.keysPressed, 4);
  EXPECT_NE(goals[1], goals[2]) << "each destruction generates the level afresh";
  EXPECT_EQ(keys, (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(game.powerUpKind, kTeleport);
  EXPECT_EQ(game.powerUpCount, 2);
  EXPECT_EQ(game.level, 1);
}

TEST_F(PlayLoopTest, OtherGameTypesEndAtTheFirstDestruction) {
  for (GameType type : {kTargetPractice, kDistanceChallenge}) {
    int frames = Play(type, [&](int frame) {
      if (frame == 3) {
        world.shipX = 1;
        world.asteroids[0] = Asteroid{1, 0, 0, 0, 10, 0};
      }
    });
    EXPECT_EQ(frames, 4) << type;
    EXPECT_EQ(game.lives, -1) << type;
    EXPECT_EQ(run.shipDestroyed, kFalse);
  }
}

TEST_F(PlayLoopTest, ForceFieldWidensTheShipUntilItIsUsed) {
  std::vector<int> radius;
  Play(
      kStandard,
      [&](int frame) {
        radius.push_back(game.shipRadius);
        if (frame == 1) game.forceFields = 2;
        if (frame == 3) {
          // An asteroid touching the wider ship bursts and takes one field.
          world.shipX = 1;
          world.asteroids[0] = Asteroid{1 + 40, 0, 0, 0, 10, 0};
        }
        if (frame == 4) {
          EXPECT_EQ(world.asteroids[0].burstFrame, 1);
          EXPECT_EQ(game.forceFields, 1);
          EXPECT_EQ(game.lives, 3);
        }
      },
      6);
  EXPECT_EQ(radius, (std::vector<int>{22, 38, 38, 38, 34, 34}));
}

TEST_F(PlayLoopTest, QuitEndsTheGameAfterTheCurrentFrame) {
  int frames = Play(kStandard, [&](int frame) {
    if (frame == 7) run.quitRequested = kTrue;
  });
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(game.lives, 3);
}

TEST_F(PlayLoopTest, AKeyWaitingAtTheStartIsSwallowed) {
  PushKeystroke("a");
  Play(
      kStandard, [](int) {}, 3);
  EXPECT_EQ(world.shipTurnRate, 0);
}

TEST_F(PlayLoopTest, FrameCounterStaysAtItsLargestValue) {
  std::vector<i32> counters;
  Play(
      kStandard,
      [&](int frame) {
        counters.push_back(world.frameCounter);
        if (frame == 1) world.frameCounter = std::numeric_limits<i32>::max() - 1;
      },
      4);
  i32 top = std::numeric_limits<i32>::max();
  EXPECT_EQ(counters, (std::vector<i32>{1, top, top, top}));
}

// Keys held across screens, on a headless machine whose keyboard holds keys
// down and repeats the last one pressed about 30 times a second: a wait for
// release ends once the queue is empty and sets aside the keys held then, so
// a key held into a crash or into the goal skips no screen and types nothing
// into the name, and a key held while another is tapped delays no screen; a
// key pressed afresh counts as always, and so do its repeats, in play and in
// the name.
class HeldKeyTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    StartUp();
    settings.unlockedShips = 11;  // no unlock announcements
    host.SetLimits(400000, 900);
    host.OnPresent([this](const HeadlessHost::Frame& f) {
      std::string text = TextScreenUtf8();
      for (const char* s : {"You died!", "GAME OVER", "You got a high score!", "<Resume>",
                            "Do you really want to quit?"}) {
        if (text.find(s) != std::string::npos && !shown.count(s)) shown[s] = f.time;
      }
    });
  }
  void TearDown() override {
    SetFrameObserver(nullptr);
    HeadlessTest::TearDown();
  }

  // A game of `type`; once `trigger` is set the ship hits an asteroid 200
  // points from the start (a score that enters the table at row 0), or in
  // Standard reaches the goal.
  void Play(GameType type) {
    SetFrameObserver([this] {
      ++frames;
      if (!trigger) return;
      trigger = false;
      world.asteroidCount = 0;
      world.shipX = 3200;
      world.shipY = 0;
      if (game.gameType == kStandard) {
        world.goalX = 3200;
        world.goalY = 0;
      } else {
        world.asteroidCount = 1;
        world.asteroids[0] = Asteroid{3200, 0, 0, 0, 10, 0};
      }
    });
    try {
      PlayGame(type);
    } catch (const ExitRequest&) {
      ADD_FAILURE() << "stopped at the bound: a screen waited for input the script had already spent";
    }
    SetFrameObserver(nullptr);
  }
  HeadlessHost& When(const char* text) {
    return host.WaitFor([text] { return TextScreenUtf8().find(text) != std::string::npos; });
  }
  // The next step comes `seconds` after the screen holding `text` was first
  // shown.
  HeadlessHost& SecondsAfter(const char* text, double seconds) {
    return host.WaitFor(
        [this, text, seconds] { return shown.count(text) && host.now() >= shown[text] + seconds; });
  }
  HeadlessHost& Mark(double& when) {
    return host.Then([this, &when] { when = host.now(); });
  }
  std::string Name() const { return run.highScores[kDistanceChallenge][0].name; }

  bool trigger = false;
  long frames = 0;
  std::map<std::string, double> shown;
};

TEST_F(HeldKeyTest, ThrustHeldIntoACrashSkipsNoScreenAndTypesNoName) {
  double released = -1;
  host.WaitFor([this] { return frames >= 3; }).Hold("w");
  host.WaitFor([this] { return host.repeatCount() >= 10; }).Then([this] { trigger = true; });
  SecondsAfter("You died!", 2).Release("w");
  Mark(released);
  host.AfterSeconds(0.5).Key("\r");
  SecondsAfter("GAME OVER", 0.5).Key("\r");
  When("You got a high score!").Type("ab").Key("\r");
  Play(kDistanceChallenge);

  // Repeats that came while the explosion sounded, more than the keyboard
  // holds, are lost.
  EXPECT_GE(host.repeatCount(), 10 + 20) << "the key repeated through the wait";
  ASSERT_GT(released, 0);
  ASSERT_TRUE(shown.count("GAME OVER"));
  EXPECT_GT(shown["GAME OVER"], released + 0.5) << "the destroyed ship waited for the key to be let go";
  EXPECT_EQ(Name(), "ab            ");
  EXPECT_EQ(run.highScores[kDistanceChallenge][0].points, 200);
  EXPECT_EQ(host.pendingSteps(), 0u);
}

TEST_F(HeldKeyTest, EnterHeldOnTheGameOverScreenLeavesTheNameToBeTyped) {
  double released = -1;
  host.WaitFor([this] { return frames >= 3; }).Then([this] { trigger = true; });
  // After the explosion has sounded: a key during it is swallowed.
  SecondsAfter("You died!", 2).Key(" ");
  SecondsAfter("GAME OVER", 0.5).Hold("\r");
  host.AfterSeconds(1.5).Release("\r");
  Mark(released);
  host.AfterSeconds(0.3).Type("cd").Key("\r");
  Play(kDistanceChallenge);

  EXPECT_GE(host.repeatCount(), 25);
  ASSERT_TRUE(shown.count("You got a high score!"));
  // The naming opens at once, Enter still held; its repeats neither type
  // nor confirm the name.
  EXPECT_LT(shown["You got a high score!"], released);
  EXPECT_LT(shown["You got a high score!"] - shown["GAME OVER"], 0.5 + 0.5);
  EXPECT_EQ(Name(), "cd            ");
  EXPECT_EQ(host.pendingSteps(), 0u);
}

TEST_F(HeldKeyTest, AKeyPressedWhileNamingRepeatsAsTypingAlwaysDid) {
  host.WaitFor([this] { return frames >= 3; }).Then([this] { trigger = true; });
  // After the explosion has sounded: a key during it is swallowed.
  SecondsAfter("You died!", 2).Key(" ");
  SecondsAfter("GAME OVER", 0.5).Key(" ");
  SecondsAfter("You got a high score!", 0.5).Hold("x");
  host.AfterSeconds(0.705).Release("x").Key("\r");
  Play(kDistanceChallenge);

  // The press, then after the delay of 0.5 s a repeat every 1/30 s: seven
  // of them before the key is let go.
  EXPECT_EQ(host.repeatCount(), 7);
  EXPECT_EQ(Name(), "xxxxxxxx      ");
}

TEST_F(HeldKeyTest, AKeyHeldIntoTheGoalLetsTheLevelCompleteShow) {
  double released = -1, resumed = -1;
  host.WaitFor([this] { return frames >= 3; }).Hold("w");
  host.WaitFor([this] { return host.repeatCount() >= 10; }).Then([this] { trigger = true; });
  host.WaitFor([] { return run.levelCompleted != 0; }).AfterSeconds(1.5).Release("w");
  Mark(released);
  host.AfterSeconds(0.5).Key(" ");
  host.WaitFor([] { return game.level == 2; }).Then([this, &resumed] {
    resumed = host.now();
    run.quitRequested = kTrue;
  });
  Play(kStandard);

  ASSERT_GT(released, 0);
  EXPECT_GT(resumed, released + 0.5) << "the level-complete frame waited for the key to be let go";
  EXPECT_EQ(host.pendingSteps(), 0u);
}

TEST_F(HeldKeyTest, AKeyHeldWhileAnotherIsTappedDelaysNoScreen) {
  // Thrust held in play (silent once another key is pressed, but down):
  // "p" pauses at once, and "q" asks at once, taking the "y" typed just
  // after it.
  double paused = -1, asked = -1;
  host.WaitFor([this] { return frames >= 3; }).Hold("w");
  host.WaitFor([this] { return host.repeatCount() >= 10; }).Key("p");
  Mark(paused);
  host.AfterSeconds(0.5).Key("p");
  host.AfterSeconds(0.5).Key("q");
  Mark(asked);
  host.AfterSeconds(0.15).Key("y");
  host.AfterSeconds(0.5).Release("w");
  Play(kStandard);

  ASSERT_GT(paused, 0);
  ASSERT_TRUE(shown.count("<Resume>"));
  // At the pace of a frame or two, not after the held key's silence.
  EXPECT_LT(shown["<Resume>"] - paused, 0.3) << "the pause menu showed at once";
  ASSERT_GT(asked, 0);
  ASSERT_TRUE(shown.count("Do you really want to quit?"));
  EXPECT_LT(shown["Do you really want to quit?"] - asked, 0.3) << "the quit question showed at once";
  EXPECT_NE(run.quitRequested, kFalse) << "the y typed after q answered the question";
}

TEST_F(HeldKeyTest, HoldingAKeyInPlaySteersAsBefore) {
  // One tap turns the ship for a few frames; holding the key turns it on
  // every repeat, with no wait for release between.
  double tapTurn = 0, heldTurn = 0;
  host.WaitFor([this] { return frames >= 3; }).Key("d");
  host.AfterSeconds(0.5).Then([&] {
    tapTurn = world.shipTurnRate;
    world.shipTurnRate = 0;
  });
  host.Hold("d");
  host.AfterSeconds(2).Release("d");
  host.Then([&] {
    heldTurn = world.shipTurnRate;
    run.quitRequested = kTrue;
  });
  Play(kStandard);

  ASSERT_NE(tapTurn, 0);
  EXPECT_GE(host.repeatCount(), 40);
  // A tap acts for three frames; the held key in every frame for two
  // seconds (dropped repeats would leave little more than a tap).
  EXPECT_GT(heldTurn / tapTurn, 10) << "the repeats steered the ship";
}

}  // namespace
}  // namespace zorax
