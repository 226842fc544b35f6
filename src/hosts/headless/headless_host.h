// The headless host: a machine without a window for tests and benchmarks. Its
// clock moves only when the program waits, presents or reads the time, so
// every run is the same and runs as fast as the processor allows. Input comes
// from a script; every presented picture and every tone is captured.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host.h"
#include "machine/platform.h"

namespace zorax {

class HeadlessHost : public Host {
 public:
  // Virtual time: what each host call costs.
  static constexpr double kPresentCost = 0.001;   // one presented picture
  static constexpr double kClockReadCost = 1e-5;  // one SteadySeconds or LocalSeconds read
  // Unless changed by SetLimits: a run that goes wrong ends after this much
  // virtual time instead of hanging.
  static constexpr double kDefaultMaxSeconds = 3600;
  static constexpr int kDefaultLimitStatus = 124;

  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    long index = 0;   // 0 for the first picture presented
    double time = 0;  // virtual steady time of the present
    int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Picture picture() const { return Picture{width, height, pixels.data()}; }
  };

  struct ToneRecord {
    double frequency = 0;
    double seconds = 0;   // 0: the call that stopped the sound
    double calledAt = 0;  // virtual time of the Tone call
    double start = 0;     // when it starts sounding: after the tones queued before it
  };

  HeadlessHost();

  // -- Host ------------------------------------------------------------------
  void Present(const std::uint8_t* pixels, int width, int height) override;
  void PumpEvents() override;
  double SteadySeconds() override;
  double LocalSeconds() override;
  void Sleep(double seconds) override;
  void Tone(double frequency, double seconds) override;

  // -- Clock -----------------------------------------------------------------
  // Virtual steady time now (0 when the host is made), without the cost of a
  // read.
  double now() const { return steady_; }
  // Moves the clock on as if the program had waited.
  void Advance(double seconds);
  // Sets the local date and time it is now (default 2026-06-15 12:00:00).
  void SetLocalTime(int year, int month, int day, int hour, int minute, double second);
  // Keeps the date; sets the time of day, in seconds since midnight.
  void SetTimeOfDay(double secondsSinceMidnight);

  // -- Input script ----------------------------------------------------------
  // Steps are delivered in order by PumpEvents. By default a keystroke or a
  // joystick change comes at least one presented picture after the step
  // before it (a player cannot press two keys within one frame, and a screen
  // that waits for release would swallow the second); the first step comes at
  // the first pump. A wait set with AfterPresents, AfterSeconds, AtTime or
  // WaitFor replaces that default for the next step only. Waits count from the
  // delivery of the step before, or from the moment the step was added when
  // nothing else was waiting.
  // A key pressed and let go at once: "w", "\r", or NUL + scan character.
  HeadlessHost& Key(std::string_view keystroke);
  HeadlessHost& Type(std::string_view text);  // one Key per character
  // The key that types `keystroke` pressed and held down: its keystroke at
  // once, then the keyboard's own repeats of it (the first `delay` seconds
  // after the press, then `rate` a second) at the pumps, until Release or
  // until another key is pressed (a keyboard repeats only the last key
  // pressed; the one held before stays down, silent).
  static constexpr double kRepeatDelay = 0.5;
  static constexpr double kRepeatRate = 30;
  HeadlessHost& Hold(std::string_view keystroke, double rate = kRepeatRate, double delay = kRepeatDelay);
  HeadlessHost& Release(std::string_view keystroke);
  // The number the keyboard queue knows the key of a keystroke by.
  static int KeyNumber(std::string_view keystroke);
  // Repeats delivered so far (of every held key).
  long repeatCount() const { return repeats_; }
  HeadlessHost& SetJoystick(int x, int y, bool bottomButton = false, bool topButton = false);
  HeadlessHost& UnplugJoystick();
  // Runs `action` inside PumpEvents when its turn comes (no default wait).
  HeadlessHost& Then(std::function<void()> action);
  // The player closes the window (an input step like a key): PumpEvents
  // throws ExitRequest{status}.
  HeadlessHost& Close(int status = 0);
  // The next step waits for n presents after the step before it.
  HeadlessHost& AfterPresents(long n);
  HeadlessHost& AfterPresents(long n, std::function<void()> action);
  // The next step waits this many virtual seconds after the step before it.
  HeadlessHost& AfterSeconds(double seconds);
  // The next step waits until the virtual steady time is at least `time`.
  HeadlessHost& AtTime(double time);
  // The next step waits until `condition` holds (asked at every pump, e.g.
  // "the title is on the screen").
  HeadlessHost& WaitFor(std::function<bool()> condition);
  // Presents between two input steps by default (1; 0 lets scripted keys
  // arrive all at once, so the keyboard queue of 15 applies).
  void SetInputGap(long presents) { inputGap_ = presents; }
  // Script steps not yet delivered.
  std::size_t pendingSteps() const { return script_.size(); }

