// The browser host: a canvas for the picture, the page's key presses as the
// DOS keyboard, the Gamepad API and the page's touch controls as the game
// port, Web Audio as the speaker,
// and the browser's storage under the player's data folder.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/web/web_input.h"
#include "machine/host.h"

namespace zorax {

class WebHost : public Host {
 public:
  WebHost();

  // Draws the picture on the page's canvas: only the part that changed, and
  // nothing when it is the one on show already.
  void Present(const std::uint8_t* pixels, int width, int height) override;
  // Takes the keys pressed and reads the gamepad and the touch controls;
  // cheap enough for every keyboard poll. Never yields, except inside a loop
  // that has not waited for a long time, so that the page stays alive and
  // keys can arrive.
  void PumpEvents() override;
  // The steady clock stands still while the page is hidden or the Runs
  // panel is open, and counts from the start of the session; the local
  // clock is the time of day all the same.
  double SteadySeconds() override;
  double LocalSeconds() override;
  // Hands the processor back to the browser (which delivers keys, draws the
  // page and stores saves) and comes back after about this long, or once
  // the page is shown again when it was hidden meanwhile.
  void Sleep(double seconds) override;
  // Each sleep hands the page back to the browser and costs about as much as
  // drawing a picture: a busy wait that has only just come back from a wait
  // (a menu pass after the wait for the retrace) goes on without another.
  void Yield(double seconds) override;
  void Tone(double frequency, double seconds) override;

  // A new session (or watch) starts: the steady clock starts again at 0, so
  // that each session's recording holds its own length.
  void StartSession() { origin_ = PageSeconds(); }
  // Called once each time the game comes to a standstill (the page hidden,
  // the Runs panel open), before it waits: the recording hands the page
  // what it holds so far.
  void SetOnStandstill(std::function<void()> call) { onStandstill_ = std::move(call); }

  // While a recording is watched: the player's keys, the gamepad and the
  // touch controls reach no game; Esc and the page's Stop end the watching.
  void SetWatchOnly(bool watchOnly) { watchOnly_ = watchOnly; }

  // After the program has ended: keeps the last screen, says so on the page,
  // and returns once the player clicks or presses a key to play again, or
  // asks to watch a recording.
  void WaitToPlayAgain();

  // A program that has not waited for this long yields from PumpEvents.
  static constexpr double kLongestWithoutYield = 0.1;

 private:
  // PumpEvents without the time limit; true when a key gave a keystroke.
  bool PumpEventsNow();
  // Stores finished saves in the browser's storage.
  void StoreSaves();
  // The steady clock since the page opened (time stood still left out).
  static double PageSeconds();

  std::vector<std::uint8_t> picture_;
  std::vector<std::uint32_t> rgba_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  double origin_ = 0;
  std::function<void()> onStandstill_;
  double lastPump_ = -1;
  double lastYield_ = 0;
  bool yieldFree_ = false;  // a wait has ended since the last yield
  unsigned storedSaves_ = 0;
  bool watchOnly_ = false;
  bool traceFrames_ = false;  // the page asked for each watched picture's CRC-32 (tests)
  web::GamePort port_;
  web::TapLatch bottomLatch_, topLatch_;
};

}  // namespace zorax
