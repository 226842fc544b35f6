// Recordings of a run: everything the host handed the game, in order, behind
// a header that keeps the files the run started from. The file:
//
//   "ZORAXREC", the format version (2 bytes; all numbers little-endian)
//   the header: its length (4 bytes), its fields, their CRC-32 (4 bytes)
//   blocks, each: its length (4 bytes), its CRC-32 (4 bytes), that many bytes
//
// The header's fields: the game's version (its length, 1 byte, and its
// text), from format 2 on the rules revision the run was played under (2
// bytes), the screen mode (1 byte), the start (8 bytes), then ZORAX.CFG and
// ZORAX.SCO (each present or not, 1 byte, its length, 4 bytes, its bytes).
// Later formats keep the version and the revision first, so that this
// reader can say which build made a recording it cannot read.
//
// The blocks joined are one zlib stream, flushed at the end of each block, so
// a recording cut off after any whole block still unpacks up to there. What
// it unpacks to is the list of steps: one per call the game made to its host
// (which call, and what a clock read answered or what the events brought),
// with marks of the real time between them for watching at the recorded pace,
// and an end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/platform.h"
#include "machine/rules.h"

namespace zorax::replay {

inline constexpr std::string_view kMagic = "ZORAXREC";
inline constexpr int kFormatVersion = 2;

// A data file as the run found it at its start.
struct SavedFile {
  bool present = false;  // false: missing or unreadable
  std::string bytes;
};

struct Header {
  int formatVersion = kFormatVersion;  // as read; a writer always writes its own
  std::string gameVersion;
  // The rules revision the run was played under; 0 in a recording of format
  // 1, which names none (revision 1 or 2). A writer writes the one in force.
  int rulesRevision = 0;
  bool fullscreen = false;     // the screen mode the player started in
  std::int64_t startedAt = 0;  // local time, milliseconds since 1970-01-01 (for people)
  SavedFile settings;          // ZORAX.CFG
  SavedFile scores;            // ZORAX.SCO
};

// The host calls, as the steps name them.
enum class Call : std::uint8_t {
  kPresent,
  kPumpEvents,
  kSteadySeconds,
  kLocalSeconds,
  kSleep,
  kYield,
  kTone
};
// "a picture", "events", ... for messages.
const char* CallName(Call call);

// Text a recording holds (the game's version, a name typed into a table) as
// a terminal may show it: plain printable ASCII, any other byte as '?'.
std::string PrintableText(std::string_view text);

// Clocks as the recording keeps them: the steady clock in whole microseconds,
// local time in whole milliseconds. Recording and playback hand the game
// exactly these values.
inline double SteadySecondsFrom(std::int64_t micros) { return static_cast<double>(micros) / 1e6; }
inline double LocalSecondsFrom(std::int64_t millis) { return static_cast<double>(millis) / 1e3; }

// One input that a PumpEvents call delivered.
struct Input {
  // kRelease: the host let `key` go (0: every key).
  enum class Kind : std::uint8_t { kKeystroke, kPort, kRelease };
  Kind kind = Kind::kKeystroke;
  std::string keystroke;  // one or two characters
  int key = 0;            // the key that gave the keystroke, 0 when the host did not say
  bool repeat = false;    // the keyboard's own repeat of a held key
  PortState port;         // axes 0..255; all 0 without a joystick
  bool operator==(const Input& other) const;
};

// One entry of the unpacked stream.
struct Event {
  enum class Kind : std::uint8_t {
    kCall,  // a host call: `call`; `value` the clock's answer; `inputs` what events brought
    kExit,  // the call before ended the program (ExitRequest): `value` the status
    kMark,  // the real time was `value` microseconds on the steady clock
    kEnd,   // the program ended with status `value`
  };
  Kind kind = Kind::kCall;
  Call call = Call::kPresent;
  std::int64_t value = 0;
  std::vector<Input> inputs;
};

// What a real run can hold. The game's busiest waits (a menu's stars, the
// keyboard polled while "You died!" shows) take about 150 steps while the
// steady clock stands still, and about 6,500 steps a second on it (measured
// on the desktop, see README "Replays"). A recording may hold more than that
// (300 times the first, 3 times the second), and no more: it may take at
// most kStillSteps steps and marks with its steady clock standing still,
// and kStepsPerSecond more for each second the clock moves on (up to
// kStillSteps again). Anything denser is no real run. The rate follows what
// checking costs: the dearest steps there are (the title's wait, each pass
// moving the menu's stars) at this rate cost about 3 times the dearest real
// seconds (README "Replays", "What a recording is refused for").
inline constexpr double kStillSteps = 50000;
inline constexpr double kStepsPerSecond = 20000;

// Writes a recording as it goes. Bytes reach the sink only in whole blocks
// (the header at once), so whatever the sink holds is a readable recording.
class Writer {
 public:
  // Called with bytes to append; returns false when they could not be kept.
  using Sink = std::function<bool(const void* data, std::size_t size)>;

