// The speaker's tone queue rendered as a band-limited square wave.
#include "hosts/sdl/speaker.h"

#include <algorithm>
#include <cmath>

namespace zorax::sdl {

namespace {
// Smooths a jump of the square wave that falls between two samples, so high
// tones do not alias into a rasp. t is the phase (0..1), dt the step.
double EdgeCorrection(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}
}  // namespace

SpeakerSynth::SpeakerSynth(int sampleRate)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      rampSamples_(std::max(1, static_cast<int>(std::lround(kRampSeconds * sampleRate_)))) {}

bool SpeakerSynth::Idle() const { return queue_.empty(); }

void SpeakerSynth::Append(double frequency, double exactSamples) {
  if (queue_.size() >= kMaxQueued) return;
  // Whole samples now, the fraction carried into the next tone, so a long
  // run of short tones keeps its total length.
  double exact = exactSamples + carry_;
  auto samples = static_cast<std::int64_t>(std::llround(exact));
  carry_ = exact - static_cast<double>(samples);
  if (samples > 0) queue_.push_back({frequency, samples});
}

void SpeakerSynth::Tone(double frequency, double seconds) {
  if (seconds == 0) {
    queue_.clear();
    carry_ = 0;
    return;
  }
  if (!(seconds > 0) || !(seconds < 1e6) || !(frequency >= 0)) return;
  if (queue_.empty()) {
    carry_ = 0;
    Append(0, kStartDelaySeconds * sampleRate_);
  }
  Append(frequency, seconds * sampleRate_);
}

void SpeakerSynth::Render(float* out, int count) {
  const float rampStep = 1.0f / static_cast<float>(rampSamples_);
  for (int i = 0; i < count; ++i) {
    bool tone = false;
    if (!queue_.empty()) {
      const Segment& segment = queue_.front();
      // Frequencies the samples cannot carry are as inaudible as silence.
      tone = segment.frequency > 0 && segment.frequency < sampleRate_ * 0.45;
      if (tone) step_ = segment.frequency / sampleRate_;
    }
    // Fade towards the target; a fading tone keeps its last frequency.
    if (tone) {
      level_ = std::min(1.0f, level_ + rampStep);
    } else {
      level_ = std::max(0.0f, level_ - rampStep);
    }
    float sample = 0;
    if (level_ > 0 && step_ > 0) {
      double wave = phase_ < 0.5 ? 1.0 : -1.0;
      wave += EdgeCorrection(phase_, step_);
      double half = phase_ + 0.5;
      wave -= EdgeCorrection(half - std::floor(half), step_);
      sample = static_cast<float>(wave) * level_ * kVolume;
    }
    if (level_ > 0) {
      phase_ += step_;
      phase_ -= std::floor(phase_);
    }
    out[i] = sample;
    if (!queue_.empty() && --queue_.front().samples <= 0) queue_.pop_front();
  }
}

}  // namespace zorax::sdl
