// The speaker: exact tone lengths, the start delay, click-free edges, phase
// kept across tones, and stopping at once.
#include "hosts/sdl/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zorax::sdl {
namespace {

constexpr int kRate = 48000;
const int kDelay = static_cast<int>(std::lround(SpeakerSynth::kStartDelaySeconds * kRate));
const int kRamp = static_cast<int>(std::lround(SpeakerSynth::kRampSeconds * kRate));

std::vector<float> Take(SpeakerSynth& synth, int count) {
  std::vector<float> out(count);
  synth.Render(out.data(), count);
  return out;
}

// The explosion's run of 601 short tones, each sent when the one before has
// ended by the game's clock: no drift from rounding each to whole samples,
// and one start delay only.
TEST(SpeakerSynth, RunOfShortTonesKeepsItsExactLength) {
  SpeakerSynth synth(kRate);
  const double length = 0.05 / 18.2;  // 132.5 samples
  double gameClock = 0;
  long long rendered = 0;
  for (int i = 0; i < 601; ++i) {
    synth.Tone(i % 7 == 0 ? 0 : 40 + 1.7 * i, length);
    gameClock += length;
    // Play up to where the game's clock now is.
    auto upTo = static_cast<long long>(gameClock * kRate);
    if (upTo > rendered) {
      Take(synth, static_cast<int>(upTo - rendered));
      rendered = upTo;
    }
    ASSERT_FALSE(synth.Idle()) << "ran dry before tone " << i + 1;
  }
  while (!synth.Idle()) {
    Take(synth, 1);
    ++rendered;
  }
  EXPECT_NEAR(static_cast<double>(rendered), kDelay + 601 * length * kRate, 1.0);
}

TEST(SpeakerSynth, StartsAfterTheDelayAndFadesInAndOut) {
  SpeakerSynth synth(kRate);
  const int toneSamples = 4800;
  synth.Tone(1000, toneSamples / static_cast<double>(kRate));
  std::vector<float> out = Take(synth, kDelay + toneSamples + 4 * kRamp);
  for (int i = 0; i < kDelay; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  float peak = 0;
  for (int i = 0; i < kRamp; ++i) {
    // No jump at the start: the level grows over the ramp.
    EXPECT_LE(std::fabs(out[kDelay + i]), SpeakerSynth::kVolume * (i + 1.0f) / kRamp + 1e-6f) << i;
  }
  for (int i = kDelay + kRamp; i < kDelay + toneSamples; ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_GT(peak, 0.9f * SpeakerSynth::kVolume);
  EXPECT_LE(peak, 1.01f * SpeakerSynth::kVolume);
  const int end = kDelay + toneSamples;
  for (int i = 0; i < kRamp; ++i) {
    EXPECT_LE(std::fabs(out[end + i]), SpeakerSynth::kVolume * (kRamp - i) / kRamp + 1e-6f) << i;
  }
  for (int i = end + kRamp; i < static_cast<int>(out.size()); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_TRUE(synth.Idle());
}

TEST(SpeakerSynth, ConsecutiveTonesContinueThePhase) {
  SpeakerSynth split(kRate), whole(kRate);
  split.Tone(440, 0.25);
  split.Tone(440, 0.25);
  whole.Tone(440, 0.5);
  EXPECT_EQ(Take(split, kDelay + kRate / 2 + 100), Take(whole, kDelay + kRate / 2 + 100));
}

TEST(SpeakerSynth, SilentAndInaudibleTonesAreQuiet) {
  SpeakerSynth synth(kRate);
  synth.Tone(0, 0.05);
  synth.Tone(30000, 0.05);  // beyond what the samples can carry
  std::vector<float> out = Take(synth, kDelay + kRate / 10);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(synth.Idle());
}

TEST(SpeakerSynth, StopClearsTheQueueAtOnce) {
  SpeakerSynth synth(kRate);
  synth.Tone(500, 1.0);
  synth.Tone(600, 1.0);
  Take(synth, kDelay + 1000);
  synth.Tone(0, 0);
  EXPECT_TRUE(synth.Idle());
  std::vector<float> out = Take(synth, 2 * kRamp + 10);
  for (int i = kRamp; i < static_cast<int>(out.size()); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // The next tone starts a new run, with its own delay.
  synth.Tone(500, 0.01);
  out = Take(synth, kDelay);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(SpeakerSynth, BadLengthsAreIgnored) {
  SpeakerSynth synth(kRate);
  synth.Tone(440, -1);
  synth.Tone(440, std::nan(""));
  synth.Tone(-5, 0.1);
  EXPECT_TRUE(synth.Idle());
}

}  // namespace
}  // namespace zorax::sdl
