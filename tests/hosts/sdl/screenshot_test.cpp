// Screenshots in a folder shared with someone else who races links to the
// player's files onto the names the pictures are about to take.
#include "hosts/sdl/screenshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/unprivileged.h"

namespace zorax {
namespace {

// The other user keeps putting links to the player's file at the first
// names and taking them away again, as fast as it can, while the player
// takes picture after picture (and clears each away, so that the first
// names are tried again). Whatever the timing, no picture is written
// through a link: the player's file stays byte for byte as it was.
TEST(ScreenshotRaceTest, LinksRacedOntoTheNamesAreNeverWrittenThrough) {
  SharedFolderUsers users;
  if (!users.unavailable().empty()) GTEST_SKIP() << "shared-folder cases not run: " << users.unavailable();
  ReachableFolder top;
  const std::string home = top.path() + "/home";
  const std::string shared = top.path() + "/shared";
  const std::string target = home + "/notes.txt";
  const std::string notes = "the player's own notes\n";
  MakeFolder(home, users.player().uid(), users.player().gid(), 0700);
  MakeFile(target, notes, users.player().uid(), users.player().gid(), 0644);
  MakeFolder(shared, users.other().uid(), users.group(), 02770);

  std::string skipped;
  pid_t racer = users.other().StartAsPlayer(
      [&] {
        ::alarm(60);
        for (unsigned n = 0;; ++n) {
          char name[64];
          std::snprintf(name, sizeof name, "%s/ZORAX%03u.PNG", shared.c_str(), n % 2);
          ::symlink(target.c_str(), name);
          ::unlink(name);
        }
        return 0;
      },
      skipped);
  ASSERT_GT(racer, 0) << skipped;

  int result = users.player().RunAsPlayer(
      [&] {
        ::alarm(30);
        // A picture of the real size: the time it takes to make is the time
        // the racer has.
        std::vector<std::uint8_t> pixels(640 * 350, 4);
        auto start = std::chrono::steady_clock::now();
        int saved = 0;
        for (int i = 0; i < 1000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++i) {
          std::string error;
          std::string path = sdl::SaveScreenshot(shared, pixels.data(), 640, 350, error);
          if (path.empty()) continue;
          ++saved;
          ::unlink(path.c_str());
        }
        return saved > 0 ? 0 : 1;
      },
      skipped);
  ::kill(racer, SIGKILL);
  ::waitpid(racer, nullptr, 0);
  ASSERT_NE(result, -1) << skipped;
  EXPECT_EQ(result, 0) << "pictures were taken";
  EXPECT_EQ(ReadHostFile(target), notes);
}

}  // namespace
}  // namespace zorax
