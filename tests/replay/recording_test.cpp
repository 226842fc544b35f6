// The recording file: what is written reads back the same, step for step,
// through any number of blocks; damaged, cut, foreign and newer files are
// refused with a line that names what and where; and the recording host
// keeps exactly what the real host handed the game.
#include "recordings/recording.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "machine/platform.h"
#include "machine/rules.h"
#include "recordings/playback_host.h"
#include "recordings/recording_host.h"
#include "replay/recording_bytes.h"

namespace zorax::replay {
namespace {

// A writer into a string.
struct MemoryRecording {
  std::string bytes;
  Writer writer;
  explicit MemoryRecording(const Header& header = Header{})
      : writer(header, [this](const void* data, std::size_t size) {
          bytes.append(static_cast<const char*>(data), size);
          return true;
        }) {}
};

Header SampleHeader() {
  Header h;
  h.gameVersion = "1.2.3";
  h.fullscreen = true;
  h.startedAt = 1781179200123;
  h.settings = {true, std::string("SCREEN\r\n 1 \r\n\0\x1a tail", 20)};
  h.scores = {false, ""};
  return h;
}

// Reads every entry; the reader is left at its end or fault.
std::vector<Event> ReadAll(Reader& reader) {
  std::vector<Event> events;
  Event e;
  while (reader.Next(e)) events.push_back(e);
  return events;
}

bool SameEvent(const Event& a, const Event& b) {
  return a.kind == b.kind && a.value == b.value && a.inputs == b.inputs &&
         (a.kind != Event::Kind::kCall || a.call == b.call);
}

TEST(RecordingTest, WhatIsWrittenReadsBackTheSameThroughManyBlocks) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  MemoryRecording rec(SampleHeader());
  std::vector<Event> expected;
  std::int64_t micros = 0, millis = 1781179200000;
  for (int i = 0; i < 200000; ++i) {
    Event e;
    switch (pick(10)) {
      case 0:
      case 1: {
        // Busy waits read the same or the next value; now and then a jump,
        // either way.
        int kind = pick(4);
        micros += kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? pick(100000) : -pick(1000);
        e.call = Call::kSteadySeconds;
        e.value = micros;
        rec.writer.Steady(micros);
        break;
      }
      case 2:
      case 3: {
        int kind = pick(4);
        millis += kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 86400000 : -3600000;
        e.call = Call::kLocalSeconds;
        e.value = millis;
        rec.writer.Local(millis);
        break;
      }
      case 4: {
        e.call = Call::kPumpEvents;
        int inputs = pick(3) == 0 ? pick(20) : 0;
        for (int k = 0; k < inputs; ++k) {
          Input in;
          int what = pick(5);
          if (what <= 1) {
            in.kind = Input::Kind::kKeystroke;
            in.keystroke = pick(2) == 0 ? std::string(1, static_cast<char>(pick(256)))
                                        : std::string{'\0', static_cast<char>(pick(256))};
            // Hosts that know the key give its number (any int but 0).
            if (what == 1) {
              in.key = pick(2) == 0 ? 1 + pick(300) : (pick(2) == 0 ? -1 : 1) * (1 << 30) - pick(5);
              in.repeat = pick(2) == 0;
            }
          } else if (what == 2) {
            in.kind = Input::Kind::kRelease;
            in.key = pick(4) == 0 ? 0 : 1 + pick(300);
          } else {
            in.kind = Input::Kind::kPort;
            bool present = pick(4) != 0;
            in.port = PortState{present, present ? pick(256) : 0, present ? pick(256) : 0,
                                present && pick(2) == 0, present && pick(2) == 0};
          }
          e.inputs.push_back(in);
        }
        rec.writer.Pump(e.inputs);
        break;
      }
      case 5:
        micros += pick(30000);
        e.kind = Event::Kind::kMark;
        e.value = micros;
        rec.writer.Mark(micros);
        break;
      default: {
        static const Call plain[] = {Call::kPresent, Call::kSleep, Call::kYield, Call::kTone};
        e.call = plain[pick(4)];
        rec.writer.Plain(e.call);
        break;
      }
    }
    expected.push_back(e);
    if (pick(5000) == 0) rec.writer.Flush();
  }
  Event exit;
  exit.kind = Event::Kind::kExit;
  exit.value = -130;
  rec.writer.Exit(-130);
  expected.push_back(exit);
  Event end;
  end.kind = Event::Kind::kEnd;
  end.value = 130;
  rec.writer.End(130);
  expected.push_back(end);
  ASSERT_TRUE(rec.writer.ok());
  EXPECT_EQ(rec.writer.bytesWritten(), rec.bytes.size());

