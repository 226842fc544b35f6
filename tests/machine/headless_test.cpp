// The headless host: its virtual clock, the input script, the bounds that
// stop a run gone wrong, and what it captures.
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "support/fixture.h"

namespace zorax {
namespace {

using HeadlessHostTest = HeadlessTest;

// Built with an explicit length of 2 because a plain literal would end at its leading NUL; a NUL
// followed by a code byte is the form an extended key takes when polled.
const std::string kUp = std::string("\0H", 2);

TEST_F(HeadlessHostTest, VirtualTimeMovesOnlyThroughHostCalls) {
  double start = host.now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(host.now(), start) << "real time does not count";

  // Reading the steady clock itself costs one kClockReadCost of virtual time, so the value it
  // returns already includes that cost.
  EXPECT_DOUBLE_EQ(host.SteadySeconds() - start, HeadlessHost::kClockReadCost);
  double t = host.now();
  host.Sleep(0.25);
  EXPECT_DOUBLE_EQ(host.now() - t, 0.25);
  t = host.now();
  // A negative or NaN length leaves the clock where it was, and never moves it backwards.
  host.Sleep(-1);
  host.Sleep(NAN);
  EXPECT_EQ(host.now(), t);
  std::uint8_t pixel = 0;
  // Presenting a frame costs kPresentCost of virtual time, whatever the size of the picture.
  host.Present(&pixel, 1, 1);
  EXPECT_DOUBLE_EQ(host.now() - t, HeadlessHost::kPresentCost);
  t = host.now();
  double local = host.LocalSeconds();
  // Local seconds are large numbers: a read costs the same, give or take
  // their last bits.
  EXPECT_NEAR(host.LocalSeconds() - local, HeadlessHost::kClockReadCost, 1e-6);
  // Only the two LocalSeconds reads happened since t, so the steady clock moved by exactly two
  // read costs; its small values allow a tight tolerance.
  EXPECT_NEAR(host.now() - t, 2 * HeadlessHost::kClockReadCost, 1e-12);
}

TEST_F(HeadlessHostTest, StartsAtTheConfiguredLocalTime) {
  // The fixture's host starts at noon, so the local seconds modulo a day of 86400 leave 43200.
  EXPECT_NEAR(std::fmod(host.LocalSeconds(), 86400.0), 12 * 3600.0, 1e-3);
  host.SetLocalTime(2026, 1, 1, 23, 59, 50);
  EXPECT_EQ(CurrentDate(), "01-01-2026");
  EXPECT_EQ(CurrentTime(), "23:59:50");
  // SetTimeOfDay changes only the time within the current day; the date set above stays.
  host.SetTimeOfDay(3 * 3600 + 25 * 60);
  EXPECT_EQ(CurrentDate(), "01-01-2026");
  EXPECT_EQ(CurrentTime(), "03:25:00");
}

// By default the first scripted key arrives at the first poll and each later key only after
// another presented frame.
TEST_F(HeadlessHostTest, ScriptedKeysArriveInOrderOnePerPresentedFrame) {
  std::uint8_t pixel = 0;
  host.Type("ab").Key(kUp).Key("\r");
  EXPECT_EQ(PollKey(), "a") << "the first key comes at the first pump";
  EXPECT_EQ(PollKey(), "") << "the next needs a presented frame";
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), "b");
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), kUp);
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), "\r");
  // Once the last key has been polled, no script steps remain.
  EXPECT_EQ(host.pendingSteps(), 0u);

  // With an input gap of zero, queued keys come on consecutive polls with no frame between them.
  host.SetInputGap(0);
  host.Type("xyz");
  EXPECT_EQ(PollKey(), "x");
  EXPECT_EQ(PollKey(), "y");
  EXPECT_EQ(PollKey(), "z");
}

