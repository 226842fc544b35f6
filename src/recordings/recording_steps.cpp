// The recording file read back: its blocks unpacked and the steps inside,
// and whole files read for the tests and tools.
#include "recordings/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "machine/platform.h"
#include "recordings/recording_format.h"

namespace zorax::replay {

using namespace format;

// The block head is a 32-bit length and then a 32-bit checksum of the packed bytes. filePos_
// counts from the start of the whole file, while file_ holds only the bytes from offset base_
// onward. So `size` is the file's end offset, and `filePos_ - base_` indexes into file_.
bool Reader::NextBlock() {
  Stream& s = *stream_;
  const std::size_t size = base_ + file_.size();
  // Stopping exactly on a block boundary means no block was ever torn. It means the recording
  // simply never got its end step.
  if (filePos_ == size) {
    return Fail(Problem::kCutOff, "the recording stops after " + StepText(steps_) + " (" + ByteText(size) +
                                      ") without its end: the program that made it was stopped");
  }
  if (size - filePos_ < kBlockHead) {
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", in the head of the block at " +
                                      ByteText(filePos_) + " (after " + StepText(steps_) + ")");
  }
  std::uint32_t length = GetU32(file_, filePos_ - base_);
  std::uint32_t crc = GetU32(file_, filePos_ - base_ + 4);
  if (length == 0 || length > kMaxBlockBytes) {
    return Fail(Problem::kDamaged, "the block at " + ByteText(filePos_) + " has an impossible length (" +
                                       std::to_string(length) + " bytes)");
  }
  // This is written as a subtraction from the bytes left, so a length near kMaxBlockBytes cannot
  // overflow the sum `filePos_ + kBlockHead + length`.
  if (size - filePos_ - kBlockHead < length) {
    return Fail(Problem::kCutOff, "cut off at " + ByteText(size) + ", inside the block of " +
                                      std::to_string(length) + " bytes at " + ByteText(filePos_) +
                                      " (after " + StepText(steps_) + ")");
  }
  const char* data = file_.data() + (filePos_ - base_) + kBlockHead;
  if (Crc(data, length) != crc) {
    return Fail(Problem::kDamaged,
                "the block at " + ByteText(filePos_) + " is damaged: its checksum does not match");
  }
  s.blockStart = filePos_;
  // zlib's next_in is not const, but inflate only reads through it. The pointer stays valid only
  // while file_ is unchanged.
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  s.z.avail_in = length;
  // The position moves past the block as soon as it is handed to zlib. Anything later that needs
  // the file offset of unread input works back from here, as in `filePos_ - avail_in`.
  filePos_ += kBlockHead + length;
  ++s.blocksRead;
  return true;
}

bool Reader::Pull() {
  Stream& s = *stream_;
  if (problem_ != Problem::kNone || streamEnded_) return false;
  // A new block is fetched only when zlib has neither input left nor output it could not fit last
  // time. Returning true just tells Need to loop again.
  if (s.z.avail_in == 0 && !s.moreOut) return NextBlock();
  // Keep what is still to be read at the front.
  if (outPos_ > 0) {
    // The bytes already read are dropped by sliding the unread tail to the front. For example,
    // with outPos_ 10 and outEnd_ 25, 15 bytes move to offset 0 and outEnd_ becomes 15.
    std::memmove(out_.data(), out_.data() + outPos_, outEnd_ - outPos_);
    outEnd_ -= outPos_;
    outPos_ = 0;
  }
  if (out_.size() < outEnd_ + kUnpackPiece) out_.resize(outEnd_ + kUnpackPiece);
  s.z.next_out = reinterpret_cast<Bytef*>(out_.data() + outEnd_);
  s.z.avail_out = static_cast<uInt>(kUnpackPiece);
  int result = inflate(&s.z, Z_NO_FLUSH);
  // A completely filled piece means inflate may still hold output even with no input left. This
  // flag stops Pull from jumping to the next block too early.
  s.moreOut = s.z.avail_out == 0;
  outEnd_ += kUnpackPiece - s.z.avail_out;
  if (result == Z_STREAM_END) {
    streamEnded_ = true;
    s.moreOut = false;
    // The zlib stream must end together with the last block of the file. Leftover input in this
    // block, or further blocks after it, counts as damage. `at` is the file offset of the first
    // such byte.
    if (s.z.avail_in != 0 || filePos_ != base_ + file_.size()) {
      std::size_t at = filePos_ - s.z.avail_in;
      return Fail(Problem::kDamaged, "there are bytes after the end of the steps, from " + ByteText(at));
    }
    return true;
  }
  // Z_BUF_ERROR here only means inflate could make no progress. It is not an error: the next Pull
  // will load another block.
  if (result == Z_BUF_ERROR) {
    // Nothing more from this block: the next one follows.
    s.moreOut = false;
    return true;
  }
  if (result != Z_OK) {
    std::string why = s.z.msg != nullptr ? s.z.msg : "bad data";
    return Fail(Problem::kDamaged,
                "the block at " + ByteText(s.blockStart) + " cannot be unpacked (" + why + ")");
  }
  return true;
}

