// Keys held across screens on the desktop host: SDL key events pushed
// in-process as a keyboard sends them while a key is held (a press, then
// repeats about 30 times a second with the repeat flag set, then the key let
// go), through the destroyed-ship wait, the game-over screen and the naming
// of a new high score.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/state.h"
#include "frontend/score_screens.h"
#include "game/play_loop.h"
#include "game/startup.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/platform.h"
#include "sdl_keys.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

// The desktop host with a player at its keyboard: at every look at the
// window the player acts on what the screen shows, through SDL's own event
// queue.
class PlayedSdlHost : public SdlHost {
 public:
  void PumpEvents() override {
    SdlHost::PumpEvents();
    if (onPump) onPump();
  }
  std::function<void()> onPump;
};

// A key as the keyboard sends it: its key event, and the text it types.
struct Key {
  SDL_Scancode scancode;
  SDL_Keycode key;
  const char* text;  // nullptr: types no text (Enter)
};
const Key kW{SDL_SCANCODE_W, SDLK_w, "w"};
const Key kX{SDL_SCANCODE_X, SDLK_x, "x"};
const Key kEnterKey{SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr};
const Key kSpaceKey{SDL_SCANCODE_SPACE, SDLK_SPACE, " "};

void Down(const Key& k, bool repeat) {
  PushKeyDown(k.scancode, k.key, KMOD_NONE, repeat);
  if (k.text != nullptr) PushText(k.text);
}

class HeldKeysOnTheDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (fs::temp_directory_path() / ("zorax-held-" + std::to_string(::getpid()))).string();
    fs::create_directories(folder_);
    ::setenv("ZORAX_DIR", folder_.c_str(), 1);
    host = std::make_unique<PlayedSdlHost>();
    ResetAllState();
    PlatformInit(*host);
    StartUp();
    settings.unlockedShips = 11;  // no unlock announcements
    host->onPump = [this] { OnPump(); };
    start_ = host->SteadySeconds();
  }
  void TearDown() override {
    host.reset();
    ::unsetenv("ZORAX_DIR");
    fs::remove_all(folder_);
  }

  // The player's next action: done at the first look at the window where
  // `when` holds.
  void Then(std::function<bool()> when, std::function<void()> act) {
    steps_.push_back({std::move(when), std::move(act)});
  }
  // The screen holding `text` has been on show for `seconds`.
  std::function<bool()> Shown(const std::string& text, double seconds) {
    return [this, text, seconds] { return seen_.count(text) && Now() >= seen_[text] + seconds; };
  }
  std::function<bool()> After(const double& moment, double seconds) {
    return [this, &moment, seconds] { return moment >= 0 && Now() >= moment + seconds; };
  }
  void Hold(const Key& k) {
    Down(k, false);
    held_ = &k;
    repeating_ = true;
    nextRepeat_ = Now() + 1.0 / 30;
  }
  void Release() {
    PushKeyUp(held_->scancode, held_->key);
    held_ = nullptr;
  }
  // A keyboard repeats only the last key pressed: a key held before falls
  // silent, though it stays down until Release.
  void Tap(const Key& k) {
    Down(k, false);
    PushKeyUp(k.scancode, k.key);
    repeating_ = false;
  }
  double Now() { return host->SteadySeconds() - start_; }
  // When the screen holding `text` was first seen, -1 if never.
  double FirstSeen(const std::string& text) { return seen_.count(text) ? seen_[text] : -1; }

  // A game of Distance Challenge ends 200 points from the start: the ship
  // is destroyed, then the game-over screen, then the name for row 0.
  void CrashAndEndTheGame(double playSeconds = 0) {
    game.gameType = kDistanceChallenge;
    NewGame();
    world.asteroidCount = 0;
    world.shipX = 3200;
    game.score = 200;
    try {
      // Play reads a keystroke a frame until the crash.
      while (Now() < playSeconds) {
        PollKey();
        host->Sleep(0.02);
      }
      DestroyShip();
      destroyedShipLeft = Now();
      GameOverScreen();
    } catch (const ExitRequest&) {
      ADD_FAILURE() << "stopped after 30 s: a screen waited for input the player had already spent";
    }
  }
  std::string Name() const { return run.highScores[kDistanceChallenge][0].name; }

  // A game of Standard with no asteroids, played until it is quit.
  void PlayUntilQuit() {
    SetFrameObserver([] { world.asteroidCount = 0; });
    try {
      PlayGame(kStandard);
    } catch (const ExitRequest&) {
      ADD_FAILURE() << "stopped after 30 s: a screen waited for input the player had already spent";
    }
    SetFrameObserver(nullptr);
  }

  std::unique_ptr<PlayedSdlHost> host;
  int repeats = 0;
  double released = -1;
  double destroyedShipLeft = -1;
  bool stepsLeft() const { return !steps_.empty(); }

 private:
  void OnPump() {
    if (Now() > 30) throw ExitRequest{124};
    std::string screen = TextScreenUtf8();
    for (const char* text :
         {"You died!", "GAME OVER", "You got a high score!", "<Resume>", "Do you really want to quit?"}) {
      if (!seen_.count(text) && screen.find(text) != std::string::npos) seen_[text] = Now();
    }
    // The keyboard's own repeat of the key held.
    while (held_ != nullptr && repeating_ && Now() >= nextRepeat_) {
      Down(*held_, true);
      ++repeats;
      nextRepeat_ += 1.0 / 30;
    }
    while (!steps_.empty() && steps_.front().when()) {
      std::function<void()> act = std::move(steps_.front().act);
      steps_.pop_front();
      act();
    }
  }

  struct Step {
    std::function<bool()> when;
    std::function<void()> act;
  };
  std::string folder_;
  double start_ = 0;
  std::deque<Step> steps_;
  std::map<std::string, double> seen_;
  const Key* held_ = nullptr;
  bool repeating_ = false;
  double nextRepeat_ = 0;
};

