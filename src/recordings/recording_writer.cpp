// The recording file written: its header, its blocks of one zlib stream,
// and the steps inside.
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

// ---------------------------------------------------------------------------
// Writing.

struct Writer::Stream {
  z_stream z{};
  bool open = false;
};

Writer::Writer(const Header& header, Sink sink)
    : sink_(std::move(sink)), stream_(std::make_unique<Stream>()) {
  // The header is the magic, the format version, then the encoded header's length, its bytes and
  // their checksum. It is written unpacked, ahead of the zlib stream.
  std::string out(kMagic);
  PutU16(out, kFormatVersion);
  std::string h = EncodeHeader(header);
  PutU32(out, static_cast<std::uint32_t>(h.size()));
  out += h;
  PutU32(out, Crc(h.data(), h.size()));
  Emit(out.data(), out.size());
  if (deflateInit2(&stream_->z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    // The `ok()` test keeps the first error, so a failed header write is not replaced by this one.
    if (ok()) error_ = "cannot start packing";
    return;
  }
  stream_->open = true;
}

Writer::~Writer() {
  if (stream_->open) deflateEnd(&stream_->z);
}

// Once one write fails, error_ is set and every later Emit is dropped. written_ counts only bytes
// the sink accepted.
void Writer::Emit(const void* data, std::size_t size) {
  if (!ok()) return;
  if (!sink_(data, size)) {
    error_ = "the recording could not be written";
    return;
  }
  written_ += size;
}

void Writer::Op(std::uint8_t code) { raw_.push_back(static_cast<char>(code)); }

void Writer::Varint(std::uint64_t value) {
  while (value >= 0x80) {
    raw_.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  raw_.push_back(static_cast<char>(value));
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3. For -1, u << 1 is all ones except bit 0, and XOR with
// all ones leaves 1.
void Writer::Signed(std::int64_t value) {
  // Zigzag: small magnitudes of either sign take few bytes.
  auto u = static_cast<std::uint64_t>(value);
  Varint((u << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

// Pack feeds raw_ through deflate into packed_. With Z_NO_FLUSH, deflate may hold bytes back, so
// packed_ just grows. With a sync or finish flush, everything in packed_ is written as one block:
// length, checksum, then bytes. That block shape is what the reader's NextBlock checks.
void Writer::Pack(int flush) {
  if (!ok() || !stream_->open) return;
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(raw_.data());
  z.avail_in = static_cast<uInt>(raw_.size());
  char piece[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) {
      error_ = "the steps could not be packed";
      return;
    }
    packed_.append(piece, sizeof piece - z.avail_out);
    if (flush == Z_FINISH) {
      if (result == Z_STREAM_END) break;
    } else if (z.avail_in == 0 && z.avail_out != 0) {
      break;
    }
  }
  raw_.clear();
  if (flush == Z_NO_FLUSH) return;
  // A whole block: everything up to here unpacks from the blocks written.
  std::string head;
  PutU32(head, static_cast<std::uint32_t>(packed_.size()));
  PutU32(head, Crc(packed_.data(), packed_.size()));
  head += packed_;
  packed_.clear();
  Emit(head.data(), head.size());
}

void Writer::Plain(Call call) {
  if (!ok() || ended_) return;
  switch (call) {
    case Call::kPresent:
      Op(kOpPresent);
      break;
    case Call::kSleep:
      Op(kOpSleep);
      break;
    case Call::kYield:
      Op(kOpYield);
      break;
    case Call::kTone:
      Op(kOpTone);
      break;
    case Call::kPumpEvents:
      Op(kOpPump);
      break;
    // Clock calls without a value repeat the last reading. Steady and Local count the step and
    // pack on their own, so this returns instead of breaking.
    case Call::kSteadySeconds:
      Steady(lastMicros_);
      return;
    case Call::kLocalSeconds:
      Local(lastMillis_);
      return;
  }
  ++steps_;
  // Packing in chunks of kPackThreshold keeps raw_ small. Nothing is written out until a flush or
  // End.
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Steady(std::int64_t micros) {
  if (!ok() || ended_) return;
  std::int64_t delta = micros - lastMicros_;
  if (delta == 0) {
    Op(kOpSteadySame);
  } else {
    Op(kOpSteady);
    Signed(delta);
  }
  lastMicros_ = micros;
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Local(std::int64_t millis) {
  if (!ok() || ended_) return;
  std::int64_t delta = millis - lastMillis_;
  if (delta == 0) {
    Op(kOpLocalSame);
  } else if (delta == 1) {
    Op(kOpLocalNext);
  } else {
    Op(kOpLocal);
    Signed(delta);
  }
  lastMillis_ = millis;
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

void Writer::Pump(const std::vector<Input>& inputs) {
  if (!ok() || ended_) return;
  if (inputs.empty()) {
    Op(kOpPump);
  } else {
    Op(kOpPumpInputs);
    Varint(inputs.size());
    for (const Input& input : inputs) {
      if (input.kind == Input::Kind::kKeystroke) {
        Op(kInKeystroke);
        // A key of 0 means no key is known, so only the keystroke's text is stored.
        std::uint8_t flags = input.key != 0 ? (kKeyKnown | (input.repeat ? kKeyRepeat : 0)) : 0;
        raw_.push_back(static_cast<char>(flags));
        std::string_view key = std::string_view(input.keystroke).substr(0, 2);
        raw_.push_back(static_cast<char>(key.size()));
        raw_.append(key);
        if (flags & kKeyKnown) Signed(input.key);
      } else if (input.kind == Input::Kind::kRelease) {
        Op(kInRelease);
        Signed(input.key);
      } else {
        Op(kInPort);
        const PortState& p = input.port;
        raw_.push_back(static_cast<char>((p.present ? kPortPresent : 0) | (p.bottom ? kPortBottom : 0) |
                                         (p.top ? kPortTop : 0)));
        // Game-port axes are clamped to one byte each, so values outside 0..255 come back as 0 or
        // 255.
        raw_.push_back(static_cast<char>(p.x < 0 ? 0 : (p.x > 255 ? 255 : p.x)));
        raw_.push_back(static_cast<char>(p.y < 0 ? 0 : (p.y > 255 ? 255 : p.y)));
      }
    }
  }
  ++steps_;
  if (raw_.size() >= kPackThreshold) Pack(Z_NO_FLUSH);
}

// An exit and a mark add no step to steps_, and the reader does not count them either.
void Writer::Exit(int status) {
  if (!ok() || ended_) return;
  Op(kOpExit);
  Signed(status);
}

void Writer::Mark(std::int64_t micros) {
  if (!ok() || ended_) return;
  Op(kOpMark);
  Signed(micros - lastMicros_);
  lastMicros_ = micros;
}

void Writer::End(int status) {
  if (!ok() || ended_) return;
  Op(kOpEnd);
  Signed(status);
  // Z_FINISH closes the zlib stream in a final block. After this, every call here is ignored
  // because of ended_.
  Pack(Z_FINISH);
  ended_ = true;
  if (stream_->open) {
    deflateEnd(&stream_->z);
    stream_->open = false;
  }
}

// A sync flush writes a block that the reader can unpack up to this point, even if the program
// stops before End.
void Writer::Flush() {
  if (!ok() || ended_ || (raw_.empty() && packed_.empty())) return;
  Pack(Z_SYNC_FLUSH);
}

}  // namespace zorax::replay