  Reader reader;
  ASSERT_TRUE(reader.Open(rec.bytes)) << reader.message();
  const Header& h = reader.header();
  EXPECT_EQ(h.formatVersion, kFormatVersion);
  EXPECT_EQ(h.gameVersion, "1.2.3");
  EXPECT_TRUE(h.fullscreen);
  EXPECT_EQ(h.startedAt, 1781179200123);
  EXPECT_TRUE(h.settings.present);
  EXPECT_EQ(h.settings.bytes, SampleHeader().settings.bytes);
  EXPECT_FALSE(h.scores.present);

  std::vector<Event> got = ReadAll(reader);
  EXPECT_EQ(reader.problem(), Reader::Problem::kNone) << reader.message();
  EXPECT_TRUE(reader.ended());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(SameEvent(got[i], expected[i])) << "entry " << i;
  }
  EXPECT_EQ(reader.steps(), rec.writer.steps());
}

TEST(RecordingTest, BusyWaitsPackSmall) {
  // A minute of a keyboard poll every half millisecond, with the time of day
  // read in between: what a player waiting at the game-over screen makes.
  MemoryRecording rec;
  std::int64_t millis = 0;
  for (int i = 0; i < 120000; ++i) {
    rec.writer.Pump({});
    rec.writer.Plain(Call::kYield);
    if (i % 2 == 0) rec.writer.Local(++millis);
    if (i % 1000 == 0) rec.writer.Mark(i * 500);
    if (i % 4000 == 0) rec.writer.Flush();
  }
  rec.writer.End(0);
  EXPECT_LT(rec.bytes.size(), 20000u);
}

// ---------------------------------------------------------------------------
// Bad files.

// A small whole recording: two blocks of steps and the end.
std::string SmallRecording() {
  MemoryRecording rec(SampleHeader());
  for (int i = 0; i < 500; ++i) {
    rec.writer.Steady(i * 1000);
    rec.writer.Pump({});
    rec.writer.Plain(Call::kPresent);
  }
  rec.writer.Flush();
  for (int i = 0; i < 500; ++i) rec.writer.Local(i * 7);
  rec.writer.End(0);
  return rec.bytes;
}

// The header of SmallRecording, then one block holding `payload` (a whole
// zlib stream of `raw` steps unless given packed).
std::string WithBlock(const std::string& raw, bool pack = true) {
  std::string file = SmallRecording().substr(0, FirstBlock(SmallRecording()));
  std::string payload = raw;
  if (pack) {
    uLongf size = compressBound(raw.size());
    payload.assign(size, '\0');
    compress(reinterpret_cast<Bytef*>(payload.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             raw.size());
    payload.resize(size);
  }
  std::string head(8, '\0');
  PutU32At(head, 0, static_cast<std::uint32_t>(payload.size()));
  PutU32At(head, 4,
           static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()))));
  return file + head + payload;
}

struct BadFile {
  const char* what;
  std::string bytes;
  Reader::Problem problem;
  std::string message;  // a part of the message
  bool headerReads;     // Open succeeds; the fault shows in the steps
};