// Need loops until `count` unread bytes sit in out_. It fails once the zlib stream has ended with
// fewer bytes than that, or once Pull reports a problem.
bool Reader::Need(std::size_t count) {
  while (outEnd_ - outPos_ < count) {
    if (streamEnded_) {
      return Fail(Problem::kDamaged, "the steps stop in " + StepText(steps_ + 1) + ", without the end step");
    }
    if (!Pull()) return false;
  }
  return true;
}

bool Reader::Byte(std::uint8_t& out) {
  // Nearly every byte is there already: no call for it.
  if (outPos_ == outEnd_ && !Need(1)) return false;
  out = static_cast<std::uint8_t>(out_[outPos_++]);
  return true;
}

// Each byte carries 7 bits, low bits first, and a set high bit means more follow. For example, the
// bytes 0xAC 0x02 decode to 0x2C + (2 << 7) = 300.
bool Reader::Varint(std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b;
    if (!Byte(b)) return false;
    // At shift 63 only bit 0 still fits in 64 bits, so any value bit from 0x02 to 0x40 would be
    // lost. A set 0x80 at this point also ends the loop and fails below.
    if (shift == 63 && (b & 0x7E) != 0) break;
    out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return Fail(Problem::kDamaged, "a number too long for 64 bits in " + StepText(steps_ + 1));
}

bool Reader::Signed(std::int64_t& out) {
  std::uint64_t u;
  if (!Varint(u)) return false;
  // This undoes the zigzag encoding: the low bit is the sign and the rest is the magnitude. `~(u &
  // 1) + 1` is all ones when the low bit is set. So 3 becomes 1 ^ -1 = -2, and 2 becomes 1.
  out = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  return true;
}

