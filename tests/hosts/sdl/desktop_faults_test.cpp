// The whole program on the desktop host (SDL's dummy drivers) meeting faults
// in the middle of a game: no audio device, a gamepad pulled out, the window
// closed, SIGTERM and SIGINT. Play goes on where it can; otherwise the
// program ends at once, and the files saved before stay as they were.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/state.h"
#include "game/play_loop.h"
#include "game/startup.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/platform.h"
#include "sdl_keys.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

const char kOldSettings[] = "DEADZONES\r\n 33 \r\n";
const char kOldScores[] = "1\r\n0,1\r\n2026-01-02 03:04\r\n 500 \r\nOLD SCORE     \r\n";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void PushReturn() {
  PushKeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN);
  PushKeyUp(SDL_SCANCODE_RETURN, SDLK_RETURN);
}

// What happens at the 60th frame of play.
enum class Fault { kNone, kGamepadOut, kWindowClosed, kSigterm, kSigint };

struct Case {
  const char* name;
  Fault fault;
  const char* audioDriver;
  int status;  // what RunProgram returns
};

class DesktopFaultsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    folder_ = (fs::temp_directory_path() / ("zorax-desktop-" + std::to_string(::getpid()))).string();
    fs::create_directories(folder_);
    ::setenv("ZORAX_DIR", folder_.c_str(), 1);
    Write(folder_ + "/ZORAX.CFG", kOldSettings);
    Write(folder_ + "/ZORAX.SCO", kOldScores);
  }
  void TearDown() override {
    ::unsetenv("ZORAX_DIR");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetFrameObserver(nullptr);
    fs::remove_all(folder_);
  }
  std::string folder_;
};

TEST_P(DesktopFaultsTest, MidGame) {
  const Case& c = GetParam();
  ::setenv("SDL_AUDIODRIVER", c.audioDriver, 1);
  SdlHost host;

  int stick = -1;
  if (c.fault == Fault::kGamepadOut) {
    stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(stick, 0) << SDL_GetError();
  }

  // The player: Enter at the title, Enter on the menu's first row (a
  // Standard game), and when the game has run a while, the fault.
  std::atomic<bool> stop{false};
  std::thread player([&] {
    for (int i = 0; i < 2 && !stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      PushReturn();
    }
  });
  long frames = 0, framesAfterFault = 0;
  int axisAfterFault = -1;
  std::chrono::steady_clock::time_point faultAt;
  SetFrameObserver([&] {
    ++frames;
    if (frames > 60) {
      ++framesAfterFault;
      axisAfterFault = JoystickAxis(0);
    }
    if (frames == 60) {
      faultAt = std::chrono::steady_clock::now();
      switch (c.fault) {
        case Fault::kGamepadOut:
          SDL_JoystickDetachVirtual(stick);
          break;
        case Fault::kWindowClosed: {
          SDL_Event event{};
          event.type = SDL_WINDOWEVENT;
          event.window.event = SDL_WINDOWEVENT_CLOSE;
          SDL_PushEvent(&event);
          break;
        }
        case Fault::kSigterm:
          std::raise(SIGTERM);
          break;
        case Fault::kSigint:
          std::raise(SIGINT);
          break;
        case Fault::kNone:
          break;
      }
    }
    // Play that goes on ends with the window closed.
    if (frames == 160) {
      SDL_Event event{};
      event.type = SDL_QUIT;
      SDL_PushEvent(&event);
    }
  });
  int status = RunProgram(host);
  auto endedAt = std::chrono::steady_clock::now();
  stop = true;
  player.join();

  EXPECT_EQ(status, c.status);
  if (c.fault == Fault::kNone || c.fault == Fault::kGamepadOut) {
    EXPECT_GE(framesAfterFault, 90) << "play stopped";
  } else {
    // The program ends at the next look at the window: within a frame or two.
    EXPECT_LE(framesAfterFault, 2);
    EXPECT_LT(std::chrono::duration<double>(endedAt - faultAt).count(), 0.5);
  }
  if (c.fault == Fault::kGamepadOut) {
    // The port goes on reading a centred stick: the ship is left alone.
    EXPECT_EQ(axisAfterFault, 128);
  }
  EXPECT_EQ(Read(folder_ + "/ZORAX.CFG"), kOldSettings);
  EXPECT_EQ(Read(folder_ + "/ZORAX.SCO"), kOldScores);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, DesktopFaultsTest,
                         ::testing::Values(Case{"NoAudioDevice", Fault::kNone, "no-such-audio-driver", 0},
                                           Case{"GamepadPulledOut", Fault::kGamepadOut, "dummy", 0},
                                           Case{"WindowClosed", Fault::kWindowClosed, "dummy", 0},
                                           Case{"Sigterm", Fault::kSigterm, "dummy", 128 + SIGTERM},
                                           Case{"Sigint", Fault::kSigint, "dummy", 128 + SIGINT}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zorax