TEST(RecordingTest, BadFilesAreRefusedWithWhatAndWhere) {
  const std::string good = SmallRecording();
  const std::size_t block = FirstBlock(good);
  const std::size_t secondBlock = block + 8 + U32At(good, block);
  auto flipped = [&](std::size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x20);
    return s;
  };
  std::string future = good;
  future[8] = 3;
  std::string hugeBlock = good;
  PutU32At(hugeBlock, block, 0x7FFFFFFF);
  std::string emptyBlock = good;
  PutU32At(emptyBlock, block, 0);
  std::string garbage = "GIF89a";
  garbage.resize(64, 'x');
  using P = Reader::Problem;
  const BadFile cases[] = {
      {"empty", "", P::kDamaged, "the file is empty", false},
      {"foreign", garbage, P::kDamaged, "not a ZORAX recording", false},
      {"text", "hello\n", P::kDamaged, "not a ZORAX recording", false},
      {"half a magic", "ZORAX", P::kCutOff, "cut off at byte 5", false},
      {"newer format", future, P::kNewer,
       "made by ZORAX 1.2.3 (recording format 3, rules revision " + std::to_string(kRulesRevision) +
           "), newer than this program, which plays rules revisions 1 to " + std::to_string(kRulesRevision) +
           ": use ZORAX 1.2.3 or later",
       false},
      {"a later format, nothing more", std::string("ZORAXREC\x07\x00", 10), P::kNewer,
       "made by a later version of ZORAX (recording format 7), newer than this program", false},
      {"a later rules revision", WithRevision(good, 99), P::kNewer,
       "made by ZORAX 1.2.3 (rules revision 99), newer than this program", false},
      {"rules revision 0", WithRevision(good, 0), P::kDamaged, "names rules revision 0", false},
      {"no version", good.substr(0, 9), P::kCutOff, "cut off at byte 9", false},
      {"cut in the header", good.substr(0, 30), P::kCutOff, "cut off at byte 30, inside the header", false},
      {"header damaged", flipped(20), P::kDamaged, "the header (bytes 14 to", false},
      {"block damaged", flipped(block + 20), P::kDamaged,
       "the block at byte " + std::to_string(block) + " is damaged", true},
      {"block length damaged", hugeBlock, P::kDamaged,
       "the block at byte " + std::to_string(block) + " has an impossible length", true},
      {"empty block", emptyBlock, P::kDamaged, "impossible length (0 bytes)", true},
      {"cut in a block's head", good.substr(0, block + 3), P::kCutOff,
       "cut off at byte " + std::to_string(block + 3) + ", in the head of the block", true},
      {"cut inside a block", good.substr(0, secondBlock + 12), P::kCutOff,
       "cut off at byte " + std::to_string(secondBlock + 12) + ", inside the block", true},
      {"stopped after a block", good.substr(0, secondBlock), P::kCutOff,
       "the recording stops after step 1500 (byte " + std::to_string(secondBlock) + ") without its end",
       true},
      {"bytes after the end", good + "more", P::kDamaged,
       "there are bytes after the end of the steps, from byte " + std::to_string(good.size()), true},
      {"a block after the end", good + good.substr(block, secondBlock - block), P::kDamaged,
       "there are bytes after the end of the steps", true},
      {"not zlib inside", WithBlock("this is no zlib stream", false), P::kDamaged, "cannot be unpacked",
       true},
      {"unknown step", WithBlock("\x01\x7f"), P::kDamaged, "unknown step code 0x7F in step 2", true},
      {"a step cut short", WithBlock(std::string("\x08\xff\xff", 3)), P::kDamaged,
       "the steps stop in step 1, without the end step", true},
      {"no end step", WithBlock("\x01\x01"), P::kDamaged, "the steps stop in step 3, without the end step",
       true},
      {"steps after the end", WithBlock(std::string("\x0e\x00\x01", 3)), P::kDamaged,
       "there are steps after the end step", true},
      {"a number too long", WithBlock("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"), P::kDamaged,
       "a number too long for 64 bits in step 1", true},
      {"a keystroke too long", WithBlock(std::string("\x06\x01\x01\x00\x03xyz", 8)), P::kDamaged,
       "a keystroke of 3 characters in step 1", true},
      {"a keystroke of a later version", WithBlock(std::string("\x06\x01\x01\x02\x01x", 6)), P::kDamaged,
       "has flags this program does not know", true},
      {"an unknown input", WithBlock(std::string("\x06\x01\x09", 3)), P::kDamaged,
       "unknown input code 9 in step 1", true},
      {"no inputs", WithBlock(std::string("\x06\x00", 2)), P::kDamaged, "events with 0 inputs in step 1",
       true},
      {"an exit first", WithBlock(std::string("\x0d\x00", 2)), P::kDamaged, "before its first step", true},
      {"a clock out of range", WithBlock("\x08\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01\x08\x02"), P::kDamaged,
       "a clock reading out of range in step 2", true},
  };
  // Read from memory, from a file and from a pipe (whose size is known only
  // at its end), every case says the same.
  const std::string folder = ::testing::TempDir() + "zorax-recording-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string filePath = folder + "/run.zrec";
  std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early closes the pipe
  enum From { kMemory, kFile, kPipe };
  auto open = [&](Reader& reader, const std::string& bytes, From from) {
    if (from == kMemory) return reader.Open(bytes);
    if (from == kFile) {
      std::ofstream(filePath, std::ios::binary) << bytes;
      return reader.OpenFile(filePath);
    }
    // A pipe whose writer is there from the start, as in
    // "zorax --verify <(program)".
    int ends[2];
    if (::pipe(ends) != 0) return false;
    std::thread writer([&] {
      std::size_t at = 0;
      while (at < bytes.size()) {
        ssize_t put = ::write(ends[1], bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(ends[1]);
    });
    bool opened = reader.OpenFile("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    writer.join();
    return opened;
  };
  for (From from : {kMemory, kFile, kPipe}) {
    for (const BadFile& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (from == kMemory ? " in memory"
                                          : from == kFile ? " in a file"
                                                          : " through a pipe"));
      // A pipe that has no writer reads as empty: an empty one is the file case.
      if (from == kPipe && c.bytes.empty()) continue;
      Reader reader;
      bool opened = open(reader, c.bytes, from);
      EXPECT_EQ(opened, c.headerReads) << reader.message();
      if (opened) ReadAll(reader);
      EXPECT_EQ(reader.problem(), c.problem) << reader.message();
      EXPECT_NE(reader.message().find(c.message), std::string::npos) << reader.message();
      EXPECT_EQ(reader.message().find('\n'), std::string::npos);
      EXPECT_FALSE(reader.ended());
    }
    // And the good one reads to its end, its header whole.
    Reader reader;
    ASSERT_TRUE(open(reader, good, from));
    EXPECT_EQ(ReadAll(reader).size(), 2001u);
    EXPECT_TRUE(reader.ended());
    const Header expected = SampleHeader();
    EXPECT_EQ(reader.header().gameVersion, expected.gameVersion);
    EXPECT_EQ(reader.header().settings.bytes, expected.settings.bytes);
    EXPECT_EQ(reader.header().startedAt, expected.startedAt);
  }
  Reader folderReader;
  EXPECT_FALSE(folderReader.OpenFile(folder));
  EXPECT_EQ(folderReader.message(), "it is a folder");
  std::filesystem::remove_all(folder);
}

// A recording names the rules revision it was played under; one of format
// 1 (1.0.0 and the builds after it up to the second revision) names none and
// reads as before, step for step.
TEST(RecordingTest, TheRulesRevisionIsNamedAndFormatOneStillReads) {
  const std::string good = SmallRecording();
  Reader current;
  ASSERT_TRUE(current.Open(good)) << current.message();
  EXPECT_EQ(current.header().formatVersion, 2);
  EXPECT_EQ(current.header().rulesRevision, kRulesRevision);
  {
    // The writer names the rules in force.
    RulesScope older(1);
    MemoryRecording m(SampleHeader());
    m.writer.End(0);
    Reader reader;
    ASSERT_TRUE(reader.Open(m.bytes));
    EXPECT_EQ(reader.header().rulesRevision, 1);
  }
  std::string formatOne = WithHeader(good, [](std::string& h) {
    std::size_t at = 1 + static_cast<unsigned char>(h[0]);
    h.erase(at, 2);
  });
  formatOne[8] = 1;
  Reader old;
  ASSERT_TRUE(old.Open(formatOne)) << old.message();
  EXPECT_EQ(old.header().formatVersion, 1);
  EXPECT_EQ(old.header().rulesRevision, 0);
  EXPECT_EQ(old.header().gameVersion, "1.2.3");
  EXPECT_EQ(old.header().startedAt, SampleHeader().startedAt);
  EXPECT_EQ(old.header().settings.bytes, SampleHeader().settings.bytes);
  std::vector<Event> a = ReadAll(current), b = ReadAll(old);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameEvent(a[i], b[i])) << "entry " << i;
  EXPECT_TRUE(old.ended());
}