TEST_F(HeadlessHostTest, WaitsCountPresentsAndVirtualSecondsFromTheStepBefore) {
  std::uint8_t pixel = 0;
  // Each wait counts from the step before it: p after three presents, s one virtual second after p
  // (0.9 s is too soon, 1.1 s is enough), and t at absolute time 10.
  host.AfterPresents(3).Key("p").AfterSeconds(1.0).Key("s").AtTime(10.0).Key("t");
  for (int i = 0; i < 2; ++i) {
    host.Present(&pixel, 1, 1);
    EXPECT_EQ(PollKey(), "");
  }
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), "p");
  host.Sleep(0.9);
  EXPECT_EQ(PollKey(), "");
  host.Sleep(0.2);
  EXPECT_EQ(PollKey(), "s");
  host.Sleep(5);
  EXPECT_EQ(PollKey(), "");
  // Advancing by the remaining difference puts the clock exactly on the AtTime mark.
  host.Advance(10.0 - host.now());
  EXPECT_EQ(PollKey(), "t");

  bool ready = false;
  // The condition is checked at each poll, and the key after it is held back until it returns
  // true; calling PollKey inside the condition is allowed.
  host.WaitFor([&] {
        PollKey();  // a condition may read the platform
        return ready;
      })
      .Key("r");
  EXPECT_EQ(PollKey(), "");
  ready = true;
  EXPECT_EQ(PollKey(), "r");
}

TEST_F(HeadlessHostTest, AHeldKeyRepeatsUntilItIsLetGo) {
  std::uint8_t pixel = 0;
  // Hold gives ten repeats a second after a first delay of 0.5 s, so repeats fall due at 0.5, 0.6,
  // 0.7, 0.8 and 0.9 s; the release comes at 0.95 s.
  host.Hold("w", 10, 0.5).AfterSeconds(0.95).Release("w").Key("q");
  EXPECT_EQ(PollKey(), "w") << "the press at once";
  host.Sleep(0.49);
  EXPECT_EQ(PollKey(), "");
  host.Sleep(0.02);
  EXPECT_EQ(PollKey(), "w") << "the first repeat after the delay";
  host.Sleep(0.25);
  EXPECT_EQ(PollKey(), "w") << "ten a second";
  EXPECT_EQ(PollKey(), "w");
  EXPECT_EQ(PollKey(), "");
  // At 0.76 s the repeats due at 0.5, 0.6 and 0.7 s have been handed out.
  EXPECT_EQ(host.repeatCount(), 3);
  host.Sleep(0.2);
  // At 0.96 s the repeats due at 0.8 and 0.9 s come out before the release scripted for 0.95 s.
  EXPECT_EQ(PollKey(), "w");
  EXPECT_EQ(PollKey(), "w") << "the repeats due before the release come first";
  EXPECT_FALSE(SetAsideHeldKeys()) << "let go";
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), "q") << "a tapped key is no key held";
  EXPECT_FALSE(SetAsideHeldKeys());
  host.Sleep(1);
  EXPECT_EQ(PollKey(), "") << "no repeats after the release";
  // Five repeats in all, 0.5 to 0.9 s, and none after the release.
  EXPECT_EQ(host.repeatCount(), 5);
}

TEST_F(HeadlessHostTest, ActionsRunInTurnAndMayExtendTheScript) {
  std::vector<std::string> seen;
  // Then runs its action as soon as the step before it is done; steps the action adds go on the
  // end of the script, and b still waits its usual frame.
  host.Key("a").Then([&] {
    seen.push_back("action");
    host.Key("b");
  });
  EXPECT_EQ(PollKey(), "a");
  EXPECT_EQ(seen, std::vector<std::string>{"action"}) << "no wait before an action";
  std::uint8_t pixel = 0;
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(PollKey(), "b");
}

TEST_F(HeadlessHostTest, ScriptedJoystickChangesReachThePort) {
  std::uint8_t pixel = 0;
  // Both joystick steps take their turn in the script: the first state at the first poll, the
  // unplug only after the next presented frame.
  host.SetJoystick(255, 0, false, true).UnplugJoystick();
  EXPECT_EQ(JoystickAxis(0), 255);
  EXPECT_EQ(JoystickButtonDown(1), -1);
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(JoystickAxis(0), 0);
  EXPECT_EQ(JoystickButtonDown(1), 0);
}

// Returns the status carried by the ExitRequest the call throws, or -1 if it returns normally; any
// other exception passes through.
int ExitStatusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ExitRequest& e) {
    return e.status;
  }
  return -1;
}

