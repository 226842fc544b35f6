// The recording host: stands between the game and the real host, passes
// every call on, and writes down which call it was and what the real host
// answered (clock readings, the keystrokes and game-port readings its events
// brought, an ExitRequest). The clocks are kept to the microsecond (steady)
// and the millisecond (local time), and the game is handed exactly the value
// kept, so a playback answers every read the same.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine/host.h"
#include "machine/platform.h"
#include "recordings/recording.h"

namespace zorax::replay {

class RecordingHost : public Host, private InputTap {
 public:
  // Real time between two marks, and between two flushed blocks.
  static constexpr std::int64_t kMarkMicros = 20000;
  static constexpr double kFlushSeconds = 2.0;

  // `realTime` tells the time for the marks and flushes, in seconds on the
  // inner host's steady clock; by default that clock itself. A host whose
  // clock reads cost it time (the headless one) passes a reading that does
  // not.
  RecordingHost(Host& inner, Writer& writer, std::function<double()> realTime = {});
  ~RecordingHost() override;

  void Present(const std::uint8_t* pixels, int width, int height) override;
  void PumpEvents() override;
  double SteadySeconds() override;
  double LocalSeconds() override;
  void Sleep(double seconds) override;
  void Yield(double seconds) override;
  void Tone(double frequency, double seconds) override;

  // The program ended with `status`: the end step and the last block.
  void Finish(int status);

 private:
  void Keystroke(std::string_view keystroke, int key, bool repeat) override;
  void Release(int key) override;
  void Port(const PortState& port) override;
  // Marks the real time and flushes a block when they are due.
  void Tick(bool mark);
  template <typename Action>
  void Guarded(Action&& action);

  Host& inner_;
  Writer& writer_;
  std::function<double()> realTime_;
  std::vector<Input> inputs_;
  PortState lastPort_;
  bool portKnown_ = false;
  double lastFlush_ = 0;
  std::int64_t lastGameMicros_ = 0;
  std::int64_t lastGameMillis_ = 0;
};

// A recording file written as it goes: into FILE.part beside FILE, renamed to
// FILE once it is complete. A recording cut short stays as FILE.part.
class RecordingFile {
 public:
  RecordingFile() = default;
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Creates FILE.part (replacing one left over). False with `error` set when
  // it cannot.
  bool Open(const std::string& path, std::string& error);
  // Appends; false when the bytes could not be written.
  bool Append(const void* data, std::size_t size);
  // Closes FILE.part and renames it to FILE. False with `error` set when
  // that failed (FILE.part then stays).
  bool Commit(std::string& error);
  const std::string& partPath() const { return partPath_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string partPath_;
  std::string error_;
};

}  // namespace zorax::replay
