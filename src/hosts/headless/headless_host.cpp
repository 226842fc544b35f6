// The headless host: virtual clock, input script, captured pictures and tones.
#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "machine/png.h"

namespace zorax {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long DaysFromCivil(long year, int month, int day) {
  year -= month <= 2;
  long era = (year >= 0 ? year : year - 399) / 400;
  long yearOfEra = year - era * 400;
  long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// What the program may still do after a bound has stopped it once (its own
// ending); a program that carries on past that is stopped again.
constexpr long kGracePresents = 1000;
constexpr double kGraceSeconds = 60;

// Marks a scripted action or condition as running for its whole extent.
class RunningAction {
 public:
  explicit RunningAction(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningAction() { flag_ = false; }
  RunningAction(const RunningAction&) = delete;
  RunningAction& operator=(const RunningAction&) = delete;

 private:
  bool& flag_;
};

}  // namespace

HeadlessHost::HeadlessHost() { SetLocalTime(2026, 6, 15, 12, 0, 0); }

void HeadlessHost::CheckLimits() {
  bool over = (maxPresents_ > 0 && presents_ >= maxPresents_) || (maxSeconds_ > 0 && steady_ >= maxSeconds_);
  if (!over) return;
  limitReached_ = true;
  if (maxPresents_ > 0) maxPresents_ = presents_ + kGracePresents;
  if (maxSeconds_ > 0) maxSeconds_ = steady_ + kGraceSeconds;
  throw ExitRequest{limitStatus_};
}

void HeadlessHost::SetLimits(long maxPresents, double maxSeconds, int status) {
  maxPresents_ = maxPresents > 0 ? maxPresents : 0;
  maxSeconds_ = maxSeconds > 0 ? maxSeconds : 0;
  limitStatus_ = status;
}

void HeadlessHost::Present(const std::uint8_t* pixels, int width, int height) {
  CheckLimits();
  last_.width = width;
  last_.height = height;
  last_.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  last_.index = presents_;
  last_.time = steady_;
  ++presents_;
  steady_ += kPresentCost;
  if (keepAll_) frames_.push_back(last_);
  if (onPresent_) onPresent_(last_);
}

double HeadlessHost::SteadySeconds() {
  CheckLimits();
  steady_ += kClockReadCost;
  return steady_;
}

double HeadlessHost::LocalSeconds() {
  CheckLimits();
  steady_ += kClockReadCost;
  return localOrigin_ + steady_;
}

void HeadlessHost::Sleep(double seconds) {
  CheckLimits();
  Advance(seconds);
}

void HeadlessHost::Advance(double seconds) {
  if (std::isfinite(seconds) && seconds > 0) steady_ += seconds;
}

void HeadlessHost::Tone(double frequency, double seconds) {
  ToneRecord record;
  record.frequency = frequency;
  record.calledAt = steady_;
  if (!(seconds > 0)) {
    // Stops the sound now and forgets what was queued.
    soundingUntil_ = steady_;
    record.start = steady_;
  } else {
    record.seconds = seconds;
    record.start = std::max(steady_, soundingUntil_);
    soundingUntil_ = record.start + seconds;
  }
  tones_.push_back(record);
}

void HeadlessHost::SetLocalTime(int year, int month, int day, int hour, int minute, double second) {
  double local =
      static_cast<double>(DaysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
  localOrigin_ = local - steady_;
}

void HeadlessHost::SetTimeOfDay(double secondsSinceMidnight) {
  double local = localOrigin_ + steady_;
  double midnight = std::floor(local / 86400.0) * 86400.0;
  localOrigin_ = midnight + secondsSinceMidnight - steady_;
}

// ---------------------------------------------------------------------------
// The input script.

HeadlessHost& HeadlessHost::Add(Step step, bool isInput) {
  if (waitSet_) {
    step.waitPresents = nextWaitPresents_;
    step.waitSeconds = nextWaitSeconds_;
    step.atTime = nextAtTime_;
    step.condition = std::move(nextCondition_);
  } else {
    step.inputGap = isInput;
  }
  waitSet_ = false;
  nextWaitPresents_ = 0;
  nextWaitSeconds_ = 0;
  nextAtTime_ = -1;
  nextCondition_ = nullptr;
  if (script_.empty()) {
    referencePresents_ = presents_;
    referenceTime_ = steady_;
  }
  script_.push_back(std::move(step));
  return *this;
}

HeadlessHost& HeadlessHost::Key(std::string_view keystroke) {
  Step step;
  step.kind = Step::kKey;
  step.keystroke = std::string(keystroke);
  return Add(std::move(step), true);
}

HeadlessHost& HeadlessHost::Hold(std::string_view keystroke, double rate, double delay) {
  Step step;
  step.kind = Step::kHold;
  step.keystroke = std::string(keystroke);
  step.rate = rate;
  step.delay = delay;
  return Add(std::move(step), true);
}

HeadlessHost& HeadlessHost::Release(std::string_view keystroke) {
  Step step;
  step.kind = Step::kRelease;
  step.keystroke = std::string(keystroke);
  return Add(std::move(step), true);
}

int HeadlessHost::KeyNumber(std::string_view keystroke) {
  // One number per keystroke, never 0: the keys of this keyboard are its
  // keystrokes.
  int number = 1;
  for (char c : keystroke.substr(0, 2)) number = number * 256 + static_cast<unsigned char>(c);
  return number;
}

HeadlessHost& HeadlessHost::Type(std::string_view text) {
  for (char c : text) Key(std::string_view(&c, 1));
  return *this;
}

HeadlessHost& HeadlessHost::SetJoystick(int x, int y, bool bottomButton, bool topButton) {
  Step step;
  step.kind = Step::kJoystick;
  step.present = true;
  step.x = x;
  step.y = y;
  step.button0 = bottomButton;
  step.button1 = topButton;
  return Add(std::move(step), true);
}

HeadlessHost& HeadlessHost::UnplugJoystick() {
  Step step;
  step.kind = Step::kJoystick;
  step.present = false;
  return Add(std::move(step), true);
}

HeadlessHost& HeadlessHost::Then(std::function<void()> action) {
  Step step;
  step.kind = Step::kAction;
  step.action = std::move(action);
  return Add(std::move(step), false);
}

HeadlessHost& HeadlessHost::Close(int status) {
  Step step;
  step.kind = Step::kClose;
  step.status = status;
  return Add(std::move(step), true);
}

HeadlessHost& HeadlessHost::AfterPresents(long n) {
  waitSet_ = true;
  nextWaitPresents_ = n;
  return *this;
}

HeadlessHost& HeadlessHost::AfterPresents(long n, std::function<void()> action) {
  AfterPresents(n);
  return Then(std::move(action));
}

HeadlessHost& HeadlessHost::AfterSeconds(double seconds) {
  waitSet_ = true;
  nextWaitSeconds_ = seconds;
  return *this;
}

HeadlessHost& HeadlessHost::AtTime(double time) {
  waitSet_ = true;
  nextAtTime_ = time;
  return *this;
}

HeadlessHost& HeadlessHost::WaitFor(std::function<bool()> condition) {
  waitSet_ = true;
  nextCondition_ = std::move(condition);
  return *this;
}

bool HeadlessHost::Due(const Step& step) {
  if (step.inputGap && delivered_ && presents_ - lastDeliveryPresents_ < inputGap_) return false;
  if (presents_ - referencePresents_ < step.waitPresents) return false;
  if (steady_ - referenceTime_ < step.waitSeconds) return false;
  if (steady_ < step.atTime) return false;
  if (!step.condition) return true;
  // A condition that reads the platform pumps too; that pump leaves the
  // script alone.
  RunningAction running(inAction_);
  return step.condition();
}

void HeadlessHost::PumpEvents() {
  CheckLimits();
  // Platform calls made by a scripted action pump too; the script goes on
  // only after the action.
  if (inAction_) return;
  RepeatHeldKeys();
  while (!script_.empty() && Due(script_.front())) {
    Step step = std::move(script_.front());
    script_.pop_front();
    delivered_ = true;
    lastDeliveryPresents_ = presents_;
    referencePresents_ = presents_;
    referenceTime_ = steady_;
    switch (step.kind) {
      case Step::kKey: {
        int key = KeyNumber(step.keystroke);
        PushKeystroke(step.keystroke, key, false);
        // Still held down as a key of its own: let go with it. A keyboard
        // repeats only the last key pressed: a key held before falls
        // silent, though it is still down.
        bool stillHeld = false;
        for (HeldKey& h : held_) {
          if (h.keystroke == step.keystroke) {
            stillHeld = true;
          } else {
            h.repeating = false;
          }
        }
        if (!stillHeld) ReleaseKey(key);
        break;
      }
      case Step::kHold: {
        PushKeystroke(step.keystroke, KeyNumber(step.keystroke), false);
        std::erase_if(held_, [&](const HeldKey& h) { return h.keystroke == step.keystroke; });
        // Only this key repeats from now on; the others stay down.
        for (HeldKey& h : held_) h.repeating = false;
        HeldKey h;
        h.keystroke = step.keystroke;
        h.interval = step.rate > 0 ? 1 / step.rate : 0;
        h.next = steady_ + std::max(step.delay, 0.0);
        h.repeating = h.interval > 0;
        held_.push_back(std::move(h));
        break;
      }
      case Step::kRelease:
        std::erase_if(held_, [&](const HeldKey& h) { return h.keystroke == step.keystroke; });
        ReleaseKey(KeyNumber(step.keystroke));
        break;
      case Step::kJoystick:
        SetJoystickState(step.present, step.x, step.y, step.button0, step.button1);
        break;
      case Step::kClose:
        throw ExitRequest{step.status};
      case Step::kAction: {
        RunningAction running(inAction_);
        step.action();
        break;
      }
    }
  }
}

void HeadlessHost::RepeatHeldKeys() {
  for (HeldKey& h : held_) {
    if (!h.repeating) continue;
    // Repeats the program had no time to take pile up as a keyboard's do;
    // more than the queue holds are lost anyway.
    if (steady_ < h.next) continue;
    double due = std::floor((steady_ - h.next) / h.interval) + 1;
    h.next += due * h.interval;
    for (double i = 0; i < std::min(due, static_cast<double>(kKeyboardQueueSize + 1)); ++i) {
      PushKeystroke(h.keystroke, KeyNumber(h.keystroke), true);
      ++repeats_;
    }
  }
}

void HeadlessHost::SavePng(const std::string& hostPath) const {
  if (last_.width == 0) throw std::logic_error("SavePng: nothing has been presented yet");
  WritePng(hostPath, last_.pixels.data(), last_.width, last_.height);
}

}  // namespace zorax
