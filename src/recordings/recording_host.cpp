// The recording host and the recording file.
#include "recordings/recording_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "machine/platform.h"

namespace zorax::replay {

namespace {
// Rounds to the nearest whole unit, so 1.2345678 s at scale 1e6 gives 1234568. A NaN or an
// infinity gives 0. The ±2e18 bound keeps any difference of two results within about 4e18, below
// the int64 maximum of about 9.2e18.
std::int64_t Whole(double value, double scale) {
  if (!std::isfinite(value)) return 0;
  double scaled = std::nearbyint(value * scale);
  // Within a quarter of the range, so that the difference of any two fits.
  if (scaled > 2.0e18) return static_cast<std::int64_t>(2.0e18);
  if (scaled < -2.0e18) return static_cast<std::int64_t>(-2.0e18);
  return static_cast<std::int64_t>(scaled);
}
}  // namespace

RecordingHost::RecordingHost(Host& inner, Writer& writer, std::function<double()> realTime)
    : inner_(inner), writer_(writer), realTime_(std::move(realTime)) {
  // The default lambda captures this, so it reads the inner host's steady clock only while this
  // host lives.
  if (!realTime_) realTime_ = [this] { return inner_.SteadySeconds(); };
  // The first flush therefore comes kFlushSeconds (2 s) after construction, not at the first call.
  lastFlush_ = realTime_();
}

RecordingHost::~RecordingHost() { SetInputTap(nullptr); }

template <typename Action>
void RecordingHost::Guarded(Action&& action) {
  try {
    action();
  } catch (const ExitRequest& request) {
    writer_.Exit(request.status);
    throw;
  }
}

// A mark is written only when at least kMarkMicros has passed since the writer's last steady value
// or mark. With a last value of 1,000,000, a time of 1,015,000 writes nothing and 1,020,000 writes
// a mark. A steady reading the game made therefore also postpones the next mark.
void RecordingHost::Tick(bool mark) {
  double now = realTime_();
  if (mark) {
    std::int64_t micros = Whole(now, 1e6);
    if (micros - writer_.lastMicros() >= kMarkMicros) writer_.Mark(micros);
  }
  if (now - lastFlush_ >= kFlushSeconds) {
    writer_.Flush();
    lastFlush_ = now;
  }
}

// Each call is written first, then the real host answers it: a real host
// that ends the program on any of its calls (a bound on a test's run) ends
// it right after that call's step.
void RecordingHost::Present(const std::uint8_t* pixels, int width, int height) {
  writer_.Plain(Call::kPresent);
  Guarded([&] {
    Tick(true);
    inner_.Present(pixels, width, height);
  });
}

void RecordingHost::PumpEvents() {
  // The tap is set only around the inner pump, so Keystroke, Release and Port collect this pump's
  // inputs alone. The Pump step is written afterwards because its inputs are known only then. On
  // an exit, the inputs gathered so far still go before the exit step.
  inputs_.clear();
  try {
    Tick(true);
    SetInputTap(this);
    inner_.PumpEvents();
  } catch (const ExitRequest& request) {
    SetInputTap(nullptr);
    writer_.Pump(inputs_);
    writer_.Exit(request.status);
    throw;
  }
  SetInputTap(nullptr);
  writer_.Pump(inputs_);
}

void RecordingHost::Keystroke(std::string_view keystroke, int key, bool repeat) {
  Input input;
  input.kind = Input::Kind::kKeystroke;
  input.keystroke = std::string(keystroke);
  input.key = key;
  input.repeat = repeat;
  inputs_.push_back(std::move(input));
}

void RecordingHost::Release(int key) {
  Input input;
  input.kind = Input::Kind::kRelease;
  input.key = key;
  inputs_.push_back(std::move(input));
}

void RecordingHost::Port(const PortState& port) {
  // Hosts publish the port at every pump; only a change is news.
  if (portKnown_ && port.present == lastPort_.present && port.x == lastPort_.x && port.y == lastPort_.y &&
      port.bottom == lastPort_.bottom && port.top == lastPort_.top) {
    return;
  }
  // The first reading is always recorded, because portKnown_ starts false.
  portKnown_ = true;
  lastPort_ = port;
  Input input;
  input.kind = Input::Kind::kPort;
  input.port = port;
  inputs_.push_back(input);
}

double RecordingHost::SteadySeconds() {
  double value = 0;
  try {
    // Tick(false) writes no mark here. On an exit, the last value the game saw is written, so the
    // step still carries an answer.
    Tick(false);
    value = inner_.SteadySeconds();
  } catch (const ExitRequest& request) {
    writer_.Steady(lastGameMicros_);
    writer_.Exit(request.status);
    throw;
  }
  std::int64_t micros = Whole(value, 1e6);
  // The game never sees this clock go back.
  if (micros < lastGameMicros_) micros = lastGameMicros_;
  lastGameMicros_ = micros;
  writer_.Steady(micros);
  return SteadySecondsFrom(micros);
}

double RecordingHost::LocalSeconds() {
  double value = 0;
  try {
    Tick(true);
    value = inner_.LocalSeconds();
  } catch (const ExitRequest& request) {
    writer_.Local(lastGameMillis_);
    writer_.Exit(request.status);
    throw;
  }
  std::int64_t millis = Whole(value, 1e3);
  // Unlike the steady clock, local time is not held back and may go backwards.
  lastGameMillis_ = millis;
  writer_.Local(millis);
  return LocalSecondsFrom(millis);
}

void RecordingHost::Sleep(double seconds) {
  writer_.Plain(Call::kSleep);
  Guarded([&] {
    Tick(true);
    inner_.Sleep(seconds);
  });
}

void RecordingHost::Yield(double seconds) {
  writer_.Plain(Call::kYield);
  Guarded([&] {
    Tick(true);
    inner_.Yield(seconds);
  });
}

void RecordingHost::Tone(double frequency, double seconds) {
  writer_.Plain(Call::kTone);
  Guarded([&] {
    Tick(true);
    inner_.Tone(frequency, seconds);
  });
}

void RecordingHost::Finish(int status) {
  SetInputTap(nullptr);
  writer_.End(status);
}

// ---------------------------------------------------------------------------

RecordingFile::~RecordingFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordingFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  partPath_ = path + ".part";
  // O_TRUNC empties a FILE.part left over from an earlier run.
  fd_ = OpenHostDescriptor(partPath_, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd_ < 0) {
    error = partPath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RecordingFile::Append(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  // Writes can be partial, so the loop continues from where the last one stopped. EINTR is
  // retried, and a failure's text is kept in error_.
  while (size > 0) {
    ssize_t put = ::write(fd_, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = partPath_ + ": " + std::strerror(errno);
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool RecordingFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = error_.empty() ? partPath_ + ": not open" : error_;
    return false;
  }
  int fd = fd_;
  // fd_ is cleared before anything can fail, so the destructor never closes this descriptor a
  // second time.
  fd_ = -1;
  // An EINVAL from the flush is not counted as a failure.
  if (FlushHostDescriptor(fd) != 0 && errno != EINVAL) {
    error = partPath_ + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    error = partPath_ + ": " + std::strerror(errno);
    return false;
  }
  // The rename comes only after a successful close. If it fails, the recording stays as FILE.part.
  if (ReplaceHostFile(partPath_, path_) != 0) {
    error = "cannot rename " + partPath_ + " to " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zorax::replay