TEST_F(HeadlessHostTest, CloseEndsTheRunWithItsStatus) {
  // Close takes its turn like a key, one frame after a, and the poll that reaches it throws an
  // ExitRequest with status 3.
  host.Key("a").Close(3);
  EXPECT_EQ(PollKey(), "a");
  std::uint8_t pixel = 0;
  host.Present(&pixel, 1, 1);
  EXPECT_EQ(ExitStatusOf([] { PollKey(); }), 3);
}

TEST_F(HeadlessHostTest, BoundsStopARunThatGoesOnTooLong) {
  std::uint8_t pixel = 0;
  // The arguments are a present count, a virtual time bound and the exit status; a time bound of 0
  // does not stop the run at once, as the check below shows.
  host.SetLimits(5, 0, 7);
  for (int i = 0; i < 5; ++i) host.Present(&pixel, 1, 1);
  // Five presents only reach the bound; the stop comes at the next host call.
  EXPECT_FALSE(host.limitReached());
  EXPECT_EQ(ExitStatusOf([] { PollKey(); }), 7);
  EXPECT_TRUE(host.limitReached());
  // The program's own ending gets some room; a program that carries on
  // regardless is stopped again.
  EXPECT_EQ(ExitStatusOf([&] {
              for (;;) host.Present(&pixel, 1, 1);
            }),
            7);

  // The time bound lies two virtual seconds ahead; WaitSeconds moves virtual time, so an endless
  // loop of half-second waits runs into it.
  host.SetLimits(0, host.now() + 2.0, 9);
  EXPECT_EQ(ExitStatusOf([] {
              for (;;) WaitSeconds(0.5);
            }),
            9);
}

// With no limits set, sleeping forever is still stopped once virtual time reaches
// kDefaultMaxSeconds.
TEST_F(HeadlessHostTest, DefaultBoundEndsAnEndlessWait) {
  EXPECT_EQ(ExitStatusOf([&] {
              for (;;) host.Sleep(1);
            }),
            HeadlessHost::kDefaultLimitStatus);
  EXPECT_GE(host.now(), HeadlessHost::kDefaultMaxSeconds);
}

TEST_F(HeadlessHostTest, CapturesPresentedPictures) {
  std::vector<long> seen;
  // The callback receives each presented frame, numbered from 0.
  host.OnPresent([&](const HeadlessHost::Frame& frame) { seen.push_back(frame.index); });
  host.KeepAllFrames(true);
  std::vector<std::uint8_t> a = {1, 2, 3, 4, 5, 6};
  std::vector<std::uint8_t> b = {15, 14, 13, 12, 11, 10};
  host.Present(a.data(), 3, 2);
  a[0] = 9;  // the host keeps its own copy
  host.Present(b.data(), 2, 3);
  ASSERT_EQ(host.frames().size(), 2u);
  EXPECT_EQ(host.frames()[0].pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  // At(x, y) reads row by row: in the 3-wide picture (2, 1) is index 1*3+2 = 5, which holds 6.
  EXPECT_EQ(host.frames()[0].At(2, 1), 6);
  EXPECT_EQ(host.lastFrame().width, 2);
  // In the 2-wide picture (1, 2) is index 2*2+1 = 5, which holds 10.
  EXPECT_EQ(host.lastFrame().At(1, 2), 10);
  EXPECT_EQ(host.presentCount(), 2);
  EXPECT_EQ(seen, (std::vector<long>{0, 1}));
}

TEST_F(HeadlessHostTest, TonesQueueOneAfterAnotherUntilStopped) {
  // The 880 Hz tone starts when the one-second tone ends; the stop Tone(0, 0) is recorded as an
  // entry of its own, giving four in all.
  host.Tone(440, 1.0);
  host.Tone(880, 0.5);
  host.Advance(0.2);
  host.Tone(0, 0);
  host.Tone(660, 0.1);
  const auto& tones = host.tones();
  ASSERT_EQ(tones.size(), 4u);
  EXPECT_DOUBLE_EQ(tones[1].start, tones[0].start + 1.0);
  EXPECT_DOUBLE_EQ(tones[3].start, tones[2].calledAt) << "after a stop the next tone starts at once";
}

}  // namespace
}  // namespace zorax