  Writer(const Header& header, Sink sink);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A call that answered nothing (Present, Sleep, Yield, Tone).
  void Plain(Call call);
  void Steady(std::int64_t micros);
  void Local(std::int64_t millis);
  void Pump(const std::vector<Input>& inputs);
  void Exit(int status);
  void Mark(std::int64_t micros);
  // The end: the last block, the stream closed. Nothing can follow.
  void End(int status);
  // Everything so far out as a block.
  void Flush();

  // False once the sink failed or the stream could not be packed; from then
  // on nothing more is written.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool ended() const { return ended_; }
  std::uint64_t steps() const { return steps_; }
  std::uint64_t bytesWritten() const { return written_; }
  // Microseconds of the last steady reading or mark.
  std::int64_t lastMicros() const { return lastMicros_; }

 private:
  void Op(std::uint8_t code);
  void Varint(std::uint64_t value);
  void Signed(std::int64_t value);
  void Pack(int flush);
  void Emit(const void* data, std::size_t size);

  Sink sink_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string raw_;     // steps not yet packed
  std::string packed_;  // packed bytes not yet in a block
  std::string error_;
  bool ended_ = false;
  std::uint64_t steps_ = 0;
  std::uint64_t written_ = 0;
  std::int64_t lastMicros_ = 0;
  std::int64_t lastMillis_ = 0;
};

// Reads a recording held in memory. The header is read at once; the steps
// are unpacked as they are asked for.
class Reader {
 public:
  enum class Problem {
    kNone,
    kDamaged,  // not a recording, or bytes that do not add up
    kCutOff,   // ends before its end step (the program was stopped, or the file cut)
    kNewer,    // made by a newer build: a later format or rules revision (header() has what could be read)
  };

  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Takes the file's bytes and reads the header. False when the file is no
  // readable recording (problem() and message() say why).
  bool Open(std::string bytes);
  // The same from the file at `path` (a file, or a pipe: read in order, and
  // at most 1 GiB). The header's data files are held once, in header(); the
  // blocks once, as they stand in the file.
  bool OpenFile(const std::string& path);
  const Header& header() const { return header_; }

  // The next entry. False when there is none: after the end step (problem()
  // kNone), or at a fault (problem() and message() say what and where),
  // among them steps that outrun the clock (kStillSteps, kStepsPerSecond).
  bool Next(Event& event);

  Problem problem() const { return problem_; }
  const std::string& message() const { return message_; }
  // Calls read so far.
  std::uint64_t steps() const { return steps_; }
  bool ended() const { return ended_; }

 private:
  struct Source;
  void Reset();
  bool ReadHead(Source& input);
  bool StartUnpacking();
  bool Fail(Problem problem, std::string message);
  bool NextEntry(Event& event);
  bool Pull();
  bool Need(std::size_t count);
  bool NextBlock();
  bool Byte(std::uint8_t& out);
  bool Varint(std::uint64_t& out);
  bool Signed(std::int64_t& out);
  bool ReadInputs(std::vector<Input>& inputs);

  std::string file_;  // the file's bytes from base_ on
  std::size_t base_ = 0;
  std::size_t filePos_ = 0;  // next block, from the file's start
  Header header_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool streamEnded_ = false;
  // Unpacked bytes: read up to outPos_, unpacked up to outEnd_. The buffer
  // only grows, so it is zeroed once, not at every piece unpacked.
  std::string out_;
  std::size_t outPos_ = 0;
  std::size_t outEnd_ = 0;
  Problem problem_ = Problem::kNone;
  std::string message_;
  bool ended_ = false;
  std::uint64_t steps_ = 0;
  std::int64_t lastMicros_ = 0;
  std::int64_t lastMillis_ = 0;
  // Steps and marks the recording may still take before its clock moves on,
  // and the furthest its steady clock has come.
  double allowance_ = kStillSteps;
  std::int64_t clockHigh_ = 0;
};

// The whole file into `bytes`; false with `error` set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

}  // namespace zorax::replay