// ---------------------------------------------------------------------------
// The hosts.

// A recording costs what the run it claims to be would: steps that do not
// move the clock (a title-screen loop of millions of steps in a few KB) are
// refused as soon as they pass what a real run holds, naming the step.
TEST(RecordingTest, StepsThatOutrunTheClockAreNoRealRun) {
  const auto still = static_cast<std::int64_t>(kStillSteps);
  // One title-screen pass: the keyboard looked at, a yield, the time read.
  auto pass = [](Writer& w, std::int64_t micros, std::int64_t millis) {
    w.Pump({});
    w.Plain(Call::kYield);
    w.Steady(micros);
    w.Local(millis);
  };
  struct Case {
    const char* name;
    std::function<void(Writer&)> write;
    bool refused;
    std::int64_t refusedBy;  // at most this many steps read when refused
  };
  const Case cases[] = {
      {"a title-screen loop with the clock standing still",
       [&](Writer& w) {
         for (int i = 0; i < 100000; ++i) pass(w, 1000, 5000);
       },
       true, still + 10},
      {"marks that never move the clock",
       [](Writer& w) {
         w.Steady(1000);
         for (int i = 0; i < 200000; ++i) w.Mark(1000);
       },
       true, 1},
      {"a clock that crawls a microsecond a step",
       [&](Writer& w) {
         for (int i = 0; i < 100000; ++i) pass(w, i, 5000);
       },
       true, 4 * still},
      {"a clock that swings back and forth",
       [&](Writer& w) {
         for (int i = 0; i < 100000; ++i) pass(w, i % 2 ? 1000000000 : 0, 5000);
       },
       true, still + 10},
      {"a day on the clock buys no more than a still stretch",
       [&](Writer& w) {
         w.Mark(86400000000LL);
         for (int i = 0; i < 100000; ++i) pass(w, 86400000000LL, 5000);
       },
       true, still + 10},
      {"a dense stretch a real run could hold, then the clock moves on",
       [&](Writer& w) {
         for (int round = 0; round < 4; ++round) {
           // The clock moves on just far enough to allow another such stretch.
           const auto refill = static_cast<std::int64_t>(kStillSteps / kStepsPerSecond * 1e6) + 1;
           for (std::int64_t i = 0; i < still / 4 - 10; ++i) pass(w, round * refill, 5000);
         }
         w.End(0);
       },
       false, 0},
      {"a busy wait reading a clock that moves",
       [&](Writer& w) {
         // As fast as the bound allows: four steps a pass.
         const auto perPass = static_cast<std::int64_t>(4e6 / kStepsPerSecond);
         for (int i = 0; i < 200000; ++i) pass(w, perPass * i, 5000);
         w.End(0);
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRecording rec;
    c.write(rec.writer);
    rec.writer.Flush();
    Reader reader;
    ASSERT_TRUE(reader.Open(rec.bytes));
    Event e;
    std::uint64_t entries = 0;
    while (reader.Next(e)) ++entries;
    if (!c.refused) {
      EXPECT_TRUE(reader.ended()) << reader.message();
      continue;
    }
    EXPECT_EQ(reader.problem(), Reader::Problem::kDamaged);
    EXPECT_LE(reader.steps(), static_cast<std::uint64_t>(c.refusedBy));
    EXPECT_EQ(reader.message().find("not a real run: by step " + std::to_string(reader.steps()) +
                                    " its steps outrun its clock"),
              0u)
        << reader.message();
    EXPECT_EQ(reader.message().find('\n'), std::string::npos);
  }
}

TEST(RecordingHostTest, KeepsWhatTheHostHandedTheGameAndPlaysItBack) {
  HeadlessHost real;
  real.SetLocalTime(2026, 6, 15, 23, 59, 59.25);
  real.Key("a")
      .SetJoystick(200, 128)
      .Key(ExtendedKey(0x48))
      .SetJoystick(200, 128)
      .AfterSeconds(0.02)
      .Close(3);
  real.SetInputGap(0);
  MemoryRecording rec;
  std::vector<double> seen;
  std::string keys;
  std::vector<int> axes;
  int exitStatus = -1;
  {
    RecordingHost recorder(real, rec.writer, [&] { return real.now(); });
    PlatformInit(recorder);
    try {
      for (int i = 0; i < 10; ++i) {
        seen.push_back(recorder.SteadySeconds());
        seen.push_back(recorder.LocalSeconds());
        for (std::string k = PollKey(); !k.empty(); k = PollKey()) keys += k;
        axes.push_back(JoystickAxis(0));
        recorder.Tone(440, 0.1);
        recorder.Sleep(0.005);
      }
    } catch (const ExitRequest& request) {
      exitStatus = request.status;
    }
    recorder.Finish(exitStatus);
  }
  EXPECT_EQ(exitStatus, 3);
  EXPECT_EQ(keys, std::string("a\0H", 3));
  // The clocks as kept: whole microseconds and milliseconds.
  for (std::size_t i = 0; i < seen.size(); i += 2) {
    EXPECT_EQ(seen[i] * 1e6, std::nearbyint(seen[i] * 1e6));
  }
  EXPECT_EQ(std::fmod(seen[1], 86400.0), 86399.25);

  // Played back, the game reads the same values and gets the same keys and
  // port; the port pushed twice unchanged was kept once.
  Reader reader;
  ASSERT_TRUE(reader.Open(rec.bytes));
  std::vector<Event> events = ReadAll(reader);
  int ports = 0;
  for (const Event& e : events) {
    for (const Input& in : e.inputs) ports += in.kind == Input::Kind::kPort;
  }
  EXPECT_EQ(ports, 1);

  ASSERT_TRUE(reader.Open(rec.bytes));
  PlaybackHost player(reader, {});
  PlatformInit(player);
  std::vector<double> replayed;
  std::string replayedKeys;
  std::vector<int> replayedAxes;
  int replayedExit = -1;
  try {
    for (int i = 0; i < 10; ++i) {
      replayed.push_back(player.SteadySeconds());
      replayed.push_back(player.LocalSeconds());
      for (std::string k = PollKey(); !k.empty(); k = PollKey()) replayedKeys += k;
      replayedAxes.push_back(JoystickAxis(0));
      player.Tone(440, 0.1);
      player.Sleep(0.005);
    }
  } catch (const ExitRequest& request) {
    replayedExit = request.status;
  }
  player.Finish(replayedExit);
  EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kInStep) << player.message();
  EXPECT_EQ(replayed, std::vector<double>(seen.begin(), seen.begin() + static_cast<long>(replayed.size())));
  EXPECT_EQ(replayedKeys, keys);
  EXPECT_EQ(replayedAxes, axes);
  EXPECT_EQ(axes.back(), 200);
  EXPECT_EQ(replayedExit, 3);
}

// Which keys are held decides what the waits for release do (and whether
// they read the clock), so the recording keeps the keys behind the
// keystrokes, the repeats and the keys let go.
TEST(RecordingHostTest, HeldKeysAndTheirRepeatsPlayBackTheSame) {
  HeadlessHost real;
  real.Hold("w").AfterSeconds(0.8).Key("a").AfterSeconds(0.4).Release("w").AfterSeconds(0.3).Close(0);
  real.SetInputGap(0);
  MemoryRecording rec;
  auto run = [](Host& host) {
    std::string seen;
    try {
      for (int i = 0; i < 400; ++i) {
        // A wait for release each pass, as the screens do before they take keys.
        seen += SetAsideHeldKeys() ? 'H' : '-';
        for (std::string k = PollKey(); !k.empty(); k = PollKey()) seen += k;
        host.Sleep(0.01);
      }
    } catch (const ExitRequest&) {
    }
    return seen;
  };
  std::string recorded;
  {
    RecordingHost recorder(real, rec.writer, [&] { return real.now(); });
    PlatformInit(recorder);
    recorded = run(recorder);
    recorder.Finish(0);
  }
  // The repeats of "w" were set aside while it was held; "a" came through.
  ASSERT_NE(recorded.find('H'), std::string::npos);
  EXPECT_NE(recorded.find('a'), std::string::npos);
  EXPECT_EQ(recorded.find("ww"), std::string::npos) << recorded;

  Reader reader;
  ASSERT_TRUE(reader.Open(rec.bytes));
  PlaybackHost player(reader, {});
  PlatformInit(player);
  std::string replayed = run(player);
  player.Finish(0);
  EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kInStep) << player.message();
  EXPECT_EQ(replayed, recorded);
}

