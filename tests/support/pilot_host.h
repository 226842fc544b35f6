// A headless machine with a purposeful player at it: it picks games from the
// main menu, flies towards what scores (a collectable, the goal, an asteroid
// to shoot), then into asteroids until the game is over, types a name for a
// high score, and quits the program when its list of games is done. It acts
// only through keystrokes pushed while the game pumps events, as a real host
// does, so a recording of its runs holds everything it did.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/state.h"
#include "hosts/headless/headless_host.h"
#include "machine/platform.h"

namespace zorax {

class PilotHost : public HeadlessHost {
 public:
  // The games to play, in order; then the program is left by its menu.
  explicit PilotHost(std::vector<GameType> games, std::string name = "PILOT")
      : games_(std::move(games)), name_(std::move(name)) {}

  void PumpEvents() override {
    HeadlessHost::PumpEvents();
    if (tones().size() > 1000) ClearTones();
    if (now() < nextKeyAt_) return;
    // The destroyed ship and the completed level wait for a key without
    // drawing anything new.
    if (run.shipDestroyed != kFalse || run.levelCompleted != kFalse) return Press(" ", 0.3);
    // Otherwise one decision per picture.
    if (presentCount() == lastPresents_) return;
    lastPresents_ = presentCount();
    std::string text = TextScreenUtf8();
    if (text.find("SCORE:") != std::string::npos && game.lives >= 0) {
      Fly();
    } else if (text.find("You got a high score!") != std::string::npos) {
      Press(typed_ < name_.size() ? std::string(1, name_[typed_++]) : "\r", 0.1);
    } else if (text.find("GAME OVER") != std::string::npos) {
      typed_ = 0;
      Press("\r", 0.5);
    } else if (text.find("Quit to DOS") != std::string::npos) {
      Menu(text);
    } else if (text.find("Thanks for playing") == std::string::npos) {
      // The title, or any other screen: a key moves on.
      if (now() > 3.5) Press(" ", 0.5);
    }
  }

  // Games started so far.
  std::size_t started() const { return next_; }

 private:
  static double Wrap(double a) {
    a = std::fmod(a, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a;
  }
  static double HeadingOf(double dx, double dy) { return std::atan2(dx, dy) * 180.0 / 3.14159265358979; }

  void Press(const std::string& key, double gap) {
    PushKeystroke(key);
    nextKeyAt_ = now() + gap;
  }

  void Menu(const std::string& text) {
    static const char* const rows[] = {"Start Game",   "Target Practice", "Distance Chal", "Instructions",
                                       "Settings",     "High Scores",     "License",       "Quit to DOS"};
    int selected = 0;
    for (int i = 0; i < 8; ++i) {
      if (text.find(std::string("> ") + rows[i]) != std::string::npos) selected = i;
    }
    int wanted = next_ < games_.size() ? static_cast<int>(games_[next_]) : 7;
    if (selected == wanted) {
      if (next_ < games_.size()) ++next_;
      scored_ = false;
      Press("\r", 0.5);
    } else {
      Press(selected < wanted ? "s" : "w", 0.15);
    }
  }

  // One decision per frame of play.
  void Fly() {
    const double sx = world.shipX, sy = world.shipY;
    if (game.score + game.pendingPoints > 0) scored_ = true;
    // What to fly at: first something that scores, then an asteroid.
    double tx = 0, ty = 0, tr = 0, tvx = 0, tvy = 0, best = 1e30;
    bool shoot = false, ram = scored_ || game.gameType == kDistanceChallenge;
    auto consider = [&](double x, double y, double r, double cost, double vx = 0, double vy = 0) {
      if (cost < best) {
        best = cost;
        tx = x;
        ty = y;
        tr = r;
        tvx = vx;
        tvy = vy;
      }
    };
    if (!ram && game.gameType == kTargetPractice) {
      ram = game.powerUpCount == 0;
      shoot = !ram;
    }
    if (ram || shoot) {
      for (int i = 0; i < world.asteroidCount; ++i) {
        const Asteroid& a = world.asteroids[i];
        if (a.burstFrame == 0) consider(a.x, a.y, a.radius, std::hypot(a.x - sx, a.y - sy) - a.radius, a.vx, a.vy);
      }
    } else {
      for (const Collectable& c : world.collectables) consider(c.x, c.y, 30, std::hypot(c.x - sx, c.y - sy));
      if (world.barrierRings == 0) {
        consider(world.goalX, world.goalY, 34, std::hypot(world.goalX - sx, world.goalY - sy));
      }
    }
    if (best >= 1e30) return;
    // Asteroids stand still, and cannot be hit, while the ship sits on the
    // start point: move off it first.
    if (shoot && sx == 0 && sy == 0) return Press("w", 0.3);
    double dx = tx - sx, dy = ty - sy, dist = std::hypot(dx, dy);
    if (shoot) {
      // Lead the asteroid by the time a shot takes to get there.
      double t = dist / 4;
      dx += (tvx - world.shipVX) * t;
      dy += (tvy - world.shipVY) * t;
      dist = std::hypot(dx, dy);
    }
    double wantedHeading = HeadingOf(dx, dy);
    bool thrust = false;
    if (!shoot) {
      // Steer the velocity: towards the target at a set speed.
      double speed = ram ? 3.0 : std::min(2.0, dist / 60.0 + 0.3);
      double ux = dx / dist, uy = dy / dist;
      double ex = ux * speed - world.shipVX, ey = uy * speed - world.shipVY;
      if (std::hypot(ex, ey) > 0.15) {
        wantedHeading = HeadingOf(ex, ey);
        thrust = true;
      }
    } else if (std::hypot(world.shipVX, world.shipVY) > 0.6) {
      // Shooting from a standstill: the asteroids stay still with the ship
      // on the start point.
      wantedHeading = HeadingOf(-world.shipVX, -world.shipVY);
      thrust = true;
    }
    double error = Wrap(wantedHeading - world.shipHeading);
    double wantedTurn = std::clamp(error * 0.08, -2.4, 2.4);
    // A shot must pass within the asteroid's radius + 8 of its centre: aim
    // finer, one nudge at a time.
    const bool aiming = shoot && !thrust;
    const double tolerance = std::atan2(tr + 8, dist) * 180.0 / 3.14159265358979 * 0.7;
    if (aiming) wantedTurn = std::abs(error) <= tolerance ? 0 : std::abs(wantedTurn) < 0.6 ? (error > 0 ? 0.6 : -0.6) : wantedTurn;
    if (world.shipTurnRate < wantedTurn - 0.3) return Press("a", 0);
    if (world.shipTurnRate > wantedTurn + 0.3) return Press("d", 0);
    if (thrust && std::abs(error) < 12) return Press("w", 0);
    if (aiming && std::abs(error) <= tolerance) Press(" ", 0.6);
  }

  std::vector<GameType> games_;
  std::string name_;
  std::size_t next_ = 0;
  std::size_t typed_ = 0;
  bool scored_ = false;
  long lastPresents_ = -1;
  double nextKeyAt_ = 0;
};

}  // namespace zorax
