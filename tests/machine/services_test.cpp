// The keyboard queue, joystick, tone queue, clock and random generator as the
// game sees them, on the headless host's virtual time.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "support/fixture.h"

namespace zorax {
namespace {


using KeyboardTest = HeadlessTest;
using JoystickTest = HeadlessTest;
using SoundTest = HeadlessTest;
using ClockTest = HeadlessTest;
using RandomTest = HeadlessTest;

TEST_F(KeyboardTest, QueueKeepsFifteenKeystrokesInOrderAndDropsTheRest) {
  std::vector<std::string> pushed;
  for (int i = 0; i < 20; ++i) {
    std::string key = (i % 4 == 1) ? ExtendedKey(72 + i) : std::string(1, static_cast<char>('a' + i));
    pushed.push_back(key);
    PushKeystroke(key);
  }
  for (std::size_t i = 0; i < kKeyboardQueueSize; ++i) EXPECT_EQ(PollKey(), pushed[i]) << i;
  EXPECT_EQ(PollKey(), "") << "keystrokes beyond 15 are dropped";

  PushKeystroke(ExtendedKey('H'));
  std::string up = PollKey();
  ASSERT_EQ(up.size(), 2u) << "extended keys are two characters";
  EXPECT_EQ(up[0], '\0');
  EXPECT_EQ(up[1], 'H');
}

// Keys held down, as hosts that know them report them: a key is held from
// its keystroke until it is let go; once set aside (by a wait for release)
// its repeats are no keystrokes until it is pressed afresh.
TEST_F(KeyboardTest, HeldKeysAndTheirRepeats) {
  const int w = 17, d = 32;
  EXPECT_FALSE(SetAsideHeldKeys()) << "nothing held at power-on";
  PushKeystroke("x");
  EXPECT_FALSE(SetAsideHeldKeys()) << "a keystroke from no key in particular holds nothing";
  EXPECT_EQ(PollKey(), "x");

  PushKeystroke("w", w, false);
  PushKeystroke("w", w, true);
  EXPECT_TRUE(SetAsideHeldKeys());
  // Repeats from here on are dropped; another key is not affected.
  PushKeystroke("w", w, true);
  PushKeystroke("d", d, false);
  PushKeystroke("d", d, true);
  PushKeystroke("w", w, true);
  EXPECT_EQ(PollKey(), "w");
  EXPECT_EQ(PollKey(), "w") << "the repeat that came before the keys were set aside";
  EXPECT_EQ(PollKey(), "d");
  EXPECT_EQ(PollKey(), "d");
  EXPECT_EQ(PollKey(), "");

  ReleaseKey(d);
  EXPECT_TRUE(SetAsideHeldKeys()) << "w is still down";
  ReleaseKey(w);
  EXPECT_FALSE(SetAsideHeldKeys());
  // A repeat with no fresh press between (the key was down again when the
  // window got the keyboard back) is still no new input, but says the key
  // is down.
  PushKeystroke("w", w, true);
  EXPECT_EQ(PollKey(), "");
  EXPECT_TRUE(SetAsideHeldKeys());
  ReleaseAllKeys();
  EXPECT_FALSE(SetAsideHeldKeys());
  // A fresh press counts, and so do its repeats.
  PushKeystroke("w", w, false);
  PushKeystroke("w", w, true);
  EXPECT_EQ(PollKey(), "w");
  EXPECT_EQ(PollKey(), "w");

  // Power-on forgets every held key.
  PlatformInit(host);
  EXPECT_FALSE(SetAsideHeldKeys());
}

// A key whose key-up the host never saw (sent to another window) counts as
// held for as long as nothing says otherwise; setting it aside asks the host
// nothing (a recording holds no extra step for it), and its repeats stay no
// new input until it is pressed afresh.
TEST_F(KeyboardTest, AKeyWhoseKeyUpWasLostStaysSetAsideUntilPressedAfresh) {
  const int s = 31, w = 17;
  PushKeystroke("s", s, false);
  PushKeystroke("w", w, false);
  double before = host.now();
  EXPECT_TRUE(SetAsideHeldKeys());
  EXPECT_EQ(host.now(), before) << "no clock read";
  ReleaseKey(w);
  host.Advance(60);
  EXPECT_TRUE(SetAsideHeldKeys()) << "s was never let go";
  while (!PollKey().empty()) {
  }
  PushKeystroke("s", s, true);
  PushKeystroke("w", w, true);
  EXPECT_EQ(PollKey(), "") << "both still set aside";
  PushKeystroke("s", s, false);
  PushKeystroke("s", s, true);
  EXPECT_EQ(PollKey(), "s");
  EXPECT_EQ(PollKey(), "s") << "pressed afresh, it repeats again";
}

TEST_F(KeyboardTest, PollingAnEmptyQueueYieldsVirtualTime) {
  double before = host.now();
  EXPECT_EQ(PollKey(), "");
  EXPECT_GT(host.now(), before) << "a busy wait on the keyboard must not spin on a frozen clock";
}

TEST_F(JoystickTest, AbsentReadsZeroAndButtonsReadMinusOneWhileHeld) {
  host.SetInputGap(0);
  for (int axis : {0, 1}) EXPECT_EQ(JoystickAxis(axis), 0);
  EXPECT_EQ(JoystickButtonDown(0), 0);

  host.SetJoystick(200, 30, true, false);
  EXPECT_EQ(JoystickAxis(0), 200);
  EXPECT_EQ(JoystickAxis(1), 30);
  EXPECT_EQ(JoystickButtonDown(0), -1);
  EXPECT_EQ(JoystickButtonDown(1), 0);

  host.SetJoystick(128, 128, false, true);
  EXPECT_EQ(JoystickButtonDown(0), 0);
  EXPECT_EQ(JoystickButtonDown(1), -1);

  host.UnplugJoystick();
  EXPECT_EQ(JoystickAxis(0), 0);
  EXPECT_EQ(JoystickAxis(1), 0);
  EXPECT_EQ(JoystickButtonDown(1), 0);

  EXPECT_EQ(ErrorOf([] { JoystickAxis(2); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { JoystickButtonDown(-1); }), kIllegalFunctionCall);
}

TEST_F(SoundTest, EachToneWaitsForTheOneBeforeIt) {
  double start = host.now();
  PlayTone(440, 18.2);
  EXPECT_LT(host.now() - start, 0.001) << "the first tone sounds on while the program continues";
  PlayTone(0, 9.1);
  EXPECT_NEAR(host.now() - start, 1.0, 0.001) << "the second waited for the first";
  PlayTone(880, 3);
  EXPECT_NEAR(host.now() - start, 1.5, 0.001);

  const auto& tones = host.tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].frequency, 440);
  EXPECT_EQ(tones[0].seconds, 18.2 / kTicksPerSecond);
  EXPECT_EQ(tones[1].frequency, 0) << "frequency 0 is a silence of its length";
  EXPECT_EQ(tones[1].seconds, 9.1 / kTicksPerSecond);
  EXPECT_EQ(tones[2].seconds, 3 / kTicksPerSecond);
  EXPECT_NEAR(tones[1].start - tones[0].start, 1.0, 0.001);
  EXPECT_NEAR(tones[2].start - tones[1].start, 0.5, 0.001);
}

TEST_F(SoundTest, ZeroTicksStopsTheSoundAtOnce) {
  PlayTone(440, 182);  // ten seconds
  double before = host.now();
  PlayTone(440, 0);
  PlayTone(660, 1);
  EXPECT_LT(host.now() - before, 0.001) << "neither the stop nor the tone after it waited";
  const auto& tones = host.tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[1].seconds, 0) << "the host was told to stop";
  EXPECT_NEAR(tones[2].start, before, 0.001);
}

