// Makes recordings for the score server's tests and measurements: whole runs
// recorded on the headless host with the tests' pilot at it, and hostile
// ones (a run whose clock stands still, a decompression bomb).
//
//   zx_make_run OUT [--games s,t,d,...] [--name NAME] [--minutes M]
//                   [--frozen STEPS] [--bomb MEGABYTES --model REC]
//                   [--version V (the header's game version)]
//                   [--busy SECONDS (the title's wait at the densest the reader takes)]
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "recordings/sessions/replay_session.h"
#include "support/pilot_host.h"

namespace {

using namespace zorax;

// After `freezeAfter` presents its clock stands still; after `steps` more
// clock reads it ends the program, so the recording holds that many reads
// of one moment.
class FrozenPilot : public PilotHost {
 public:
  FrozenPilot(std::vector<GameType> games, long freezeAfter, long steps)
      : PilotHost(std::move(games)), freezeAfter_(freezeAfter), steps_(steps) {}
  double SteadySeconds() override {
    if (presentCount() < freezeAfter_) return last_ = PilotHost::SteadySeconds();
    if (--steps_ < 0) throw ExitRequest{0};
    return last_;
  }
  void Sleep(double) override {
    if (presentCount() < freezeAfter_) PilotHost::Sleep(0.001);
  }
  void Yield(double seconds) override {
    if (presentCount() < freezeAfter_) PilotHost::Yield(seconds);
  }

 private:
  long freezeAfter_;
  long steps_;
  double last_ = 0;
};

// The densest recording the reader takes, of the busiest loop there is: the
// title screen's wait, whose every pass moves the menu's stars. Its day
// clock never moves on (the wait never ends), and each yield moves the steady
// clock just enough for the steps to stay inside the reader's bound. After
// `seconds` of that clock the program is ended.
class BusyTitle : public HeadlessHost {
 public:
  explicit BusyTitle(double seconds) : seconds_(seconds) {}
  double LocalSeconds() override { return 12 * 3600.0; }
  double SteadySeconds() override { return now(); }
  void Sleep(double) override { Step(); }
  void Yield(double) override { Step(); }
  void PumpEvents() override { Step(); }

 private:
  void Step() {
    if (now() >= seconds_) throw ExitRequest{0};
    // A little under the bound: about half the loop's steps move the clock
    // (the day clock's reads do not).
    Advance(2.5 / replay::kStepsPerSecond);
  }
  double seconds_;
};

std::vector<GameType> Games(const std::string& list) {
  std::vector<GameType> games;
  for (char c : list) {
    if (c == 's') games.push_back(kStandard);
    if (c == 't') games.push_back(kTargetPractice);
    if (c == 'd') games.push_back(kDistanceChallenge);
  }
  return games;
}

// A recording's header from a real one, then blocks of one zlib stream that
// unpack to `megabytes` of zero bytes: steps that never end.
int Bomb(const std::string& out, const std::string& model, long megabytes) {
  std::ifstream in(model, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i])) << (8 * i);
    return v;
  };
  if (file.size() < 14) return 2;
  std::string bomb = file.substr(0, 10 + 4 + u32(10) + 4);
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> zeros(1 << 20, 0), packed(1 << 20);
  for (long m = 0; m < megabytes; ++m) {
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    std::string block;
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, Z_SYNC_FLUSH);
      block.append(reinterpret_cast<char*>(packed.data()), packed.size() - z.avail_out);
    } while (z.avail_out == 0);
    std::uint32_t length = static_cast<std::uint32_t>(block.size());
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(block.data()), length));
    for (std::uint32_t v : {length, crc})
      for (int i = 0; i < 4; ++i) bomb.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    bomb += block;
  }
  deflateEnd(&z);
  std::ofstream(out, std::ios::binary) << bomb;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An option where the file belongs (--help) is no file name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: zx_make_run OUT [--games s,t,d] [--name NAME] [--minutes M] [--frozen STEPS] "
                         "[--bomb MEGABYTES --model REC]\n");
    return 2;
  }
  std::string out = argv[1], games = "s", name = "PILOT", model, version;
  double minutes = 0;
  long frozen = 0, bomb = 0;
  double busy = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--games") games = v;
    else if (a == "--name") name = v;
    else if (a == "--minutes") minutes = std::atof(v.c_str());
    else if (a == "--frozen") frozen = std::atol(v.c_str());
    else if (a == "--bomb") bomb = std::atol(v.c_str());
    else if (a == "--model") model = v;
    else if (a == "--version") version = v;
    else if (a == "--busy") busy = std::atof(v.c_str());
  }
  if (bomb > 0) return Bomb(out, model, bomb);

  // The run's own data folder: the player's files are never touched.
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "zorax-make-run-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return 1;
  fs::create_directories(root + "/data");
  ::setenv("ZORAX_DIR", (root + "/data").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);

  // A longer run: the list of games again and again until it lasts
  // `minutes`.
  std::vector<GameType> list = Games(games);
  if (minutes > 0) {
    std::vector<GameType> one = list;
    while (list.size() < 2000) list.insert(list.end(), one.begin(), one.end());
  }
  std::unique_ptr<HeadlessHost> pilot;
  if (busy > 0) {
    pilot = std::make_unique<BusyTitle>(busy);
  } else if (frozen > 0) {
    pilot = std::make_unique<FrozenPilot>(list, 100, frozen);
  } else {
    pilot = std::make_unique<PilotHost>(list, name);
  }
  pilot->SetLimits(0, busy > 0 ? busy + 60 : minutes > 0 ? minutes * 60 : 3600, 0);
  PlatformInit(*pilot);
  std::string error;
  bool textScreen = false;
  std::vector<GameRecord> played;
  std::fflush(stdout);
  replay::Header header = HeaderForNow(false, 1781179200000);
  if (!version.empty()) header.gameVersion = version;
  int status = RecordProgram(*pilot, out, header, &textScreen, error, &played);
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!error.empty()) {
    std::fprintf(stderr, "zx_make_run: %s\n", error.c_str());
    return 1;
  }
  for (const GameRecord& g : played) std::fprintf(stderr, "zx_make_run: %s\n", DescribeGame(g).c_str());
  return status == 0 ? 0 : 0;
}