bool Reader::ReadInputs(std::vector<Input>& inputs) {
  std::uint64_t count;
  if (!Varint(count)) return false;
  // An events step with inputs always has at least one input, because the writer uses the plain
  // pump code when there are none.
  if (count == 0 || count > kMaxInputsPerPump) {
    return Fail(Problem::kDamaged,
                "events with " + std::to_string(count) + " inputs in " + StepText(steps_ + 1));
  }
  inputs.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t code;
    if (!Byte(code)) return false;
    Input input;
    if (code == kInKeystroke) {
      std::uint8_t flags, length;
      if (!Byte(flags) || !Byte(length)) return false;
      // The writer sets the repeat flag only together with the known flag, so a repeat without a
      // known key is rejected.
      if ((flags & ~(kKeyKnown | kKeyRepeat)) != 0 || flags == kKeyRepeat) {
        return Fail(Problem::kDamaged,
                    "a keystroke in " + StepText(steps_ + 1) + " has flags this program does not know");
      }
      // The writer keeps at most the first 2 bytes of a keystroke.
      if (length < 1 || length > 2) {
        return Fail(Problem::kDamaged,
                    "a keystroke of " + std::to_string(length) + " characters in " + StepText(steps_ + 1));
      }
      if (!Need(length)) return false;
      input.kind = Input::Kind::kKeystroke;
      input.keystroke = out_.substr(outPos_, length);
      outPos_ += length;
      if (flags & kKeyKnown) {
        std::int64_t key;
        if (!Signed(key)) return false;
        // A key of 0 is written as "unknown" and never with the known flag, so a known key of 0
        // cannot come from the writer.
        if (key == 0 || key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max()) {
          return Fail(Problem::kDamaged,
                      "a keystroke of key " + std::to_string(key) + " in " + StepText(steps_ + 1));
        }
        input.key = static_cast<int>(key);
        input.repeat = (flags & kKeyRepeat) != 0;
      }
    } else if (code == kInRelease) {
      std::int64_t key;
      if (!Signed(key)) return false;
      if (key < std::numeric_limits<int>::min() || key > std::numeric_limits<int>::max()) {
        return Fail(Problem::kDamaged,
                    "a key let go of number " + std::to_string(key) + " in " + StepText(steps_ + 1));
      }
      input.kind = Input::Kind::kRelease;
      input.key = static_cast<int>(key);
    } else if (code == kInPort) {
      std::uint8_t bits, x, y;
      if (!Byte(bits) || !Byte(x) || !Byte(y)) return false;
      if ((bits & ~(kPortPresent | kPortBottom | kPortTop)) != 0) {
        return Fail(Problem::kDamaged,
                    "a game-port reading in " + StepText(steps_ + 1) + " has unknown bits");
      }
      input.kind = Input::Kind::kPort;
      input.port =
          PortState{(bits & kPortPresent) != 0, x, y, (bits & kPortBottom) != 0, (bits & kPortTop) != 0};
    } else {
      return Fail(Problem::kDamaged,
                  "unknown input code " + std::to_string(code) + " in " + StepText(steps_ + 1));
    }
    inputs.push_back(std::move(input));
  }
  return true;
}

namespace {
// This stores the sum in `out` and returns false if the 64-bit addition overflowed.
bool AddChecked(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}
}  // namespace

// Next guards against recordings that could not come from a real run. Every call and mark spends
// one unit of allowance_. A clock reading that moves past the highest one seen so far adds
// kStepsPerSecond units per second of advance, capped at kStillSteps. For example, an advance of
// 500000 microseconds adds half of kStepsPerSecond.
bool Reader::Next(Event& event) {
  if (!NextEntry(event)) return false;
  if (event.kind != Event::Kind::kCall && event.kind != Event::Kind::kMark) return true;
  const bool clock = event.kind == Event::Kind::kMark || event.call == Call::kSteadySeconds;
  // Only forward movement past the high mark earns allowance. A clock that goes back and forth
  // again earns nothing twice.
  if (clock && event.value > clockHigh_) {
    // Differences as doubles: any two 64-bit readings apart.
    double seconds = (static_cast<double>(event.value) - static_cast<double>(clockHigh_)) / 1e6;
    allowance_ = std::min(kStillSteps, allowance_ + seconds * kStepsPerSecond);
    clockHigh_ = event.value;
  }
  allowance_ -= 1;
  if (allowance_ < 0) {
    return Fail(
        Problem::kDamaged,
        "not a real run: by " + StepText(steps_) + " its steps outrun its clock (a real run takes at most " +
            std::to_string(static_cast<long>(kStillSteps)) + " steps with its clock standing still, and " +
            std::to_string(static_cast<long>(kStepsPerSecond)) + " for each second on it)");
  }
  return true;
}