// A tone with nothing sounding before it (the first one, or the first after
// a stop) starts when it is played, even a moment after the clock's origin
// or the stop: the next tone waits for the whole of it.
TEST_F(SoundTest, AToneAfterSilenceLastsItsWholeLength) {
  for (bool afterStop : {false, true}) {
    if (afterStop) PlayTone(0, 0);
    host.Advance(0.015);
    double start = host.now();
    PlayTone(440, 1);
    PlayTone(660, 1);
    EXPECT_GE(host.now() - start, 1 / kTicksPerSecond) << (afterStop ? "after a stop" : "first tone");
    PlayTone(0, 0);
  }
}

TEST_F(SoundTest, FrequencyAndLengthOutsideTheirRangesFailWithIllegalFunctionCall) {
  struct Case {
    double frequency;
    double ticks;
    int error;
  };
  const std::vector<Case> cases = {
      {0, 1, 0},
      {37, 1, 0},
      {32767, 1, 0},
      {36, 1, kIllegalFunctionCall},
      {32768, 1, kIllegalFunctionCall},
      {-440, 1, kIllegalFunctionCall},
      {440, -1, kIllegalFunctionCall},
      {NAN, 1, kIllegalFunctionCall},
      {440, NAN, kIllegalFunctionCall},
      {440, 65535, 0},
      {440, 65536, kIllegalFunctionCall},
      {440, INFINITY, kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    PlayTone(0, 0);
    EXPECT_EQ(ErrorOf([&] { PlayTone(c.frequency, c.ticks); }), c.error)
        << "frequency " << c.frequency << ", ticks " << c.ticks;
  }
}

TEST_F(ClockTest, TimeOfDayAdvancesInTicksOf18Point2HzReportedInHundredths) {
  host.SetTimeOfDay(3600);
  std::vector<float> values;
  double end = host.now() + 2.0;
  while (host.now() < end) {
    float value = SecondsSinceMidnight();
    if (values.empty() || value != values.back()) values.push_back(value);
    host.Advance(0.001);
  }
  EXPECT_NEAR(static_cast<double>(values.size()), 2.0 * kTicksPerSecond, 1.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], static_cast<float>(std::nearbyint(values[i] * 100.0) / 100.0)) << values[i];
    if (i > 0) {
      float step = values[i] - values[i - 1];
      EXPECT_TRUE(std::fabs(step - 0.05f) < 0.003f || std::fabs(step - 0.06f) < 0.003f) << step;
    }
  }
}

