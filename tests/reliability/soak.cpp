// The random player of the long runs, its bookkeeping, and the program runs it
// plays through.
#include "reliability/soak.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "game/play_loop.h"
#include "game/startup.h"
#include "machine/platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORAX_HAVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORAX_HAVE_ASAN 1
#endif
#ifdef ZORAX_HAVE_ASAN
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace zorax::soak {

namespace {

constexpr double kPi = 3.14159265358979;
// The main menu's rows: the three game types first, then the other screens.
constexpr int kMenuRows = 8;
constexpr int kExitRow = 7;
// Frames of play in the first minute, after which memory must stay flat.
constexpr long kFramesInAMinute = 25 * 60;
// The longest game the player plays before quitting it: 20 minutes.
constexpr long kLongestGameFrames = 25 * 60 * 20;

constexpr int kPlayedEnough = 3;

bool Done(const Report& report, const Options& options) {
  for (double s : report.gameSeconds) {
    if (s < options.gameSecondsPerType) return false;
  }
  return true;
}

double WrapDegrees(double a) {
  a = std::fmod(a, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

// The heading that points from the ship towards (x, y): the engine pushes
// along (sin h, cos h).
double HeadingTowards(double x, double y) {
  return std::atan2(x - world.shipX, y - world.shipY) * 180.0 / kPi;
}

class SoakPlayer : public HeadlessHost {
 public:
  SoakPlayer(Report& report, const Options& options, std::mt19937& random)
      : report_(report), options_(options), random_(random) {}

  void Present(const std::uint8_t* pixels, int width, int height) override {
    HeadlessHost::Present(pixels, width, height);
    // Play frames are told by the frame hook; any other picture may be the
    // main menu.
    inMainMenu_ = !inPlay_ && TextScreenUtf8().find("Quit to DOS") != std::string::npos;
    inPlay_ = false;
  }

  void PumpEvents() override {
    HeadlessHost::PumpEvents();
    // The host keeps every tone for tests that look at them; here they
    // would only pile up.
    if (tones().size() > 1000) ClearTones();
    // Enough play: the player closes the window.
    if (Done(report_, options_)) throw ExitRequest{kPlayedEnough};
    if (now() < nextActionAt_) return;
    if (inMainMenu_) {
      MainMenuStep();
    } else if (now() - lastPlayFrameAt_ > 0.2) {
      OtherScreenStep();
    }
    JoystickStep();
  }

  // Called after every frame of play.
  void PlayFrame() {
    inPlay_ = true;
    // A game chosen on the menu, or one that started from a stray key there.
    if (gameStarting_ ||
        (game.score < lastScore_ && game.score == 0 && game.level == 1 && world.frameCounter <= 2)) {
      NewGame();
    }
    int type = game.gameType;
    if (lastPlayFrameAt_ >= 0 && now() - lastPlayFrameAt_ < 1.0)
      report_.gameSeconds[type] += now() - lastPlayFrameAt_;
    lastPlayFrameAt_ = now();
    ++report_.frames;
    CheckCounters();
    MaybePushCounters();
    Memory();
    if (wantQuit_ && now() >= nextActionAt_) {
      nextActionAt_ = now() + 2;
      Press("q");
    } else if (now() >= nextActionAt_) {
      PlayStep();
    }
    // A game type that has had its share, or a game that has gone on for
    // long, is left for the others.
    wantQuit_ = (report_.gameSeconds[type] >= options_.gameSecondsPerType && !Done(report_, options_)) ||
                report_.frames - firstFrameThisGame_ > kLongestGameFrames;
  }

  void NewGame() {
    gameStarting_ = false;
    wantQuit_ = false;
    firstFrameThisGame_ = report_.frames;
    pushedThisGame_ = false;
    lastScore_ = 0;
    ++report_.games[game.gameType];
  }

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void Press(const std::string& key) { PushKeystroke(key); }

  // The row of the game type with the least play so far, mostly; now and
  // then one of the other screens, and rarely the way out.
  int ChooseRow() {
    double u = Uniform();
    if (u < 0.01) return kExitRow;
    if (u < 0.12) return 3 + Pick(4);  // help, settings, scores, licence
    int least = 0;
    for (int t = 1; t < 3; ++t) {
      if (report_.gameSeconds[t] < report_.gameSeconds[least]) least = t;
    }
    return least;
  }

  void MainMenuStep() {
    // A key every few pictures, so the menu takes every one.
    nextActionAt_ = now() + 0.15;
    if (menuTarget_ < 0) menuTarget_ = ChooseRow();
    // The chosen row is the one marked "> ".
    static const char* const rows[kMenuRows] = {"Start Game",   "Target Practice", "Distance Chal",
                                                "Instructions", "Settings",        "High Scores",
                                                "License",      "Quit to DOS"};
    std::string text = TextScreenUtf8();
    for (int i = 0; i < kMenuRows; ++i) {
      if (text.find(std::string("> ") + rows[i]) != std::string::npos) menuSelection_ = i;
    }
    if (menuSelection_ == menuTarget_) {
      Press(Pick(2) ? keys::kEnter : " ");
      ++report_.menuChoices;
      gameStarting_ = menuTarget_ < 3;
      menuTarget_ = -1;
      inMainMenu_ = false;
      return;
    }
    bool down = (menuTarget_ - menuSelection_ + kMenuRows) % kMenuRows <= kMenuRows / 2;
    Press(down ? (Pick(2) ? "s" : keys::kDown) : (Pick(2) ? "w" : keys::kUp));
  }

  // The pause menu, dialogs, help pages, settings, names, held frames: any
  // key of the game's vocabulary, the leaving ones most often.
  void OtherScreenStep() {
    static const std::vector<std::string> keysToPress = {
        keys::kEnter, keys::kEsc,  keys::kEsc,   " ",        "y", "n",
        "q",          "w",         "s",          "a",        "d", keys::kUp,
        keys::kDown,  keys::kLeft, keys::kRight, keys::kDel, "x", keys::kBackspace,
        "p",          keys::kEnter};
    nextActionAt_ = now() + 0.05 + Uniform() * 0.4;
    if (wantQuit_ && now() - lastPlayFrameAt_ < 3) {
      Press("y");  // the quit question
      return;
    }
    Press(keysToPress[Pick(static_cast<int>(keysToPress.size()))]);
    ++report_.otherScreenKeys;
  }

  // Now and then a joystick is plugged in for a while, pushed about, then
  // pulled out again.
  void JoystickStep() {
    if (now() < nextJoystickAt_) return;
    if (!joystickIn_) {
      nextJoystickAt_ = now() + 5 + Uniform() * 60;
      if (Uniform() < 0.3) {
        joystickIn_ = true;
        joystickUntil_ = now() + 2 + Uniform() * 10;
        ++report_.joystickSpells;
      }
    }
    if (joystickIn_) {
      if (now() >= joystickUntil_) {
        joystickIn_ = false;
        SetJoystickState(false, 0, 0, false, false);
        return;
      }
      // Mostly near the centre; a button now and then.
      int x = 128 + static_cast<int>(std::normal_distribution<double>(0, 50)(random_));
      int y = 128 + static_cast<int>(std::normal_distribution<double>(0, 50)(random_));
      SetJoystickState(true, std::clamp(x, 0, 255), std::clamp(y, 0, 255), Uniform() < 0.02, Uniform() < 0.1);
      nextJoystickAt_ = now() + 0.1 + Uniform() * 0.5;
    }
  }

  // One frame of play: away from the nearest asteroid that comes close,
  // else towards what the game type asks for, with random presses mixed in.
  void PlayStep() {
    double u = Uniform();
    if (u < 0.002) return Press("p");
    if (u < 0.003) return Press(keys::kF1);
    if (u < 0.0035) return Press(keys::kCtrlS);
    if (u < 0.0045) return Press(keys::kCtrlF);
    if (u < 0.0055) return Press("q");
    if (u < 0.08) {
      static const std::vector<std::string> play = {"w", "s",       "a",         "d",
                                                    " ", keys::kUp, keys::kLeft, keys::kRight};
      return Press(play[Pick(static_cast<int>(play.size()))]);
    }

    // The nearest live asteroid, measured from its edge.
    int nearest = -1;
    double nearestGap = 1e30;
    for (int i = 0; i < world.asteroidCount && i < static_cast<int>(world.asteroids.size()); ++i) {
      const Asteroid& a = world.asteroids[i];
      if (a.burstFrame != 0) continue;
      double gap = std::hypot(a.x - world.shipX, a.y - world.shipY) - a.radius - game.shipRadius;
      if (gap < nearestGap) {
        nearestGap = gap;
        nearest = i;
      }
    }
    double target = world.shipHeading;
    bool thrust = false;
    if (nearest >= 0 && nearestGap < 120) {
      const Asteroid& a = world.asteroids[nearest];
      if (game.powerUpKind == kTeleport && nearestGap < 20) return Press(" ");
      target = HeadingTowards(a.x, a.y) + 180;  // away from it
      thrust = true;
    } else if (game.gameType == kStandard) {
      target = HeadingTowards(world.goalX, world.goalY);
      thrust = std::hypot(world.shipVX, world.shipVY) < 3;
    } else if (game.gameType == kTargetPractice && nearest >= 0) {
      const Asteroid& a = world.asteroids[nearest];
      target = HeadingTowards(a.x, a.y);
      if (std::abs(WrapDegrees(target - world.shipHeading)) < 8) return Press(" ");
      thrust = std::hypot(world.shipVX, world.shipVY) < 1;
    } else {
      // Distance: away from the start point.
      target = HeadingTowards(0, 0) + 180;
      thrust = std::hypot(world.shipVX, world.shipVY) < 4;
    }
    double error = WrapDegrees(target - world.shipHeading);
    double wantedTurn = std::clamp(error * 0.05, -3.0, 3.0);
    if (world.shipTurnRate < wantedTurn - 0.3) return Press("a");
    if (world.shipTurnRate > wantedTurn + 0.3) return Press("d");
    if (thrust && std::abs(error) < 40) return Press("w");
  }

  // Once in some games the counters are pushed near their ends: the score
  // and the points still to come, lives, force fields, charges, the clock,
  // the level. From then on they must stay at 32767, never wrap.
  void MaybePushCounters() {
    if (pushedThisGame_ || report_.frames - firstFrameThisGame_ != 100 ||
        Uniform() >= options_.counterPushChance)
      return;
    pushedThisGame_ = true;
    ++report_.counterPushes;
    if (game.gameType != kDistanceChallenge) {
      game.score = 32700;
      game.pendingPoints = 32000;
    }
    game.lives = 32760;
    game.forceFields = 32760;
    if (game.powerUpKind != kNoKind) game.powerUpCount = 32760;
    if (game.gameType == kTargetPractice) game.secondsLeft = 32760;
    if (game.gameType == kStandard) world.keysHeld = 32760;
  }

  void Fault(const std::string& what) {
    if (report_.counterFaults++ == 0) report_.firstCounterFault = what;
  }

  void CheckCounters() {
    if (game.score < 0) Fault("negative score " + std::to_string(game.score));
    if (game.pendingPoints < 0) Fault("negative pending points");
    if (game.gameType != kDistanceChallenge && game.score < lastScore_) {
      Fault("score fell from " + std::to_string(lastScore_) + " to " + std::to_string(game.score));
    }
    if (game.lives < -1) Fault("lives below -1");
    if (game.level < 1) Fault("level below 1");
    if (game.forceFields < 0 || game.powerUpCount < 0 || world.keysHeld < 0) Fault("a negative count");
    if (game.score == 32767 && game.pendingPoints > 0) ++report_.saturatedFrames;
    lastScore_ = game.score;
  }

  void Memory() {
    if (report_.frames % 250 != 0 || report_.frames < kFramesInAMinute) return;
    report_.heapSamples.push_back(LiveHeapBytes());
    report_.rssSamples.push_back(ResidentBytes());
  }

  Report& report_;
  const Options& options_;
  std::mt19937& random_;

  bool inPlay_ = false;
  bool inMainMenu_ = false;
  int menuSelection_ = 0;
  int menuTarget_ = -1;
  double nextActionAt_ = 0;
  double lastPlayFrameAt_ = -1;
  bool gameStarting_ = false;
  bool wantQuit_ = false;
  long firstFrameThisGame_ = 0;
  bool pushedThisGame_ = false;
  i16 lastScore_ = 0;
  bool joystickIn_ = false;
  double joystickUntil_ = 0, nextJoystickAt_ = 0;
};

}  // namespace

long LiveHeapBytes() {
#ifdef ZORAX_HAVE_ASAN
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

Report Run(const Options& options) {
  Report report;
  std::mt19937 random(options.seed);
  auto start = std::chrono::steady_clock::now();
  while (!Done(report, options)) {
    SoakPlayer player(report, options, random);
    SetFrameObserver([&] { player.PlayFrame(); });
    // A run that stays in one place for long is stopped; the next one starts.
    player.SetLimits(0, options.gameSecondsPerType * 3 + 600);
    ++report.programRuns;
    int status = RunProgram(player);
    SetFrameObserver(nullptr);
    if (status == 0) ++report.exitScreens;
    if (status == 1) ++report.fatalErrors;
  }
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

namespace {
std::pair<long, long> Halves(const std::vector<long>& samples) {
  std::size_t half = samples.size() / 2;
  long first = 0, second = 0;
  for (std::size_t i = 0; i < samples.size(); ++i)
    (i < half ? first : second) = std::max(i < half ? first : second, samples[i]);
  return {first, second};
}
}  // namespace

std::pair<long, long> Report::HeapGrowth() const { return Halves(heapSamples); }
std::pair<long, long> Report::RssGrowth() const { return Halves(rssSamples); }

std::string Report::Text() const {
  std::ostringstream out;
  const char* names[] = {"Standard", "Target Practice", "Distance Challenge"};
  out.setf(std::ios::fixed);
  out.precision(2);
  out << "game time: " << TotalGameSeconds() / 3600 << " h (";
  for (int t = 0; t < 3; ++t) {
    out << (t ? ", " : "") << names[t] << " " << gameSeconds[t] / 3600 << " h in " << games[t] << " games";
  }
  out << "), " << frames << " frames, " << wallSeconds << " s on the clock\n";
  out << "program runs: " << programRuns << " (" << exitScreens << " to the exit screen, " << fatalErrors
      << " fatal errors); main-menu choices " << menuChoices << ", keys on other screens " << otherScreenKeys
      << ", joystick spells " << joystickSpells << "\n";
  out << "counters pushed near 32767 in " << counterPushes << " games; score held at 32767 in "
      << saturatedFrames << " frames; counter faults " << counterFaults
      << (firstCounterFault.empty() ? "" : " (first: " + firstCounterFault + ")") << "\n";
  out << "memory after the first minute (first half / second half of the run, at most): live heap "
      << HeapGrowth().first / 1024 << " / " << HeapGrowth().second / 1024 << " KiB, resident "
      << RssGrowth().first / 1024 << " / " << RssGrowth().second / 1024 << " KiB\n";
  return out.str();
}

}  // namespace zorax::soak
