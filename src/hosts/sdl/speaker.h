// The PC speaker as samples: a queue of square-wave tones played back to
// back, with exact lengths, a short start delay and click-free edges.
#pragma once

#include <cstdint>
#include <deque>

namespace zorax::sdl {

class SpeakerSynth {
 public:
  // A tone that arrives while the speaker is idle starts this late, so the
  // tones after it (each sent when the one before has ended by the game's
  // clock) arrive before they are needed.
  static constexpr double kStartDelaySeconds = 0.035;
  // Edges fade in and out over this many seconds instead of jumping.
  static constexpr double kRampSeconds = 0.0008;
  // A speaker is loud: a modest level.
  static constexpr float kVolume = 0.1f;
  // Far more tones than any sound effect queues; beyond this they are dropped.
  static constexpr std::size_t kMaxQueued = 8192;

  explicit SpeakerSynth(int sampleRate);

  // Appends a tone (frequency 0 = silence). seconds 0 stops at once and
  // forgets what was queued.
  void Tone(double frequency, double seconds);
  // Fills `out` with the next samples (mono, -1..1).
  void Render(float* out, int count);

  // Nothing queued and nothing sounding.
  bool Idle() const;
  int sampleRate() const { return sampleRate_; }

 private:
  struct Segment {
    double frequency;
    std::int64_t samples;
  };
  void Append(double frequency, double exactSamples);

  int sampleRate_;
  int rampSamples_;
  std::deque<Segment> queue_;
  double carry_ = 0;  // fraction of a sample owed to the next tone
  double phase_ = 0;  // of the square wave, 0..1, kept across tones
  double step_ = 0;   // phase step per sample of the sounding frequency
  float level_ = 0;   // envelope, 0..1
};

}  // namespace zorax::sdl
