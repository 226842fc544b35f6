// The playback host: answers the game's calls from a recording. Every call
// must be the one recorded at that step ("in step"); clock reads get the
// recorded values and the events deliver the recorded keystrokes and
// game-port readings, so the game runs exactly as it did. Out of step, or at
// a damaged or cut-off place of the recording, it ends the program with an
// ExitRequest and says where and why.
//
// Without a display it runs as fast as the processor allows and shows
// nothing. With one (a window), pictures and tones go there, its events are
// pumped for the window's own keys only, and with `paced` every step waits
// for its recorded moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/host.h"
#include "recordings/recording.h"

namespace zorax::replay {

class PlaybackHost : public Host {
 public:
  struct Options {
    Host* display = nullptr;
    bool paced = false;
    // Asked every kBudgetSteps steps with the recorded clock so far
    // (microseconds): false stops the playback there (kOverBudget). The
    // score server's checks give a processor-time budget in proportion.
    std::function<bool(std::int64_t recordedMicros)> budget;
  };
  static constexpr std::uint64_t kBudgetSteps = 4096;
  enum class Outcome {
    kPlaying,    // the program has not ended yet
    kInStep,     // in step to the recording's end
    kOutOfStep,  // the game asked for another call than the one recorded
    kDamaged,    // the recording is damaged at that point
    kCutOff,     // the recording stops there
    kStopped,    // the display ended it (Esc, the window closed)
    kOverBudget,  // Options::budget said no more
  };
  // The status of the ExitRequest that stops the program.
  static constexpr int kStopStatus = 1;

  PlaybackHost(Reader& reader, Options options);

  void Present(const std::uint8_t* pixels, int width, int height) override;
  void PumpEvents() override;
  double SteadySeconds() override;
  double LocalSeconds() override;
  void Sleep(double seconds) override;
  void Yield(double seconds) override;
  void Tone(double frequency, double seconds) override;

  // The program ended with `status`: in step when the recording ends here
  // with the same status.
  void Finish(int status);

  Outcome outcome() const { return outcome_; }
  // One line: where and why it stopped ("" while in step).
  const std::string& message() const { return message_; }
  // Calls answered so far.
  std::uint64_t steps() const { return steps_; }
  // The steady clock at the last step, microseconds (how long the run took).
  std::int64_t recordedMicros() const { return lastMicros_; }

 private:
  // The next recorded call, which must be `call`; stops the program if not.
  const Event& Take(Call call);
  // After a call: a recorded ExitRequest ends the program here.
  void AfterCall();
  bool Load();
  [[noreturn]] void Stop(Outcome outcome, std::string message);
  void StopForReader();
  void WaitUntil(std::int64_t micros);
  void PumpDisplay();
  void KeepDisplayAlive();
  static constexpr double kDisplayPumpSeconds = 0.01;

  Reader& reader_;
  Options options_;
  Event pending_;
  bool hasPending_ = false;
  bool readFailed_ = false;
  Event current_;
  Outcome outcome_ = Outcome::kPlaying;
  std::string message_;
  std::uint64_t steps_ = 0;
  std::int64_t lastMicros_ = 0;
  bool paceStarted_ = false;
  std::int64_t paceOrigin_ = 0;
  double realOrigin_ = 0;
  double lastDisplayPump_ = -1e300;
};

}  // namespace zorax::replay
