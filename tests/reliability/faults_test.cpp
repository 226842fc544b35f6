// The whole program on the headless host against a data folder that is
// missing, blocked by a file, on a full disk, or barred by permissions (as an
// unprivileged user), with the real file service: the settings screen's save
// asks to try again when the file cannot be opened, a full disk and any
// failed score save end on the fatal-error screen, a file that may be written
// in a folder that takes no new file is written in place, and whatever was
// saved before stays as it was. Also a joystick pulled out and the window
// closed in the middle of a game.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "frontend/input.h"
#include "game/play_loop.h"
#include "game/startup.h"
#include "machine/platform.h"
#include "support/fixture.h"
#include "support/state_fixture.h"
#include "support/unprivileged.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

const char kRetryQuestion[] = "Failed to save settings. Try again?";
const char kOldSettings[] = "DEADZONES\r\n 33 \r\n";
const char kOldScores[] = "1\r\n0,1\r\n2026-01-02 03:04\r\n 500 \r\nOLD SCORE     \r\n";

// What one run of the program showed and how it ended.
struct Outcome {
  int status = -1;
  bool askedToRetry = false;
  int errorCode = 0;       // on the fatal-error screen
  char skipped[200] = {};  // why the run could not be made as the player
};

// Which file the run saves: the settings (through the settings screen) or
// the high scores (through the high-score screen).
enum class Save { kSettings, kScores };

// How the data folder is spoiled before the run.
enum class Fault { kNoFolderYet, kMissingFolder, kFileInPlace, kFullDisk };

const char* Name(Fault f) {
  switch (f) {
    case Fault::kNoFolderYet:
      return "no data folder yet";
    case Fault::kMissingFolder:
      return "ZORAX_DIR names a missing folder";
    case Fault::kFileInPlace:
      return "a file stands in place of the folder";
    case Fault::kFullDisk:
      return "full disk";
  }
  return "";
}

class FaultsTest : public StateTest {
 protected:
  static bool OnScreen(const std::string& text) { return TextScreenUtf8().find(text) != std::string::npos; }
  HeadlessHost& When(const std::string& text) {
    return host.WaitFor([text] { return OnScreen(text); });
  }

  // From the title: the main menu row `row` (0 = the first), chosen.
  void ChooseMenuRow(int row) {
    When("Quit to DOS");
    for (int i = 0; i < row; ++i) host.AfterPresents(2).Key("s");
    host.AfterPresents(2).Key(keys::kEnter);
  }

