// Any bytes as a recording: the reader either reads it to its end step or
// stops with one line that says what is wrong; it never crashes or hangs.
// Whatever it read writes back and reads back the same, entry for entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recordings/recording.h"

using namespace zorax;
using namespace zorax::replay;

namespace {

// Upper bound on entries read from one input (1048576), so an input that yields entries without
// end cannot exhaust memory or time.
constexpr std::size_t kMostEntries = 1 << 20;

bool SameEvent(const Event& a, const Event& b) {
  // call is compared only for call entries, the only kind whose call Write uses.
  return a.kind == b.kind && a.value == b.value && a.inputs == b.inputs &&
         (a.kind != Event::Kind::kCall || a.call == b.call);
}

// Feeds each read entry back through the writer method that produced its kind; exit and end codes
// are narrowed from value to int.
void Write(Writer& writer, const Event& e) {
  switch (e.kind) {
    case Event::Kind::kCall:
      if (e.call == Call::kSteadySeconds) {
        writer.Steady(e.value);
      } else if (e.call == Call::kLocalSeconds) {
        writer.Local(e.value);
      } else if (e.call == Call::kPumpEvents) {
        writer.Pump(e.inputs);
      } else {
        writer.Plain(e.call);
      }
      break;
    case Event::Kind::kExit:
      writer.Exit(static_cast<int>(e.value));
      break;
    case Event::Kind::kMark:
      writer.Mark(e.value);
      break;
    case Event::Kind::kEnd:
      writer.End(static_cast<int>(e.value));
      break;
  }
}

std::vector<Event> ReadAll(Reader& reader) {
  std::vector<Event> events;
  Event e;
  while (events.size() < kMostEntries && reader.Next(e)) events.push_back(e);
  return events;
}

void RequireOneLine(const Reader& reader) {
  fuzz::Require(!reader.message().empty(), "a fault without a message");
  fuzz::Require(reader.message().find('\n') == std::string::npos, "a message of more than one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader;
  if (!reader.Open(std::string(reinterpret_cast<const char*>(data), size))) {
    fuzz::Require(reader.problem() != Reader::Problem::kNone, "refused without a problem");
    RequireOneLine(reader);
    fuzz::Tally("refused at the header");
    return 0;
  }
  std::vector<Event> events = ReadAll(reader);
  // Inputs that reach the bound are neither checked nor tallied.
  if (events.size() >= kMostEntries) return 0;
  if (reader.ended()) {
    fuzz::Require(reader.problem() == Reader::Problem::kNone, "an end with a problem");
    fuzz::Require(!events.empty() && events.back().kind == Event::Kind::kEnd, "ended without its end step");
    fuzz::Tally("read to its end");
  } else {
    fuzz::Require(reader.problem() != Reader::Problem::kNone, "stopped without a problem");
    RequireOneLine(reader);
    fuzz::Tally(reader.problem() == Reader::Problem::kCutOff ? "cut off" : "damaged in the steps");
  }

  // Written again, the entries read back the same; a recording that had no
  // end reads as cut off after its last whole block.
  std::string again;
  {
    // The sink appends to the string and always reports success, so a failing writer points at the
    // writer itself.
    Writer writer(reader.header(), [&](const void* bytes, std::size_t n) {
      again.append(static_cast<const char*>(bytes), n);
      return true;
    });
    for (const Event& e : events) Write(writer, e);
    // Only when no end step was written, so the entries written so far reach the output without
    // one.
    if (!reader.ended()) writer.Flush();
    fuzz::Require(writer.ok(), "the writer failed in memory");
  }
  Reader second;
  fuzz::Require(second.Open(again), "what was written does not open");
  const Header& a = reader.header();
  const Header& b = second.header();
  // Each header field is compared, including the embedded settings and scores bytes and whether
  // each is present.
  fuzz::Require(a.gameVersion == b.gameVersion && a.fullscreen == b.fullscreen && a.startedAt == b.startedAt &&
                    a.settings.present == b.settings.present && a.settings.bytes == b.settings.bytes &&
                    a.scores.present == b.scores.present && a.scores.bytes == b.scores.bytes,
                "the header did not read back the same");
  std::vector<Event> read = ReadAll(second);
  fuzz::Require(read.size() == events.size(), "a different number of entries read back");
  for (std::size_t i = 0; i < read.size(); ++i) {
    fuzz::Require(SameEvent(read[i], events[i]), "an entry read back differently");
  }
  fuzz::Require(second.ended() == reader.ended(), "the end read back differently");
  // Rewritten without an end step, the recording must stop as cut off rather than as damaged.
  if (!second.ended()) fuzz::Require(second.problem() == Reader::Problem::kCutOff, "not cut off after rewriting");
  return 0;
}
