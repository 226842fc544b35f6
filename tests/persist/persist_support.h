// Shared pieces of the settings and high-score tests (and of the score
// screens' tests above them): the two files read as at start-up, bounded
// runs, the text of every screen shown, and faults made on purpose (a disk
// that fills up, a program killed while it saves).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "machine/platform.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "support/state_fixture.h"

namespace zorax {

// The files as start-up reads them (an empty data folder, so every default).
// A screen that never ends stops the test after a bounded run.
class PersistTest : public StateTest {
 public:
  struct Screen {
    std::string text;
    HeadlessHost::Frame frame;
  };

 protected:
  void SetUp() override {
    StateTest::SetUp();
    host.SetLimits(20000, 600);
    Start();
    host.OnPresent([this](const HeadlessHost::Frame& frame) {
      std::string text = TextScreenUtf8();
      if (screens.empty() || screens.back().text != text) screens.push_back({text, frame});
    });
  }

  // What the program has done when the test begins: the settings and the
  // high scores read over their defaults, in start-up's order.
  virtual void Start() {
    LoadSettings();
    ResetHighScores();
    LoadHighScores();
  }

  // The first screen shown so far that held `text`, or nullptr.
  const Screen* Showing(const std::string& text) const {
    for (const Screen& s : screens) {
      if (s.text.find(text) != std::string::npos) return &s;
    }
    return nullptr;
  }
  bool Showed(const std::string& text) const { return Showing(text) != nullptr; }

  std::string CfgPath() const { return DataPath("ZORAX.CFG"); }
  std::string ScoPath() const { return DataPath("ZORAX.SCO"); }

  // Each screen whose text differed from the one before, in the order shown.
  std::vector<Screen> screens;
};

// While it lives, files can grow to `bytes` only: the next write fails as on
// a full disk.
class DiskFullAfter {
 public:
  explicit DiskFullAfter(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~DiskFullAfter() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  DiskFullAfter(const DiskFullAfter&) = delete;
  DiskFullAfter& operator=(const DiskFullAfter&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// Runs `save(round)` for round 0, 1, 2 ... in a child process and kills it
// `kills` times, each time at a different moment after its first save has
// landed; after each kill, `check` gets the bytes of the file at `hostPath`.
inline void KillWhileSaving(const std::function<void(int round)>& save, const std::string& hostPath,
                            int kills, const std::function<void(const std::string&)>& check) {
  for (int k = 0; k < kills; ++k) {
    int firstSaved[2];
    ASSERT_EQ(::pipe(firstSaved), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(firstSaved[0]);
      try {
        save(0);
        ssize_t put = ::write(firstSaved[1], "x", 1);
        (void)put;
        for (int round = 1;; ++round) save(round);
      } catch (...) {
      }
      ::_exit(99);
    }
    ::close(firstSaved[1]);
    char mark = 0;
    ssize_t got = ::read(firstSaved[0], &mark, 1);
    ::close(firstSaved[0]);
    // From at once to about 5 milliseconds later: somewhere inside a save.
    if (got == 1) ::usleep(static_cast<useconds_t>(k * 250));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own, status " << status;
    check(ReadHostFile(hostPath));
  }
}

}  // namespace zorax