  // Runs the program through one save and out through the main menu; a
  // question to retry the save is answered No.
  Outcome RunThroughSave(Save save) {
    Outcome outcome;
    if (save == Save::kSettings) {
      ChooseMenuRow(4);
      When("Sound effects:").Key("q");
    } else {
      ChooseMenuRow(5);
      host.AfterPresents(5).Key("q");
    }
    When("Quit to DOS").Key("q");
    host.SetLimits(200000, 1200);
    host.OnPresent([&](const HeadlessHost::Frame&) {
      if (!outcome.askedToRetry && OnScreen(kRetryQuestion)) {
        outcome.askedToRetry = true;
        PushKeystroke("n");
      }
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.status = RunProgram(host);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (std::size_t at = err.find("Error code:"); at != std::string::npos) {
      outcome.errorCode = std::atoi(err.c_str() + at + 11);
    }
    return outcome;
  }

  // Runs `body` in a child process (so limits, users and the data folder's
  // environment stay there) and brings its Outcome back.
  static std::optional<Outcome> InChild(const std::function<Outcome()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(channel[0]);
      Outcome o = body();
      ssize_t put = ::write(channel[1], &o, sizeof o);
      ::_exit(put == sizeof o ? 0 : 3);
    }
    ::close(channel[1]);
    Outcome o;
    ssize_t got = ::read(channel[0], &o, sizeof o);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != sizeof o || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return o;
  }
};

// A small memory disk filled to the last byte, or nothing where the machine
// does not allow mounting one.
class FullDisk {
 public:
  explicit FullDisk(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills what is left with a file of its own.
  void Fill() {
    FILE* filler = std::fopen((folder_ + "/filler").c_str(), "wb");
    if (filler == nullptr) return;
    static const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
    }
    std::fclose(filler);
    FILE* bytes = std::fopen((folder_ + "/filler2").c_str(), "wb");
    if (bytes == nullptr) return;
    while (std::fputc(0, bytes) != EOF && std::fflush(bytes) == 0) {
    }
    std::fclose(bytes);
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(FaultsTest, EachSpoiledDataFolderGivesItsOutcomeAndKeepsWhatWasSaved) {
  struct Case {
    Fault fault;
    Save save;
    bool askedToRetry;
    int errorCode;  // 0: the run reached the exit screen
  } cases[] = {
      {Fault::kNoFolderYet, Save::kSettings, false, 0},
      {Fault::kNoFolderYet, Save::kScores, false, 0},
      {Fault::kMissingFolder, Save::kSettings, true, 0},
      {Fault::kMissingFolder, Save::kScores, false, kPathNotFound},
      {Fault::kFileInPlace, Save::kSettings, true, 0},
      {Fault::kFileInPlace, Save::kScores, false, kPathNotFound},
      {Fault::kFullDisk, Save::kSettings, false, kDiskFull},
      {Fault::kFullDisk, Save::kScores, false, kDiskFull},
  };
  for (const Case& c : cases) {
    std::string context =
        std::string(Name(c.fault)) + (c.save == Save::kSettings ? ", settings" : ", scores");
    SCOPED_TRACE(context);
    const std::string folder = rootDir + "/case";
    fs::remove_all(folder);
    std::string savedFolder = folder;  // where files already saved live
    std::optional<FullDisk> disk;
    bool limitFileSize = false;
    std::optional<ScopedEnv> dir;
    switch (c.fault) {
      case Fault::kNoFolderYet:
        // "C:" stands for the player's data folder, not made yet.
        dir.emplace("ZORAX_DIR", std::nullopt);
        savedFolder = driveC;
        break;
      case Fault::kMissingFolder:
        dir.emplace("ZORAX_DIR", folder + "/missing");
        fs::create_directories(folder);
        break;
      case Fault::kFileInPlace:
        fs::create_directories(folder);
        WriteHostFile(folder + "/ZORAX", "a file, not a folder");
        dir.emplace("ZORAX_DIR", folder + "/ZORAX");
        break;
      case Fault::kFullDisk:
        disk.emplace(folder);
        dir.emplace("ZORAX_DIR", folder);
        limitFileSize = !disk->mounted();
        break;
    }
    // What an earlier run saved, where there is a folder to hold it.
    bool oldFiles = c.fault == Fault::kFullDisk;
    if (oldFiles) {
      WriteHostFile(savedFolder + "/ZORAX.CFG", kOldSettings);
      WriteHostFile(savedFolder + "/ZORAX.SCO", kOldScores);
    }
    if (disk && disk->mounted()) disk->Fill();

    std::optional<Outcome> outcome = InChild([&] {
      if (limitFileSize) {
        // No disk of our own: files may grow to 64 bytes, then the disk is full.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{64, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      return RunThroughSave(c.save);
    });
    ASSERT_TRUE(outcome.has_value()) << "the child did not report";

    EXPECT_EQ(outcome->askedToRetry, c.askedToRetry);
    EXPECT_EQ(outcome->errorCode, c.errorCode);
    EXPECT_EQ(outcome->status, c.errorCode == 0 ? 0 : 1);
    if (oldFiles) {
      EXPECT_EQ(ReadHostFile(savedFolder + "/ZORAX.CFG"), kOldSettings);
      EXPECT_EQ(ReadHostFile(savedFolder + "/ZORAX.SCO"), kOldScores);
    }
    if (c.fault == Fault::kNoFolderYet) {
      // The folder is made on the first save.
      std::string saved = savedFolder + (c.save == Save::kSettings ? "/ZORAX.CFG" : "/ZORAX.SCO");
      ASSERT_TRUE(HostFileExists(saved));
      EXPECT_EQ(ReadHostFile(saved).size(), c.save == Save::kSettings ? 184u : 1956u);
    }
    if (c.fault == Fault::kFileInPlace) {
      EXPECT_EQ(ReadHostFile(folder + "/ZORAX"), "a file, not a folder");
    }
    // Nothing half-written is left behind.
    if (fs::is_directory(savedFolder)) {
      for (const auto& entry : fs::directory_iterator(savedFolder)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
      }
    }
    host = HeadlessHost();
    PlatformInit(host);
  }
}

// Folder and file permissions as a player meets them, through the whole
// program: every case runs in a child that has become an unprivileged user
// (root writes anywhere). A file that may be written in a folder that takes
// no new file is written in place and the game carries on; otherwise the
// settings ask to try again, a score save ends on the fatal-error screen
// with 70, and the files saved before stay byte for byte as they were.
// Temporary files of killed saves that the player cannot remove stay where
// they are and never keep a save from landing.
TEST_F(FaultsTest, PermissionCasesAsAnUnprivilegedPlayer) {
  UnprivilegedPlayer player;
  if (!player.unavailable().empty()) GTEST_SKIP() << "permission cases not run: " << player.unavailable();
  ReachableFolder top;
  enum Owner { kPlayer, kRoot };
  struct Case {
    const char* what;
    Owner folderOwner;
    mode_t folderMode;
    bool oldFiles;
    Owner fileOwner;
    mode_t fileMode;
    bool leftovers;  // someone else's temporary files of killed saves
    Save save;
    bool askedToRetry;
    int errorCode;  // neither: the save lands
  };
  const Case cases[] = {
      {"folder not writable, no files yet", kPlayer, 0555, false, kPlayer, 0, false, Save::kSettings, true,
       0},
      {"folder not writable, no files yet", kPlayer, 0555, false, kPlayer, 0, false, Save::kScores, false,
       kPermissionDenied},
      {"folder not writable, files read-only", kPlayer, 0555, true, kPlayer, 0444, false, Save::kSettings,
       true, 0},
      {"folder not writable, files read-only", kPlayer, 0555, true, kPlayer, 0444, false, Save::kScores,
       false, kPermissionDenied},
      {"folder writable, files read-only", kPlayer, 0755, true, kPlayer, 0444, false, Save::kSettings, true,
       0},
      {"folder writable, files read-only", kPlayer, 0755, true, kPlayer, 0444, false, Save::kScores, false,
       kPermissionDenied},
      {"someone else's folder and files, not writable", kRoot, 0555, true, kRoot, 0644, false,
       Save::kSettings, true, 0},
      {"someone else's folder and files, not writable", kRoot, 0555, true, kRoot, 0644, false, Save::kScores,
       false, kPermissionDenied},
      {"ZORAX_DIR into someone else's folder, no files yet", kRoot, 0755, false, kPlayer, 0, false,
       Save::kSettings, true, 0},
      {"ZORAX_DIR into someone else's folder, no files yet", kRoot, 0755, false, kPlayer, 0, false,
       Save::kScores, false, kPermissionDenied},
      {"files writable, folder not, leftovers of killed saves", kPlayer, 0555, true, kPlayer, 0644, true,
       Save::kSettings, false, 0},
      {"files writable, folder not, leftovers of killed saves", kPlayer, 0555, true, kPlayer, 0644, true,
       Save::kScores, false, 0},
      {"ZORAX_DIR into someone else's folder holding the player's files", kRoot, 0755, true, kPlayer, 0600,
       false, Save::kSettings, false, 0},
      {"ZORAX_DIR into someone else's folder holding the player's files", kRoot, 0755, true, kPlayer, 0600,
       false, Save::kScores, false, 0},
      {"a shared folder with someone else's leftovers", kRoot, 01777, true, kPlayer, 0644, true,
       Save::kSettings, false, 0},
      {"a shared folder with someone else's leftovers", kRoot, 01777, true, kPlayer, 0644, true,
       Save::kScores, false, 0},
      {"someone else's folder holding files of theirs anyone may write", kRoot, 0755, true, kRoot, 0666,
       false, Save::kSettings, false, 0},
      {"someone else's folder holding files of theirs anyone may write", kRoot, 0755, true, kRoot, 0666,
       false, Save::kScores, false, 0},
  };
  // What the saves write: the old files as loaded, written back whole.
  const std::string newSettingsStart = "SOUND\r\n-1 \r\nSCREEN\r\n 0 \r\n";
  const std::string newScoresStart = "3\r\n0,16\r\n2026-01-02 03:04\r\n 500 \r\nOLD SCORE     \r\n";
  // No process has so high a number: the programs that left these have ended.
  const std::vector<std::string> leftovers = {".ZORAX.CFG.999999999-1.tmp", ".ZORAX.SCO.999999999-2.tmp"};
  int n = 0;
  for (const Case& c : cases) {
    const bool lands = !c.askedToRetry && c.errorCode == 0;
    SCOPED_TRACE(std::string(c.what) + (c.save == Save::kSettings ? ", settings" : ", scores"));
    const std::string folder = top.path() + "/case" + std::to_string(++n);
    auto uidOf = [&](Owner o) { return o == kPlayer ? player.uid() : 0; };
    auto gidOf = [&](Owner o) { return o == kPlayer ? player.gid() : 0; };
    MakeFolder(folder, uidOf(c.folderOwner), gidOf(c.folderOwner), 0755);
    if (c.oldFiles) {
      MakeFile(folder + "/ZORAX.CFG", kOldSettings, uidOf(c.fileOwner), gidOf(c.fileOwner), c.fileMode);
      MakeFile(folder + "/ZORAX.SCO", kOldScores, uidOf(c.fileOwner), gidOf(c.fileOwner), c.fileMode);
    }
    if (c.leftovers) {
      for (const std::string& name : leftovers) MakeFile(folder + "/" + name, "half a save", 0, 0, 0644);
    }
    ::chmod(folder.c_str(), c.folderMode);
    ScopedEnv dir("ZORAX_DIR", folder);
    struct stat before {};
    ::stat((folder + "/ZORAX.CFG").c_str(), &before);

    std::optional<Outcome> outcome = InChild([&] {
      std::string why = player.Become();
      if (!why.empty()) {
        Outcome skipped;
        std::snprintf(skipped.skipped, sizeof skipped.skipped, "cannot become user %u: %s",
                      static_cast<unsigned>(player.uid()), why.c_str());
        return skipped;
      }
      return RunThroughSave(c.save);
    });
    ASSERT_TRUE(outcome.has_value()) << "the child did not report";
    if (outcome->skipped[0] != '\0') GTEST_SKIP() << outcome->skipped;
    std::printf("as user %u: %s, %s: status %d, %s\n", static_cast<unsigned>(player.uid()), c.what,
                c.save == Save::kSettings ? "settings" : "scores", outcome->status,
                outcome->askedToRetry     ? "asked to try again"
                : outcome->errorCode != 0 ? ("fatal error " + std::to_string(outcome->errorCode)).c_str()
                                          : "saved");
    std::fflush(stdout);

    EXPECT_EQ(outcome->askedToRetry, c.askedToRetry);
    EXPECT_EQ(outcome->errorCode, c.errorCode);
    EXPECT_EQ(outcome->status, c.errorCode == 0 ? 0 : 1);
    const std::string saved = folder + (c.save == Save::kSettings ? "/ZORAX.CFG" : "/ZORAX.SCO");
    const std::string other = folder + (c.save == Save::kSettings ? "/ZORAX.SCO" : "/ZORAX.CFG");
    if (lands) {
      std::string bytes = ReadHostFile(saved);
      EXPECT_EQ(bytes.size(), c.save == Save::kSettings ? 184u : 1956u);
      const std::string& start = c.save == Save::kSettings ? newSettingsStart : newScoresStart;
      EXPECT_EQ(bytes.substr(0, start.size()), start);
      if (c.save == Save::kSettings) {
        EXPECT_NE(bytes.find("DEADZONES\r\n 33 \r\n"), std::string::npos);
      }
      struct stat after {};
      ::stat(saved.c_str(), &after);
      EXPECT_EQ(after.st_uid, uidOf(c.fileOwner)) << "the file keeps its owner";
      EXPECT_EQ(after.st_mode & 07777, c.fileMode) << "with its permissions";
      EXPECT_EQ(ReadHostFile(other), c.save == Save::kSettings ? kOldScores : kOldSettings);
    } else if (c.oldFiles) {
      EXPECT_EQ(ReadHostFile(folder + "/ZORAX.CFG"), kOldSettings);
      EXPECT_EQ(ReadHostFile(folder + "/ZORAX.SCO"), kOldScores);
    } else {
      EXPECT_FALSE(HostFileExists(saved));
    }
    // The leftovers stay (the player may not remove them); nothing else
    // half-written is left behind.
    std::vector<std::string> tmp;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos) tmp.push_back(name);
    }
    std::sort(tmp.begin(), tmp.end());
    EXPECT_EQ(tmp, c.leftovers ? leftovers : std::vector<std::string>{});
    for (const std::string& name : tmp) EXPECT_EQ(ReadHostFile(folder + "/" + name), "half a save");
    host = HeadlessHost();
    PlatformInit(host);
  }
}

// Odd values of ZORAX_DIR: the program starts on its defaults, and the
// settings screen's save either lands where the value points or asks to try
// again; never a crash or a fatal error.
TEST_F(FaultsTest, OddDataFolderValuesStartAndSaveOrAsk) {
  const std::string values[] = {
      std::string(5000, 'x'),              // longer than any path may be
      "c:\\sub\\folder\\",                 // folders below the data drive that do not exist
      "C:",                                // the data drive itself
      "C:\\\\\\",                          // doubled separators
      rootDir + "/line\nbreak and blank",  // characters a DOS name never had
      "relative\\folder",                  // below the working folder, which does not have it
      "/dev/null",                         // a device, not a folder
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value.substr(0, 60));
    ScopedEnv dir("ZORAX_DIR", value);
    Outcome outcome = RunThroughSave(Save::kSettings);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errorCode, 0);
    std::error_code error;
    bool landed = fs::exists(HostPath(value + "\\ZORAX.CFG"), error);
    EXPECT_NE(landed, outcome.askedToRetry) << "a save must land or be asked about";
    host = HeadlessHost();
    PlatformInit(host);
  }
}