  // -- Bounds ----------------------------------------------------------------
  // After this many presents or virtual seconds (0 = no bound) PumpEvents,
  // Present, Sleep and the clock reads throw ExitRequest{status}. After that
  // the program has 1000 presents and 60 virtual seconds to end on its own
  // before they throw again.
  void SetLimits(long maxPresents, double maxSeconds, int status = kDefaultLimitStatus);
  bool limitReached() const { return limitReached_; }

  // -- Captured output -------------------------------------------------------
  long presentCount() const { return presents_; }
  // The last picture presented (width 0 before the first).
  const Frame& lastFrame() const { return last_; }
  // Every picture presented since KeepAllFrames(true).
  void KeepAllFrames(bool keep) { keepAll_ = keep; }
  const std::vector<Frame>& frames() const { return frames_; }
  // Called with every picture as it is presented.
  void OnPresent(std::function<void(const Frame&)> callback) { onPresent_ = std::move(callback); }
  const std::vector<ToneRecord>& tones() const { return tones_; }
  void ClearTones() { tones_.clear(); }
  // Writes the last picture as a PNG file (host path).
  void SavePng(const std::string& hostPath) const;

 private:
  struct Step {
    enum Kind { kKey, kHold, kRelease, kJoystick, kAction, kClose } kind = kKey;
    std::string keystroke;
    double rate = 0, delay = 0;
    bool present = false;
    int x = 0, y = 0;
    bool button0 = false, button1 = false;
    std::function<void()> action;
    int status = 0;
    // The wait before the step.
    long waitPresents = 0;
    double waitSeconds = 0;
    double atTime = -1;
    std::function<bool()> condition;
    bool inputGap = false;  // waits the input gap after the previous step
  };

  HeadlessHost& Add(Step step, bool isInput);
  bool Due(const Step& step);
  void CheckLimits();
  void RepeatHeldKeys();

  // Keys held down, and when each repeats next. As on a real keyboard only
  // the last key pressed repeats: pressing another (held or tapped) silences
  // it for good, though it stays down until its Release.
  struct HeldKey {
    std::string keystroke;
    double interval = 0;
    double next = 0;
    bool repeating = false;
  };
  std::vector<HeldKey> held_;
  long repeats_ = 0;

  double steady_ = 0;
  double localOrigin_ = 0;  // local seconds at steady time 0
  double soundingUntil_ = 0;

  std::deque<Step> script_;
  bool waitSet_ = false;
  long nextWaitPresents_ = 0;
  double nextWaitSeconds_ = 0;
  double nextAtTime_ = -1;
  std::function<bool()> nextCondition_;
  long inputGap_ = 1;
  // Waits count from the delivery of the step before (or from the moment a
  // step was added to an empty script); the input gap from the last delivery.
  long referencePresents_ = 0;
  double referenceTime_ = 0;
  bool delivered_ = false;
  long lastDeliveryPresents_ = 0;
  bool inAction_ = false;

  long maxPresents_ = 0;
  double maxSeconds_ = kDefaultMaxSeconds;
  int limitStatus_ = kDefaultLimitStatus;
  bool limitReached_ = false;

  long presents_ = 0;
  Frame last_;
  bool keepAll_ = false;
  std::vector<Frame> frames_;
  std::function<void(const Frame&)> onPresent_;
  std::vector<ToneRecord> tones_;
};

}  // namespace zorax