// NextEntry decodes one step code and its operands into `event`. It keeps the running clock bases
// lastMicros_ and lastMillis_ in step with the writer's deltas. It counts steps_ only for calls,
// not for marks, exits or the end.
bool Reader::NextEntry(Event& event) {
  if (problem_ != Problem::kNone || ended_ || !stream_->open) return false;
  std::uint8_t code;
  if (!Byte(code)) return false;
  event.inputs.clear();
  event.value = 0;
  event.kind = Event::Kind::kCall;
  auto call = [&](Call c) {
    event.call = c;
    ++steps_;
    return true;
  };
  std::int64_t delta = 0;
  switch (code) {
    case kOpPresent:
      return call(Call::kPresent);
    case kOpSleep:
      return call(Call::kSleep);
    case kOpYield:
      return call(Call::kYield);
    case kOpTone:
      return call(Call::kTone);
    case kOpPump:
      return call(Call::kPumpEvents);
    case kOpPumpInputs:
      if (!ReadInputs(event.inputs)) return false;
      return call(Call::kPumpEvents);
    // The "same" codes carry no operand: they repeat the last value. The "next" local code means a
    // delta of exactly 1.
    case kOpSteadySame:
      event.value = lastMicros_;
      return call(Call::kSteadySeconds);
    case kOpSteady:
    case kOpMark:
      if (!Signed(delta)) return false;
      if (!AddChecked(lastMicros_, delta, lastMicros_)) {
        return Fail(Problem::kDamaged, "a clock reading out of range in " + StepText(steps_ + 1));
      }
      event.value = lastMicros_;
      if (code == kOpMark) {
        event.kind = Event::Kind::kMark;
        return true;
      }
      return call(Call::kSteadySeconds);
    case kOpLocalSame:
    case kOpLocalNext:
    case kOpLocal:
      if (code == kOpLocalNext) {
        delta = 1;
      } else if (code == kOpLocal && !Signed(delta)) {
        return false;
      }
      if (!AddChecked(lastMillis_, delta, lastMillis_)) {
        return Fail(Problem::kDamaged, "a clock reading out of range in " + StepText(steps_ + 1));
      }
      event.value = lastMillis_;
      return call(Call::kLocalSeconds);
    case kOpExit:
    case kOpEnd: {
      std::int64_t status;
      if (!Signed(status)) return false;
      if (status < std::numeric_limits<int>::min() || status > std::numeric_limits<int>::max()) {
        return Fail(Problem::kDamaged, "an exit status out of range after " + StepText(steps_));
      }
      event.value = status;
      if (code == kOpExit) {
        if (steps_ == 0)
          return Fail(Problem::kDamaged, "the recording ends the program before its first step");
        event.kind = Event::Kind::kExit;
        return true;
      }
      event.kind = Event::Kind::kEnd;
      // Nothing may follow the end: the stream closes right after it.
      while (!streamEnded_ && outEnd_ == outPos_ && Pull()) {
      }
      // A cut-off here means the file ran out after the end step but before the zlib stream's end.
      // problem_ is cleared first, then set again with a message that names the missing last
      // block.
      if (problem_ == Problem::kCutOff) {
        // The stream's own end is missing: its last block was lost.
        problem_ = Problem::kNone;
        return Fail(Problem::kCutOff,
                    "the recording's last block is missing after its end step (" + StepText(steps_) + ")");
      }
      if (problem_ != Problem::kNone) return false;
      if (outEnd_ > outPos_) {
        return Fail(Problem::kDamaged, "there are steps after the end step (" + StepText(steps_) + ")");
      }
      ended_ = true;
      return true;
    }
    default:
      break;
  }
  // "0x%02X" for one byte needs at most 5 characters with the terminator.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  return Fail(Problem::kDamaged, std::string("unknown step code ") + hex + " in " + StepText(steps_ + 1));
}

// On failure `error` holds the reason, and `bytes` may keep whatever was read before the failure.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
  bytes.clear();
  int fd = OpenHostDescriptor(path, O_RDONLY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat fails, `st` stays zeroed, so S_ISDIR is false and errno is reported.
    error = S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno);
    ::close(fd);
    return false;
  }
  char piece[65536];
  for (;;) {
    ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    // Each piece is checked before it is appended, so the string never grows past 1 GiB.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      error = "it is larger than 1 GiB";
      ::close(fd);
      return false;
    }
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

}  // namespace zorax::replay