// Play goes on with a joystick pulled out in the middle of a game, and a
// window closed in the middle of a game ends the program at once without
// touching the files.
TEST_F(FaultsTest, AJoystickPulledOutAndAWindowClosedInTheMiddleOfAGame) {
  WriteHostFile(DataPath("ZORAX.CFG"), kOldSettings);
  WriteHostFile(DataPath("ZORAX.SCO"), kOldScores);
  long framesAfterUnplug = 0;
  bool unplugged = false;
  int axisAfterUnplug = -1;
  SetFrameObserver([&] {
    if (unplugged) {
      ++framesAfterUnplug;
      axisAfterUnplug = std::max(JoystickAxis(0), JoystickAxis(1));
    }
  });
  host.SetJoystick(128, 128);
  When("Quit to DOS").Key(keys::kEnter);
  When("LIVES:").AfterPresents(50).SetJoystick(255, 0, false, true);
  host.AfterPresents(50).UnplugJoystick();
  host.Then([&] { unplugged = true; });
  host.AfterPresents(100).Close();
  host.SetLimits(100000, 600);
  int status = RunProgram(host);
  SetFrameObserver(nullptr);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.pendingSteps(), 0u);
  EXPECT_GE(framesAfterUnplug, 90) << "play stopped when the joystick went";
  EXPECT_EQ(axisAfterUnplug, 0) << "a missing joystick reads 0";
  EXPECT_EQ(game.level, 1) << "still in the game when the window closed";
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), kOldSettings);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.SCO")), kOldScores);
  EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace zorax
