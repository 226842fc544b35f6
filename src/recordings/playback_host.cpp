// The playback host.
#include "recordings/playback_host.h"

#include <algorithm>

#include "machine/platform.h"

namespace zorax::replay {

namespace {
std::string Step(std::uint64_t n) { return "step " + std::to_string(n); }
}  // namespace

PlaybackHost::PlaybackHost(Reader& reader, Options options) : reader_(reader), options_(options) {}

// Keeps one event of lookahead in pending_; once a read fails, readFailed_ keeps later calls from
// reading again.
bool PlaybackHost::Load() {
  if (hasPending_) return true;
  if (readFailed_) return false;
  if (!reader_.Next(pending_)) {
    readFailed_ = true;
    return false;
  }
  hasPending_ = true;
  return true;
}

// The first outcome and message stay; the throw unwinds the game, so a call to Stop never returns.
void PlaybackHost::Stop(Outcome outcome, std::string message) {
  if (outcome_ == Outcome::kPlaying) {
    outcome_ = outcome;
    message_ = std::move(message);
  }
  throw ExitRequest{kStopStatus};
}

void PlaybackHost::StopForReader() {
  // Each Stop throws, so the next line runs only when this reader problem did not apply; the last
  // line covers any other read failure.
  if (reader_.problem() == Reader::Problem::kCutOff) Stop(Outcome::kCutOff, reader_.message());
  if (reader_.problem() == Reader::Problem::kDamaged) Stop(Outcome::kDamaged, reader_.message());
  Stop(Outcome::kOutOfStep, "the game asks for more than the recording holds after " + Step(steps_));
}

// Marks are consumed and waited on until a call event comes, which must be the call the game
// makes; each match counts one step.
const Event& PlaybackHost::Take(Call call) {
  // Once stopped, every further call ends the program again.
  if (outcome_ != Outcome::kPlaying) throw ExitRequest{kStopStatus};
  for (;;) {
    KeepDisplayAlive();
    if (!Load()) StopForReader();
    switch (pending_.kind) {
      case Event::Kind::kMark:
        hasPending_ = false;
        lastMicros_ = pending_.value;
        WaitUntil(pending_.value);
        continue;
      // Stop throws, so these cases never fall through.
      case Event::Kind::kEnd:
        Stop(Outcome::kOutOfStep, "out of step at " + Step(steps_ + 1) + ": the game asks for " +
                                      CallName(call) + ", but the recording ended after " + Step(steps_));
      case Event::Kind::kExit:
        Stop(Outcome::kDamaged, "the recording ends the program twice after " + Step(steps_));
      case Event::Kind::kCall:
        break;
    }
    if (pending_.call != call) {
      Stop(Outcome::kOutOfStep, "out of step at " + Step(steps_ + 1) + ": the game asks for " +
                                    CallName(call) + ", the recording has " + CallName(pending_.call));
    }
    // Swapping avoids copying the event; the stale pending_ is marked empty and overwritten by the
    // next Load. The returned reference stays valid until the next Take.
    std::swap(current_, pending_);
    hasPending_ = false;
    ++steps_;
    // Every kBudgetSteps steps, the budget callback sees the last recorded time; a false answer
    // stops the playback.
    if (options_.budget && steps_ % kBudgetSteps == 0 && !options_.budget(lastMicros_)) {
      Stop(Outcome::kOverBudget, "over the processor time its recorded length allows, at " + Step(steps_));
    }
    return current_;
  }
}

// Consumes the marks after a call, and also a recorded exit, which ends the program with the
// recorded status; a call or an end is left pending.
void PlaybackHost::AfterCall() {
  // Looking ahead may reach the recording's end or a fault: that stops the
  // program only at the next call.
  for (;;) {
    KeepDisplayAlive();
    if (!Load()) return;
    if (pending_.kind == Event::Kind::kMark) {
      hasPending_ = false;
      lastMicros_ = pending_.value;
      WaitUntil(pending_.value);
      continue;
    }
    if (pending_.kind != Event::Kind::kExit) return;
    hasPending_ = false;
    throw ExitRequest{static_cast<int>(pending_.value)};
  }
}

void PlaybackHost::KeepDisplayAlive() {
  // A stretch of steps that never waits (marks behind the pace, or steps
  // the window is slow to show) still looks at the window every 10 ms, so
  // Esc, closing it and SIGTERM end the playback within that.
  if (options_.display == nullptr) return;
  if (options_.display->SteadySeconds() - lastDisplayPump_ >= kDisplayPumpSeconds) PumpDisplay();
}

// An ExitRequest from the window is recorded as stopped by the viewer, unless an outcome was
// already set, and then rethrown.
void PlaybackHost::PumpDisplay() {
  if (options_.display == nullptr) return;
  lastDisplayPump_ = options_.display->SteadySeconds();
  try {
    options_.display->PumpEvents();
  } catch (const ExitRequest&) {
    if (outcome_ == Outcome::kPlaying) {
      outcome_ = Outcome::kStopped;
      message_ = "stopped at " + Step(steps_) + " by the viewer";
    }
    throw;
  }
}

// Does nothing unless paced with a display. The first mark pairs recorded time with real time, and
// a later mark is due that far after: an origin of 1,000,000 us at 5.0 s makes 1,250,000 us due at
// 5.25 s.
void PlaybackHost::WaitUntil(std::int64_t micros) {
  if (!options_.paced || options_.display == nullptr) return;
  Host& display = *options_.display;
  if (!paceStarted_) {
    paceStarted_ = true;
    paceOrigin_ = micros;
    realOrigin_ = display.SteadySeconds();
    return;
  }
  // In doubles: a hostile recording's readings may lie the whole 64-bit
  // range apart.
  const double due = realOrigin_ + (static_cast<double>(micros) - static_cast<double>(paceOrigin_)) / 1e6;
  for (;;) {
    double left = due - display.SteadySeconds();
    if (left <= 0) return;
    // The window stays alive (and Esc answers) during long waits.
    display.Sleep(std::min(left, 0.01));
    PumpDisplay();
  }
}

// Each host call takes its matching event, mirrors the output on the display if there is one, then
// runs AfterCall.
void PlaybackHost::Present(const std::uint8_t* pixels, int width, int height) {
  Take(Call::kPresent);
  if (options_.display != nullptr) options_.display->Present(pixels, width, height);
  AfterCall();
}

void PlaybackHost::PumpEvents() {
  const Event& event = Take(Call::kPumpEvents);
  PumpDisplay();
  // The recorded inputs are fed to the keyboard and joystick; a release with key 0 releases every
  // key.
  for (const Input& input : event.inputs) {
    if (input.kind == Input::Kind::kKeystroke) {
      if (input.key != 0) {
        PushKeystroke(input.keystroke, input.key, input.repeat);
      } else {
        PushKeystroke(input.keystroke);
      }
    } else if (input.kind == Input::Kind::kRelease) {
      if (input.key != 0) {
        ReleaseKey(input.key);
      } else {
        ReleaseAllKeys();
      }
    } else {
      SetJoystickState(input.port);
    }
  }
  AfterCall();
}

double PlaybackHost::SteadySeconds() {
  // The recorded reading is what the game gets, and pacing waits until it is due.
  std::int64_t micros = Take(Call::kSteadySeconds).value;
  lastMicros_ = micros;
  WaitUntil(micros);
  AfterCall();
  return SteadySecondsFrom(micros);
}

double PlaybackHost::LocalSeconds() {
  // Local time comes from the recorded milliseconds and does not pace the playback.
  std::int64_t millis = Take(Call::kLocalSeconds).value;
  AfterCall();
  return LocalSecondsFrom(millis);
}

void PlaybackHost::Sleep(double) {
  // The recorded moments pace the playback; a sleep has nothing to wait for.
  Take(Call::kSleep);
  AfterCall();
}

void PlaybackHost::Yield(double) {
  Take(Call::kYield);
  AfterCall();
}

void PlaybackHost::Tone(double frequency, double seconds) {
  Take(Call::kTone);
  if (options_.display != nullptr) options_.display->Tone(frequency, seconds);
  AfterCall();
}

// Marks are skipped, and the recording must end next with the same status. A read failure counts
// as cut off or, otherwise, as damaged.
void PlaybackHost::Finish(int status) {
  if (outcome_ != Outcome::kPlaying) return;
  for (;;) {
    if (!Load()) {
      if (reader_.problem() == Reader::Problem::kCutOff) {
        outcome_ = Outcome::kCutOff;
      } else {
        outcome_ = Outcome::kDamaged;
      }
      message_ = reader_.message();
      return;
    }
    if (pending_.kind != Event::Kind::kMark) break;
    hasPending_ = false;
  }
  hasPending_ = false;
  if (pending_.kind == Event::Kind::kEnd) {
    if (pending_.value == status) {
      outcome_ = Outcome::kInStep;
      return;
    }
    outcome_ = Outcome::kOutOfStep;
    message_ = "out of step at the end: the program ended with status " + std::to_string(status) +
               ", the recorded one with " + std::to_string(pending_.value);
    return;
  }
  // A call or exit still pending means the recording goes on past the program; only a call is
  // named.
  outcome_ = Outcome::kOutOfStep;
  message_ =
      "out of step after " + Step(steps_) + ": the program ended, but the recording goes on" +
      (pending_.kind == Event::Kind::kCall ? std::string(" with ") + CallName(pending_.call) : std::string());
}

}  // namespace zorax::replay