// Watching in a window, a stretch that never waits (steps and marks behind
// the recorded pace) still looks at the window: the viewer's Esc, closing
// the window or SIGTERM end it within 10 ms of the window's clock, not at
// the stretch's end.
TEST(RecordingHostTest, AWindowPlaybackAnswersTheViewerThroughAnyStretch) {
  struct Case {
    const char* name;
    bool marks;  // a run of marks between the pictures
  };
  for (Case c : {Case{"pictures shown one after another", false}, Case{"a run of marks", true}}) {
    SCOPED_TRACE(c.name);
    MemoryRecording rec;
    rec.writer.Steady(1000);
    for (int i = 0; i < 2000; ++i) {
      rec.writer.Plain(Call::kPresent);
      if (c.marks) {
        for (int m = 0; m < 20; ++m) rec.writer.Mark(1000);
      }
    }
    rec.writer.End(0);
    Reader reader;
    ASSERT_TRUE(reader.Open(rec.bytes));
    HeadlessHost window;
    window.AfterSeconds(0.005).Close(0);  // the viewer closes the window early on
    PlaybackHost::Options options;
    options.display = &window;
    options.paced = true;
    PlaybackHost player(reader, options);
    const std::uint8_t pixel = 0;
    int shown = 0;
    try {
      player.SteadySeconds();
      for (; shown < 2000; ++shown) player.Present(&pixel, 1, 1);
    } catch (const ExitRequest&) {
    }
    EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kStopped);
    EXPECT_LT(shown, 20) << "the window was looked at only after the stretch";
    EXPECT_GT(shown, 0);
    EXPECT_LT(window.now(), 0.005 + 0.015);
  }
}

