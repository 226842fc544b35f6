// How fast --verify plays a recording: ten minutes of a headless player at
// the game (Standard, Target Practice and Distance Challenge games one after
// the other, the menus and game-over screens between them) recorded once,
// then played back as --verify does, without a window. The goal: a 10-minute
// recording in under 10 seconds. Also reports the recording's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recordings/recording.h"
#include "recordings/sessions/replay_session.h"
#include "support/pilot_host.h"

namespace zorax {
namespace {

constexpr double kRecordedSeconds = 600;

// The game's goodbye on the terminal goes nowhere while it lasts.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

struct TenMinutes {
  std::string folder;
  std::string path;
  std::uint64_t steps = 0;
  std::size_t bytes = 0;

  TenMinutes() {
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / ("zorax-replay-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(folder + "/data");
    ::setenv("ZORAX_DIR", (folder + "/data").c_str(), 1);
    path = folder + "/ten.zrec";
    std::vector<GameType> games;
    for (int i = 0; i < 200; ++i) games.push_back(static_cast<GameType>(i % 3));
    PilotHost pilot(games);
    pilot.SetLimits(0, kRecordedSeconds, 0);
    std::string error;
    bool textScreen = false;
    {
      QuietStdout quiet;
      RecordProgram(pilot, path, HeaderForNow(false, 0), &textScreen, error);
    }
    if (!error.empty()) std::fprintf(stderr, "recording failed: %s\n", error.c_str());
    bytes = fs::file_size(path);
  }
  ~TenMinutes() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const TenMinutes& Recording() {
  static TenMinutes recording;
  return recording;
}

void BM_VerifyTenMinutes(benchmark::State& state) {
  const TenMinutes& ten = Recording();
  std::uint64_t steps = 0;
  bool inStep = true;
  QuietStdout quiet;
  for (auto _ : state) {
    replay::Reader reader;
    std::string error;
    if (!OpenRecording(ten.path, reader, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    PlaybackResult result = PlayRecording(reader, nullptr, nullptr);
    steps = result.steps;
    inStep = inStep && result.outcome == replay::PlaybackHost::Outcome::kInStep;
    benchmark::DoNotOptimize(result.games.size());
  }
  if (!inStep) state.SkipWithError("the recording did not play back in step");
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["KB_per_minute"] = static_cast<double>(ten.bytes) / 1024.0 / (kRecordedSeconds / 60.0);
  state.counters["recorded_s_per_s"] = benchmark::Counter(kRecordedSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zorax