TEST_F(ClockTest, TimeOfDayWrapsAtMidnight) {
  host.SetTimeOfDay(86400 - 0.2);
  EXPECT_GT(SecondsSinceMidnight(), 86399.7f);
  host.Advance(0.3);
  EXPECT_LT(SecondsSinceMidnight(), 0.2f);
}

TEST_F(ClockTest, WaitSecondsLastsItsTimeEvenAcrossMidnight) {
  for (double startOfDay : {43200.0, 86400 - 0.02, 86400 - 0.5}) {
    for (double seconds : {0.05, 1.0}) {
      host.SetTimeOfDay(startOfDay);
      double before = host.now();
      WaitSeconds(seconds);
      double waited = host.now() - before;
      // The clock moves in ticks of 1/18.2 s: a wait ends within a tick of its time.
      EXPECT_GT(waited, seconds - 1 / kTicksPerSecond) << startOfDay << " " << seconds;
      EXPECT_LT(waited, seconds + 1 / kTicksPerSecond + 0.01) << startOfDay << " " << seconds;
    }
  }
}

TEST_F(ClockTest, WaitOfNoLengthEndsAtOnce) {
  for (double seconds : {0.0, -1.0, static_cast<double>(NAN)}) {
    double before = host.now();
    WaitSeconds(seconds);
    EXPECT_LT(host.now() - before, 0.01) << seconds;
  }
}

TEST_F(ClockTest, DateAndTimeStringsComeFromTheLocalTime) {
  EXPECT_EQ(CurrentDate(), "06-15-2026");
  EXPECT_EQ(CurrentTime(), "12:00:00");
  host.SetLocalTime(1999, 12, 31, 23, 59, 59.5);
  EXPECT_EQ(CurrentDate(), "12-31-1999");
  EXPECT_EQ(CurrentTime(), "23:59:59");
  host.Advance(0.6);
  EXPECT_EQ(CurrentDate(), "01-01-2000");
  EXPECT_EQ(CurrentTime(), "00:00:00");
}

std::vector<float> Draw(int count) {
  std::vector<float> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(RandomUnit());
  return numbers;
}

TEST_F(RandomTest, SameSequenceOnEveryStartUntilSeeded) {
  std::vector<float> first = Draw(50);
  PlatformInit(host);
  EXPECT_EQ(Draw(50), first);

  SeedRandom(43200.5);
  std::vector<float> seeded = Draw(50);
  EXPECT_NE(seeded, first);
  SeedRandom(43200.5);
  EXPECT_EQ(Draw(50), seeded) << "the same seed gives the same sequence";
  SeedRandom(43200.55);
  EXPECT_NE(Draw(50), seeded) << "a time of day one tick later gives another";
}

TEST_F(RandomTest, NumbersLieInZeroToOneAndSpreadEvenly) {
  SeedRandom(1);
  std::vector<int> buckets(10, 0);
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    float r = RandomUnit();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ++buckets[static_cast<int>(r * 10)];
  }
  for (int b : buckets) EXPECT_NEAR(b, count / 10, count / 100);
}

}  // namespace
}  // namespace zorax