TEST(RecordingHostTest, PlaybackOutOfStepStopsTheProgramAndSaysWhere) {
  MemoryRecording rec;
  rec.writer.Steady(5);
  rec.writer.Plain(Call::kPresent);
  rec.writer.End(0);
  Reader reader;
  ASSERT_TRUE(reader.Open(rec.bytes));
  PlaybackHost player(reader, {});
  EXPECT_EQ(player.SteadySeconds(), 5e-6);
  EXPECT_THROW(player.Sleep(1), ExitRequest);
  EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kOutOfStep);
  EXPECT_EQ(player.message(),
            "out of step at step 2: the game asks for a sleep, the recording has a picture shown");
  // Whatever the game asks after that ends it again.
  EXPECT_THROW(player.LocalSeconds(), ExitRequest);
  player.Finish(1);
  EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kOutOfStep);
}

TEST(RecordingHostTest, ProgramsThatEndEarlyOrLateAreOutOfStep) {
  MemoryRecording rec;
  rec.writer.Plain(Call::kYield);
  rec.writer.Plain(Call::kYield);
  rec.writer.End(0);
  {
    Reader reader;
    ASSERT_TRUE(reader.Open(rec.bytes));
    PlaybackHost player(reader, {});
    player.Yield(0);
    player.Finish(0);
    EXPECT_EQ(player.outcome(), PlaybackHost::Outcome::kOutOfStep);
    EXPECT_EQ(player.message(),
              "out of step after step 1: the program ended, but the recording goes on with a yield");
  }
  {
    Reader reader;
    ASSERT_TRUE(reader.Open(rec.bytes));
    PlaybackHost player(reader, {});
    player.Yield(0);
    player.Yield(0);
    EXPECT_THROW(player.Yield(0), ExitRequest);
    EXPECT_EQ(player.message(),
              "out of step at step 3: the game asks for a yield, but the recording ended after step 2");
  }
  {
    Reader reader;
    ASSERT_TRUE(reader.Open(rec.bytes));
    PlaybackHost player(reader, {});
    player.Yield(0);
    player.Yield(0);
    player.Finish(2);
    EXPECT_EQ(player.message(),
              "out of step at the end: the program ended with status 2, the recorded one with 0");
  }
}

}  // namespace
}  // namespace zorax::replay