TEST_F(HeldKeysOnTheDesktopTest, ThrustHeldIntoACrashSkipsNoScreenAndTypesNoName) {
  // Thrust held since play, repeating into the crash; let go once the
  // destroyed ship has been on show a while.
  Then([] { return true; }, [this] { Hold(kW); });
  Then([this] { return Shown("You died!", 1.0)() && repeats >= 30; },
       [this] {
         Release();
         released = Now();
       });
  Then(After(released, 0.3), [this] { Tap(kEnterKey); });
  Then(Shown("GAME OVER", 0.3), [this] { Tap(kEnterKey); });
  Then(Shown("You got a high score!", 0.2), [this] { Tap(Key{SDL_SCANCODE_A, SDLK_a, "a"}); });
  Then(Shown("You got a high score!", 0.4), [this] { Tap(Key{SDL_SCANCODE_B, SDLK_b, "b"}); });
  Then(Shown("You got a high score!", 0.6), [this] { Tap(kEnterKey); });
  CrashAndEndTheGame(1.0);

  EXPECT_GE(repeats, 30);
  ASSERT_GT(released, 0);
  EXPECT_GT(destroyedShipLeft, released) << "the destroyed ship waited for the key to be let go";
  EXPECT_GT(FirstSeen("GAME OVER"), released);
  EXPECT_EQ(Name(), "ab            ");
  EXPECT_FALSE(stepsLeft());
}

TEST_F(HeldKeysOnTheDesktopTest, EnterHeldOnTheGameOverScreenLeavesTheNameToBeTyped) {
  Then(Shown("You died!", 0.3), [this] { Tap(kSpaceKey); });
  Then(Shown("GAME OVER", 0.3), [this] { Hold(kEnterKey); });
  Then([this] { return repeats >= 20; },
       [this] {
         Release();
         released = Now();
       });
  Then(After(released, 0.2), [this] { Tap(Key{SDL_SCANCODE_C, SDLK_c, "c"}); });
  Then(After(released, 0.4), [this] { Tap(Key{SDL_SCANCODE_D, SDLK_d, "d"}); });
  Then(After(released, 0.6), [this] { Tap(kEnterKey); });
  CrashAndEndTheGame();

  ASSERT_GT(released, 0);
  // The naming opens at once, Enter still held; its repeats neither type
  // nor confirm the name.
  EXPECT_LT(FirstSeen("You got a high score!"), released);
  EXPECT_EQ(Name(), "cd            ");
  EXPECT_FALSE(stepsLeft());
}

TEST_F(HeldKeysOnTheDesktopTest, AKeyPressedWhileNamingRepeatsAsTypingAlwaysDid) {
  Then(Shown("You died!", 0.3), [this] { Tap(kSpaceKey); });
  Then(Shown("GAME OVER", 0.3), [this] { Tap(kSpaceKey); });
  Then(Shown("You got a high score!", 0.3), [this] { Hold(kX); });
  Then([this] { return repeats >= 8; },
       [this] {
         Release();
         released = Now();
       });
  Then(After(released, 0.2), [this] { Tap(kEnterKey); });
  CrashAndEndTheGame();

  // The press and every repeat, up to the 14 characters of a name.
  EXPECT_EQ(Name(),
            std::string(std::min(1 + repeats, 14), 'x') + std::string(14 - std::min(1 + repeats, 14), ' '));
  EXPECT_FALSE(stepsLeft());
}

// Thrust held in play, then "p" and "q" tapped: the keyboard falls silent
// on w, which stays down. The pause menu and the quit question show at once
// (no wait for the silent key), and the "y" typed just after "q" answers.
TEST_F(HeldKeysOnTheDesktopTest, AKeyHeldWhileAnotherIsTappedDelaysNoScreen) {
  const Key kP{SDL_SCANCODE_P, SDLK_p, "p"};
  const Key kQ{SDL_SCANCODE_Q, SDLK_q, "q"};
  const Key kY{SDL_SCANCODE_Y, SDLK_y, "y"};
  double paused = -1, resumed = -1, asked = -1;
  Then([] { return true; }, [this] { Hold(kW); });
  Then([this] { return repeats >= 10; },
       [&] {
         Tap(kP);
         paused = Now();
       });
  Then(After(paused, 0.5), [&] {
    Tap(kP);
    resumed = Now();
  });
  Then(After(resumed, 0.5), [&] {
    Tap(kQ);
    asked = Now();
  });
  Then(After(asked, 0.15), [&] { Tap(kY); });
  Then(After(asked, 0.6), [this] { Release(); });
  PlayUntilQuit();

  ASSERT_GT(paused, 0);
  ASSERT_GT(FirstSeen("<Resume>"), 0);
  EXPECT_LT(FirstSeen("<Resume>") - paused, 0.3) << "the pause menu showed at once";
  ASSERT_GT(asked, 0);
  ASSERT_GT(FirstSeen("Do you really want to quit?"), 0);
  EXPECT_LT(FirstSeen("Do you really want to quit?") - asked, 0.3) << "the quit question showed at once";
  EXPECT_NE(run.quitRequested, kFalse) << "the y typed after q answered the question";
}

}  // namespace
}  // namespace zorax
