// Text files: DOS line ends and paths, reading rules, error numbers, and saves
// that never leave half a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "support/fixture.h"
#include "support/unprivileged.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

using FilesTest = HeadlessTest;


std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process; its result is the child's exit status
// (a DOS error number thrown in the child comes back as that number).
int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int status = 0;
    try {
      status = body();
    } catch (const PlatformError& e) {
      status = e.code();
    } catch (...) {
      status = 250;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilesTest, SaveWritesCrLfLinesAndTheFileAppearsOnlyAtClose) {
  std::string path = dataDir + "\\ZORAX.CFG";
  FileHandle file = OpenTextFile(path, FileMode::kWrite);
  WriteLine(file, "SOUND");
  WriteLine(file, "-1 ");
  WriteLine(file, "");
  EXPECT_FALSE(HostFileExists(DataPath("ZORAX.CFG")));
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "SOUND\r\n-1 \r\n\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

TEST_F(FilesTest, SaveReplacesTheOldFileWhole) {
  WriteHostFile(DataPath("ZORAX.SCO"), std::string(5000, 'x'));
  ::chmod(DataPath("ZORAX.SCO").c_str(), 0640);
  FileHandle file = OpenTextFile(dataDir + "\\ZORAX.SCO", FileMode::kWrite);
  WriteLine(file, "3");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.SCO")), "3\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.SCO"});
  struct stat st {};
  ASSERT_EQ(::stat(DataPath("ZORAX.SCO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the player's permissions stay";
}

TEST_F(FilesTest, ReadLineEndsAtCrLfCrOrLfDropsNulAndStopsAtCharacter26) {
  WriteHostFile(DataPath("T.TXT"), std::string("A\r\nB\nC\rD\0E\r\n\r\nlast\x1ahidden\r\n", 26));
  FileHandle file = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
  for (const char* expected : {"A", "B", "C", "DE", "", "last"}) {
    ASSERT_FALSE(AtEndOfFile(file));
    EXPECT_EQ(ReadLine(file), expected);
  }
  EXPECT_TRUE(AtEndOfFile(file));
  EXPECT_EQ(ErrorOf([&] { ReadLine(file); }), kInputPastEnd);
  EXPECT_EQ(ErrorOf([&] { ReadInteger(file); }), kInputPastEnd);
  CloseFile(file);
}

TEST_F(FilesTest, ReadingAnEmptyFileOrTrailingNulsIsAtTheEnd) {
  for (std::string content : {std::string(),
                              std::string("\x1a"
                                          "12\r\n"),
                              std::string("X\r\n\0\0", 5)}) {
    WriteHostFile(DataPath("T.TXT"), content);
    FileHandle file = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
    if (!content.empty() && content[0] == 'X') {
      EXPECT_EQ(ReadLine(file), "X");
    }
    EXPECT_TRUE(AtEndOfFile(file)) << content.size();
    EXPECT_EQ(ErrorOf([&] { ReadLine(file); }), kInputPastEnd);
    CloseFile(file);
  }
}

// ReadInteger: the numbers read in turn, then the rest of the line that the
// next ReadLine gets ("<end>" when the file is at its end).
struct IntegerCase {
  std::string content;
  std::vector<int> numbers;
  std::string rest;
};

TEST_F(FilesTest, ReadIntegerReadsItemsAndConsumesTheirDelimiter) {
  const std::vector<IntegerCase> cases = {
      {"3\r\n0,16\r\n", {3, 0, 16}, "<end>"},
      {" 159 \r\n--------------\r\n", {159}, "--------------"},
      {"-1 \r\n", {-1}, "<end>"},
      {"+7,abc, 2.5,3.5\r\nnext", {7, 0, 2, 4}, "next"},
      {"12 34\nX", {12, 34}, "X"},
      {"99999\r\n-99999\r\n", {32767, -32768}, "<end>"},
      {"\r\n5", {0, 5}, "<end>"},
      {"42", {42}, "<end>"},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.content);
    WriteHostFile(DataPath("N.TXT"), c.content);
    FileHandle file = OpenTextFile(dataDir + "\\N.TXT", FileMode::kRead);
    for (int expected : c.numbers) EXPECT_EQ(ReadInteger(file), expected);
    EXPECT_EQ(AtEndOfFile(file) ? "<end>" : ReadLine(file), c.rest);
    CloseFile(file);
  }
}

TEST_F(FilesTest, DataDriveIsThePlayersDataFolderAndIsMadeOnTheFirstSave) {
  EXPECT_EQ(HostDataFolder(), driveC);
  EXPECT_EQ(HostPath("C:\\ZORAX.CFG"), driveC + "/ZORAX.CFG");
  EXPECT_EQ(HostPath("c:ZORAX.SCO"), driveC + "/ZORAX.SCO");
  EXPECT_EQ(HostPath("/tmp/x\\ZORAX.CFG"), "/tmp/x/ZORAX.CFG");
  EXPECT_EQ(HostPath("/tmp/x\\\\ZORAX.CFG"), "/tmp/x/ZORAX.CFG");
  EXPECT_EQ(HostPath("saves\\A.TXT"), "saves/A.TXT");

  ASSERT_FALSE(HostFileExists(driveC));
  EXPECT_EQ(ErrorOf([] { OpenTextFile("C:\\ZORAX.CFG", FileMode::kRead); }), kPathNotFound);
  FileHandle file = OpenTextFile("c:\\ZORAX.CFG", FileMode::kWrite);
  WriteLine(file, "SCREEN");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(driveC + "/ZORAX.CFG"), "SCREEN\r\n");
  // The folders the game made are the player's alone.
  for (const std::string& folder : {driveC, rootDir + "/xdg"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  file = OpenTextFile("C:\\ZORAX.CFG", FileMode::kRead);
  EXPECT_EQ(ReadLine(file), "SCREEN");
  CloseFile(file);
}

TEST_F(FilesTest, DataFolderFollowsXdgDataHomeElseHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(HostDataFolder(), "/home/player/.local/share/zorax");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(HostDataFolder(), "/home/player/.local/share/zorax");
  }
}

TEST_F(FilesTest, FolderEndingInABackslashStillWorks) {
  // ZORAX_DIR ending in a backslash gives two separators in a row.
  std::string path = dataDir + "\\" + "\\ZORAX.CFG";
  FileHandle file = OpenTextFile(path, FileMode::kWrite);
  WriteLine(file, "X");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "X\r\n");
}

TEST_F(FilesTest, HostFailuresGiveDosErrorNumbers) {
  WriteHostFile(DataPath("PLAIN"), "x");
  fs::create_directories(DataPath("FOLDER"));
  struct Case {
    const char* what;
    std::string path;
    FileMode mode;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", dataDir + "\\NONE.CFG", FileMode::kRead, kFileNotFound},
      {"missing folder", dataDir + "\\NOWHERE\\ZORAX.CFG", FileMode::kRead, kPathNotFound},
      {"missing folder", dataDir + "\\NOWHERE\\ZORAX.CFG", FileMode::kWrite, kPathNotFound},
      {"file in place of the folder", dataDir + "\\PLAIN\\ZORAX.CFG", FileMode::kRead, kPathNotFound},
      {"file in place of the folder", dataDir + "\\PLAIN\\ZORAX.CFG", FileMode::kWrite, kPathNotFound},
      {"folder in place of the file", dataDir + "\\FOLDER", FileMode::kRead, kPathFileAccessError},
      {"folder in place of the file", dataDir + "\\FOLDER", FileMode::kWrite, kPathFileAccessError},
      {"empty name", "", FileMode::kRead, kBadFileName},
      {"name too long", dataDir + "\\" + std::string(300, 'N'), FileMode::kWrite, kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.mode == FileMode::kRead ? ", reading" : ", writing"));
    EXPECT_EQ(ErrorOf([&] { OpenTextFile(c.path, c.mode); }), c.error);
  }
  EXPECT_EQ(FolderEntries(dataDir), (std::vector<std::string>{"FOLDER", "PLAIN"})) << "no stray files";
}

TEST_F(FilesTest, DataDriveBlockedByAFileGivesPathNotFound) {
  fs::create_directories(rootDir + "/xdg");
  WriteHostFile(driveC, "not a folder");
  EXPECT_EQ(ErrorOf([] { OpenTextFile("C:\\ZORAX.CFG", FileMode::kWrite); }), kPathNotFound);
  EXPECT_EQ(ReadHostFile(driveC), "not a folder");
}

TEST_F(FilesTest, BadHandlesGiveBadFileNumber) {
  WriteHostFile(DataPath("T.TXT"), "A\r\n");
  FileHandle reading = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
  FileHandle writing = OpenTextFile(dataDir + "\\W.TXT", FileMode::kWrite);
  EXPECT_EQ(ErrorOf([&] { WriteLine(reading, "x"); }), kBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { ReadLine(writing); }), kBadFileNumber);
  CloseFile(reading);
  CloseFile(writing);
  for (FileHandle bad : {0, -1, 99, reading}) {
    EXPECT_EQ(ErrorOf([&] { ReadLine(bad); }), kBadFileNumber) << bad;
    EXPECT_EQ(ErrorOf([&] { CloseFile(bad); }), kBadFileNumber) << bad;
  }
}

TEST_F(FilesTest, OnlyAFewFilesOpenAtOnce) {
  WriteHostFile(DataPath("T.TXT"), "A\r\n");
  std::vector<FileHandle> open;
  int error = 0;
  while (error == 0 && open.size() < 100) {
    error = ErrorOf([&] { open.push_back(OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead)); });
  }
  EXPECT_EQ(error, kTooManyFiles);
  EXPECT_GE(open.size(), 2u);
  CloseFile(open.back());
  open.pop_back();
  FileHandle again = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
  EXPECT_EQ(ReadLine(again), "A");
}

// The owner and mode of a host file.
struct Owned {
  uid_t uid = 0;
  mode_t mode = 0;
  bool operator==(const Owned&) const = default;
};
Owned OwnerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Owned{};
  return Owned{st.st_uid, st.st_mode & 07777};
}

// Folder and file permissions as a player meets them (root writes anywhere,
// so each case runs in a child that has become an unprivileged user). Where
// the folder takes no new file but the file may be written, the save writes
// it over in place; anywhere else the file stays as it was and the error is
// 70.
TEST_F(FilesTest, PermissionsAsAPlayer) {
  UnprivilegedPlayer player;
  if (!player.unavailable().empty()) GTEST_SKIP() << "permission cases not run: " << player.unavailable();
  ReachableFolder top;
  const std::string shortOld = "old\r\n";
  const std::string longOld = std::string(300, 'o') + "\r\n";
  enum Owner { kPlayer, kRoot };
  struct Case {
    const char* what;
    Owner folderOwner;
    mode_t folderMode;
    const std::string* oldBytes;  // nullptr: no file yet
    Owner fileOwner;
    mode_t fileMode;
    int error;  // 0: the save lands
  };
  const Case cases[] = {
      {"folder not writable, no file yet", kPlayer, 0555, nullptr, kPlayer, 0, kPermissionDenied},
      {"folder not writable, file read-only", kPlayer, 0555, &shortOld, kPlayer, 0444, kPermissionDenied},
      {"folder writable, file read-only", kPlayer, 0755, &shortOld, kPlayer, 0444, kPermissionDenied},
      {"folder not writable, someone else's file", kPlayer, 0555, &shortOld, kRoot, 0644, kPermissionDenied},
      {"someone else's folder, no file yet", kRoot, 0755, nullptr, kPlayer, 0, kPermissionDenied},
      {"file writable, folder not (the file grows)", kPlayer, 0555, &shortOld, kPlayer, 0640, 0},
      {"file writable, folder not (the file shrinks)", kPlayer, 0555, &longOld, kPlayer, 0600, 0},
      {"someone else's folder, the player's file", kRoot, 0755, &shortOld, kPlayer, 0644, 0},
      {"folder the player may not list", kPlayer, 0300, &shortOld, kPlayer, 0644, 0},
  };
  const std::string newBytes = "SOUND\r\n-1 \r\nSCREEN\r\n 0 \r\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = top.path() + "/case" + std::to_string(++n);
    const std::string file = folder + "/ZORAX.CFG";
    MakeFolder(folder, c.folderOwner == kPlayer ? player.uid() : 0,
               c.folderOwner == kPlayer ? player.gid() : 0, 0755);
    if (c.oldBytes != nullptr) {
      MakeFile(file, *c.oldBytes, c.fileOwner == kPlayer ? player.uid() : 0,
               c.fileOwner == kPlayer ? player.gid() : 0, c.fileMode);
    }
    ::chmod(folder.c_str(), c.folderMode);
    const Owned before = OwnerOf(file);

    std::string skipped;
    int result = player.RunAsPlayer(
        [&] {
          return ErrorOf([&] {
            FileHandle handle = OpenTextFile(folder + "\\ZORAX.CFG", FileMode::kWrite);
            WriteLine(handle, "SOUND");
            WriteLine(handle, "-1 ");
            WriteLine(handle, "SCREEN");
            WriteLine(handle, " 0 ");
            CloseFile(handle);
          });
        },
        skipped);
    if (result == -1) GTEST_SKIP() << skipped;
    EXPECT_EQ(result, c.error);
    if (c.error == 0) {
      EXPECT_EQ(ReadHostFile(file), newBytes);
      EXPECT_EQ(OwnerOf(file), before) << "the player's file keeps its owner and permissions";
    } else if (c.oldBytes != nullptr) {
      EXPECT_EQ(ReadHostFile(file), *c.oldBytes);
      EXPECT_EQ(OwnerOf(file), before);
    } else {
      EXPECT_FALSE(HostFileExists(file));
    }
    EXPECT_EQ(FolderEntries(folder).size(), c.oldBytes != nullptr ? 1u : 0u) << "no stray files";
  }
}

// A save written in place holds its bytes back until CloseFile: one never
// closed leaves the old file whole, and a disk too full for the longer file
// leaves it as it was and fails with 61.
TEST_F(FilesTest, InPlaceSavesNeverLeaveHalfAFileForFaultsTheyCanSee) {
  UnprivilegedPlayer player;
  if (!player.unavailable().empty()) GTEST_SKIP() << "permission cases not run: " << player.unavailable();
  ReachableFolder top;
  const std::string folder = top.path() + "/data";
  MakeFolder(folder, player.uid(), player.gid(), 0755);
  MakeFile(folder + "/ZORAX.SCO", "old table\r\n", player.uid(), player.gid(), 0644);
  ::chmod(folder.c_str(), 0555);
  const std::string path = folder + "\\ZORAX.SCO";
  std::string skipped;

  int result = player.RunAsPlayer(
      [&] {
        FileHandle file = OpenTextFile(path, FileMode::kWrite);
        for (int i = 0; i < 100; ++i) WriteLine(file, "new table, not finished");
        return 0;  // ends without CloseFile
      },
      skipped);
  if (result == -1) GTEST_SKIP() << skipped;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadHostFile(folder + "/ZORAX.SCO"), "old table\r\n");

  result = player.RunAsPlayer(
      [&] {
        // Files may grow to 64 bytes, then the disk is full.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{64, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &small);
        return ErrorOf([&] {
          FileHandle file = OpenTextFile(path, FileMode::kWrite);
          for (int i = 0; i < 20; ++i) WriteLine(file, "0000-00-00 00:00");
          CloseFile(file);
        });
      },
      skipped);
  EXPECT_EQ(result, kDiskFull);
  EXPECT_EQ(ReadHostFile(folder + "/ZORAX.SCO"), "old table\r\n");
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"ZORAX.SCO"});
}

// Temporary files of killed saves go at the next save where the folder
// allows it; one that cannot be removed (someone else's, in a shared folder)
// stays and never keeps a save from landing.
TEST_F(FilesTest, LeftoversOfKilledSavesGoOrStayWithoutBlockingTheSave) {
  UnprivilegedPlayer player;
  if (!player.unavailable().empty()) GTEST_SKIP() << "permission cases not run: " << player.unavailable();
  ReachableFolder top;
  const std::string shared = top.path() + "/shared";
  MakeFolder(shared, 0, 0, 01777);
  MakeFile(shared + "/ZORAX.CFG", "old\r\n", player.uid(), player.gid(), 0644);
  // Programs that have ended (no process has so high a number).
  const std::string someoneElses = ".ZORAX.CFG.999999999-1.tmp";
  const std::string players = ".ZORAX.CFG.999999998-4.tmp";
  MakeFile(shared + "/" + someoneElses, "half", 0, 0, 0644);
  MakeFile(shared + "/" + players, "half", player.uid(), player.gid(), 0644);
  std::string skipped;
  int result = player.RunAsPlayer(
      [&] {
        return ErrorOf([&] {
          FileHandle file = OpenTextFile(shared + "\\ZORAX.CFG", FileMode::kWrite);
          WriteLine(file, "new");
          CloseFile(file);
        });
      },
      skipped);
  if (result == -1) GTEST_SKIP() << skipped;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadHostFile(shared + "/ZORAX.CFG"), "new\r\n");
  EXPECT_EQ(FolderEntries(shared), (std::vector<std::string>{someoneElses, "ZORAX.CFG"}));
  EXPECT_EQ(OwnerOf(shared + "/ZORAX.CFG"), (Owned{player.uid(), 0644}));
}

// An earlier program with this program's own number (numbers come round
// again; in a container every run may have the same one) left temporary
// files, more of them than names are tried: they go, and the save lands.
TEST_F(FilesTest, LeftoversWithThisProgramsNumberGoToo) {
  WriteHostFile(DataPath("ZORAX.CFG"), "old\r\n");
  for (int i = 1; i <= 150; ++i) {
    WriteHostFile(DataPath(".ZORAX.CFG." + std::to_string(::getpid()) + "-" + std::to_string(i) + ".tmp"),
                  "half");
  }
  FileHandle file = OpenTextFile(dataDir + "\\ZORAX.CFG", FileMode::kWrite);
  WriteLine(file, "new");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "new\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

TEST_F(FilesTest, ProgramDyingBeforeCloseLeavesTheOldFile) {
  WriteHostFile(DataPath("ZORAX.CFG"), "old settings\r\n");
  int result = RunInChild([&] {
    FileHandle file = OpenTextFile(dataDir + "\\ZORAX.CFG", FileMode::kWrite);
    for (int i = 0; i < 100; ++i) WriteLine(file, "new settings, not finished");
    return 0;  // ends without CloseFile
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "old settings\r\n");

  // The next save still lands, and clears away what the dead one left.
  FileHandle file = OpenTextFile(dataDir + "\\ZORAX.CFG", FileMode::kWrite);
  WriteLine(file, "new");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "new\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

TEST_F(FilesTest, FullDiskFailsWithDiskFullAndKeepsTheOldFile) {
  WriteHostFile(DataPath("ZORAX.SCO"), "old table\r\n");
  // A file size limit makes the disk full after 64 bytes.
  struct LimitGuard {
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    LimitGuard() {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      oldHandler = ::signal(SIGXFSZ, SIG_IGN);
      rlimit small = saved;
      small.rlim_cur = 64;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~LimitGuard() {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, oldHandler);
    }
  };
  int writeError = 0;
  int closeError = 0;
  {
    LimitGuard limit;
    FileHandle file = OpenTextFile(dataDir + "\\ZORAX.SCO", FileMode::kWrite);
    writeError = ErrorOf([&] {
      for (int i = 0; i < 20; ++i) WriteLine(file, "0000-00-00 00:00");
    });
    closeError = ErrorOf([&] { CloseFile(file); });
  }
  EXPECT_EQ(writeError, kDiskFull);
  EXPECT_EQ(closeError, kDiskFull) << "a spoiled save never reports success";
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.SCO")), "old table\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.SCO"}) << "the temporary file is gone";
}

TEST_F(FilesTest, PlatformInitAbandonsOpenSaves) {
  WriteHostFile(DataPath("ZORAX.CFG"), "old\r\n");
  FileHandle file = OpenTextFile(dataDir + "\\ZORAX.CFG", FileMode::kWrite);
  WriteLine(file, "new");
  PlatformInit(host);
  EXPECT_EQ(ErrorOf([&] { CloseFile(file); }), kBadFileNumber);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "old\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

// ---------------------------------------------------------------------------
// A folder shared with someone else, as a shared score folder is: the player
// and another user, both in a group of their own; the folder is the other
// user's and the group may write in it. The player's own files live in a
// home folder of their own that only the player may enter.
class SharedFolderTest : public FilesTest {
 protected:
  static constexpr const char* kPlayersFile = "alias ls='ls --color'\n# the player's own shell set-up\n";

  void SetUp() override {
    FilesTest::SetUp();
    if (!users.unavailable().empty()) GTEST_SKIP() << "shared-folder cases not run: " << users.unavailable();
    top = std::make_unique<ReachableFolder>();
    home = top->path() + "/home";
    shared = top->path() + "/shared";
    MakeFolder(home, PlayerUid(), PlayerGid(), 0700);
    MakeFile(home + "/.bashrc", kPlayersFile, PlayerUid(), PlayerGid(), 0644);
    MakeFolder(shared, OtherUid(), users.group(), 02770);
  }

  uid_t PlayerUid() const { return users.player().uid(); }
  gid_t PlayerGid() const { return users.player().gid(); }
  uid_t OtherUid() const { return users.other().uid(); }

  // Runs `body` as the player (or as the other user) in a child process; the
  // DOS error number it failed with, 0 when it succeeded. A child still busy
  // after `seconds` (a read that never ends) is ended: -2.
  int As(const UnprivilegedPlayer& user, const std::function<void()>& body, unsigned seconds = 10) {
    std::string skipped;
    int result = user.RunAsPlayer(
        [&] {
          ::alarm(seconds);
          return ErrorOf(body);
        },
        skipped);
    EXPECT_NE(result, -1) << skipped;
    return result;
  }
  int AsPlayer(const std::function<void()>& body, unsigned seconds = 10) {
    return As(users.player(), body, seconds);
  }
  int AsOther(const std::function<void()>& body) { return As(users.other(), body); }

  // A save and a load as the game makes them.
  static void Save(const std::string& folder, const std::string& line) {
    FileHandle file = OpenTextFile(folder + "\\ZORAX.SCO", FileMode::kWrite);
    WriteLine(file, line);
    CloseFile(file);
  }
  static std::string Load(const std::string& folder) {
    FileHandle file = OpenTextFile(folder + "\\ZORAX.SCO", FileMode::kRead);
    std::string text;
    while (!AtEndOfFile(file)) text += ReadLine(file) + "|";
    CloseFile(file);
    return text;
  }

  // The player's file is byte for byte as it was, and still theirs.
  void ExpectPlayersFileUntouched() {
    EXPECT_EQ(ReadHostFile(home + "/.bashrc"), kPlayersFile);
    EXPECT_EQ(OwnerOf(home + "/.bashrc"), (Owned{PlayerUid(), 0644}));
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{".bashrc"}) << "no stray files";
  }

  static std::string LinkAt(const std::string& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error)) ? fs::read_symlink(path, error).string() : "";
  }

  SharedFolderUsers users;
  std::unique_ptr<ReachableFolder> top;
  std::string home, shared;
};

// The other user puts a link to the player's file at the score file's name:
// before the game starts, or while it runs (after the load, before the
// save). The link is never written through nor read through: the save fails
// with 70 as a refused file does (the settings ask to try again, the score
// screen shows the error), and the link and the player's file stay.
TEST_F(SharedFolderTest, ALinkSomeoneElsePutThereIsNeverFollowed) {
  const std::string link = shared + "/ZORAX.SCO";
  const std::string target = home + "/.bashrc";
  // Before the start: the load finds the link already.
  ASSERT_EQ(AsOther([&] { fs::create_symlink(target, link); }), 0);
  EXPECT_EQ(AsPlayer([&] { Load(shared); }), kPermissionDenied) << "nothing of the player's file is read";
  EXPECT_EQ(AsPlayer([&] { Save(shared, "touch ~/owned"); }), kPermissionDenied);
  ExpectPlayersFileUntouched();
  EXPECT_EQ(LinkAt(link), target) << "the link stays as it is";
  EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"ZORAX.SCO"});

  // While the game runs: one program loads the player's table, the link is
  // swapped in over it, and the same program saves.
  fs::remove(link);
  ASSERT_EQ(AsPlayer([&] { Save(shared, "old table"); }), 0);
  // Two pipes: the game says when it has loaded, the test when the swap is
  // done.
  int loaded[2], swapped[2];
  ASSERT_EQ(::pipe(loaded), 0);
  ASSERT_EQ(::pipe(swapped), 0);
  std::string skipped;
  pid_t game = users.player().StartAsPlayer(
      [&] {
        ::alarm(10);
        ::close(loaded[0]);
        ::close(swapped[1]);
        int error = ErrorOf([&] {
          if (Load(shared) != "old table|") throw PlatformError(kDeviceIoError, "not loaded");
        });
        if (error != 0) return 100 + error;
        char go = 0;
        if (::write(loaded[1], "l", 1) != 1 || ::read(swapped[0], &go, 1) != 1) return 99;
        return ErrorOf([&] { Save(shared, "touch ~/owned"); });
      },
      skipped);
  ASSERT_GT(game, 0) << skipped;
  ::close(loaded[1]);
  ::close(swapped[0]);
  char done = 0;
  ASSERT_EQ(::read(loaded[0], &done, 1), 1) << "the game did not load";
  ::close(loaded[0]);
  EXPECT_EQ(AsOther([&] {
              fs::create_symlink(target, shared + "/swap");
              fs::rename(shared + "/swap", link);
            }),
            0);
  ASSERT_EQ(::write(swapped[1], "s", 1), 1);
  ::close(swapped[1]);
  int status = 0;
  ::waitpid(game, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kPermissionDenied);
  ExpectPlayersFileUntouched();
  EXPECT_EQ(LinkAt(link), target);
  EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"ZORAX.SCO"});
}

// A link swapped in during the save itself, between its open and its close,
// is replaced by the new file, never written through.
TEST_F(SharedFolderTest, ALinkSwappedInDuringTheSaveIsReplacedNotWrittenThrough) {
  const std::string link = shared + "/ZORAX.SCO";
  const std::string target = home + "/.bashrc";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  std::string skipped;
  pid_t game = users.player().StartAsPlayer(
      [&] {
        ::alarm(10);
        ::close(channel[1]);
        return ErrorOf([&] {
          FileHandle file = OpenTextFile(shared + "\\ZORAX.SCO", FileMode::kWrite);
          WriteLine(file, "new table");
          char go = 0;
          if (::read(channel[0], &go, 1) != 1) throw PlatformError(kDeviceIoError);
          CloseFile(file);
        });
      },
      skipped);
  ASSERT_GT(game, 0) << skipped;
  ::close(channel[0]);
  // The other user waits for the save's temporary file, then plants the link.
  EXPECT_EQ(AsOther([&] {
              while (FolderEntries(shared).empty()) ::usleep(1000);
              fs::create_symlink(target, link);
            }),
            0);
  ASSERT_EQ(::write(channel[1], "g", 1), 1);
  ::close(channel[1]);
  int status = 0;
  ::waitpid(game, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectPlayersFileUntouched();
  EXPECT_EQ(LinkAt(link), "");
  EXPECT_EQ(ReadHostFile(link), "new table\r\n");
}

// Reading takes only a plain file of a sensible size. A pipe (which would
// hold the start-up until someone writes to it), a device, a sparse file of
// 1 TB and /dev/zero behind a link are refused at once, as an unreadable
// file is: the start-up keeps the defaults. Each load has 1 s.
TEST_F(SharedFolderTest, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  const std::string own = home + "/data";
  MakeFolder(own, PlayerUid(), PlayerGid(), 0755);
  struct Case {
    const char* what;
    std::string folder;
    std::function<void(const std::string& name)> make;  // run as the one who owns the folder
    int error;
  };
  const std::vector<Case> cases = {
      {"a pipe", shared, [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); },
       kPathFileAccessError},
      {"a sparse file of 1 TB", shared,
       [](const std::string& name) {
         int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
         ::close(fd);
       },
       kPathFileAccessError},
      {"someone else's link to /dev/zero", shared,
       [](const std::string& name) { fs::create_symlink("/dev/zero", name); }, kPermissionDenied},
      {"the player's own link to /dev/zero", own,
       [](const std::string& name) { fs::create_symlink("/dev/zero", name); }, kPathFileAccessError},
      {"the player's own link to a pipe", own,
       [&](const std::string& name) {
         ASSERT_EQ(::mkfifo((own + "/pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", name);
       },
       kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.folder + "/ZORAX.SCO";
    const UnprivilegedPlayer& maker = c.folder == shared ? users.other() : users.player();
    ASSERT_EQ(As(maker, [&] { c.make(name); }), 0);
    EXPECT_EQ(AsPlayer([&] { Load(c.folder); }, 1), c.error);
    fs::remove(name);
    fs::remove(own + "/pipe");
  }
}

// Where the folder takes no new file from the player, the save writes the
// old file over in place: any plain file the player may write, whoever owns
// it (a score file the group shares, in a folder only its owner may add
// to), as long as it has no other name. A hard link (to the player's file,
// made where the system lets users link to files that are not theirs, or a
// second name of the shared file), someone else's link, or a file the
// player may not write fail with 70 and change nothing. A file written in
// place keeps its owner and permissions.
TEST_F(SharedFolderTest, InPlaceSavesWriteAnyWritablePlainFileWithOneName) {
  ::chmod(shared.c_str(), 0750);  // the group may read, not write
  const std::string name = shared + "/ZORAX.SCO";
  const std::string target = home + "/.bashrc";
  const std::string secondName = top->path() + "/second-name";
  const auto theirs = [&](mode_t mode) {
    MakeFile(name, "their table\r\n", OtherUid(), users.group(), mode);
  };
  struct Case {
    const char* what;
    std::function<void()> make;  // as root
    int error;
    std::string expected;  // what the name holds afterwards
  };
  const std::vector<Case> cases = {
      {"the player's own file", [&] { MakeFile(name, "old table\r\n", PlayerUid(), PlayerGid(), 0644); }, 0,
       "new table\r\n"},
      {"someone else's file the group may write", [&] { theirs(0660); }, 0, "new table\r\n"},
      {"someone else's file anyone may write", [&] { theirs(0666); }, 0, "new table\r\n"},
      {"root's file anyone may write", [&] { MakeFile(name, "root's table\r\n", 0, 0, 0666); }, 0,
       "new table\r\n"},
      {"someone else's file the player may only read", [&] { theirs(0640); }, kPermissionDenied,
       "their table\r\n"},
      {"a hard link to the player's file", [&] { fs::create_hard_link(target, name); }, kPermissionDenied,
       kPlayersFile},
      {"someone else's writable file with a second name",
       [&] {
         theirs(0666);
         fs::create_hard_link(name, secondName);
       },
       kPermissionDenied, "their table\r\n"},
      {"someone else's link to the player's file",
       [&] {
         fs::create_symlink(target, name);
         ::lchown(name.c_str(), OtherUid(), users.group());
       },
       kPermissionDenied, kPlayersFile},
      {"someone else's link to a file the player may write",
       [&] {
         MakeFile(secondName, "their table\r\n", OtherUid(), users.group(), 0666);
         fs::create_symlink(secondName, name);
         ::lchown(name.c_str(), OtherUid(), users.group());
       },
       kPermissionDenied, "their table\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const Owned before = OwnerOf(name);
    EXPECT_EQ(AsPlayer([&] { Save(shared, "new table"); }), c.error);
    EXPECT_EQ(ReadHostFile(name), c.expected);
    EXPECT_EQ(OwnerOf(name), before) << "owner and permissions stay";
    ExpectPlayersFileUntouched();
    EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"ZORAX.SCO"});
    fs::remove(name);
    fs::remove(secondName);
  }
}

// A link the player made in a folder of their own (files kept with their
// other settings) keeps working: loads and saves go to the file it names,
// whether it names it from the root or from the link's folder, and the link
// stays a link. In the shared folder, where others may write, the same link
// of the player's is refused: no one can tell who put it there.
TEST_F(SharedFolderTest, ThePlayersOwnLinkInTheirOwnFolderIsFollowed) {
  const std::string own = home + "/data";
  const std::string dotfiles = home + "/dotfiles";
  MakeFolder(own, PlayerUid(), PlayerGid(), 0755);
  MakeFolder(dotfiles, PlayerUid(), PlayerGid(), 0755);
  for (const std::string& pointing : {dotfiles + "/ZORAX.SCO", std::string("../dotfiles/ZORAX.SCO")}) {
    SCOPED_TRACE(pointing);
    MakeFile(dotfiles + "/ZORAX.SCO", "old table\r\n", PlayerUid(), PlayerGid(), 0600);
    ASSERT_EQ(AsPlayer([&] { fs::create_symlink(pointing, own + "/ZORAX.SCO"); }), 0);
    EXPECT_EQ(AsPlayer([&] {
                if (Load(own) != "old table|") throw PlatformError(kDeviceIoError, "not loaded");
                Save(own, "new table");
              }),
              0);
    EXPECT_EQ(ReadHostFile(dotfiles + "/ZORAX.SCO"), "new table\r\n");
    EXPECT_EQ(OwnerOf(dotfiles + "/ZORAX.SCO"), (Owned{PlayerUid(), 0600}));
    EXPECT_EQ(LinkAt(own + "/ZORAX.SCO"), pointing);
    EXPECT_EQ(FolderEntries(own), std::vector<std::string>{"ZORAX.SCO"});
    EXPECT_EQ(FolderEntries(dotfiles), std::vector<std::string>{"ZORAX.SCO"});
    fs::remove(own + "/ZORAX.SCO");
  }
  // A link of the player's to a file that is not there yet makes the file.
  fs::remove(dotfiles + "/ZORAX.SCO");
  ASSERT_EQ(AsPlayer([&] { fs::create_symlink(dotfiles + "/ZORAX.SCO", own + "/ZORAX.SCO"); }), 0);
  EXPECT_EQ(AsPlayer([&] { Save(own, "first table"); }), 0);
  ASSERT_TRUE(HostFileExists(dotfiles + "/ZORAX.SCO"));
  EXPECT_EQ(ReadHostFile(dotfiles + "/ZORAX.SCO"), "first table\r\n");
  EXPECT_EQ(LinkAt(own + "/ZORAX.SCO"), dotfiles + "/ZORAX.SCO");

  ASSERT_EQ(AsPlayer([&] { fs::create_symlink(dotfiles + "/ZORAX.SCO", shared + "/ZORAX.SCO"); }), 0);
  EXPECT_EQ(AsPlayer([&] { Save(shared, "new table"); }), kPermissionDenied);
  EXPECT_EQ(ReadHostFile(dotfiles + "/ZORAX.SCO"), "first table\r\n");
}

// Without a home folder or a folder named for the files, "C:" names nowhere:
// nothing is saved into whatever folder the program was started in.
TEST_F(FilesTest, NoHomeFolderMeansNoDataFolder) {
  UnprivilegedPlayer player;
  if (!player.unavailable().empty()) GTEST_SKIP() << "not run: " << player.unavailable();
  ReachableFolder top;
  const std::string start = top.path() + "/start";
  MakeFolder(start, player.uid(), player.gid(), 0755);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv dir("ZORAX_DIR", std::nullopt);
  std::string skipped;
  // "nobody" has no home folder that exists.
  int result = player.RunAsPlayer(
      [&] {
        if (::chdir(start.c_str()) != 0) return 100;
        if (!HostDataFolder().empty() || !HostPath("C:\\ZORAX.CFG").empty()) return 101;
        return ErrorOf([] {
          FileHandle file = OpenTextFile("C:\\ZORAX.CFG", FileMode::kWrite);
          WriteLine(file, "SOUND");
          CloseFile(file);
        });
      },
      skipped);
  if (result == -1) GTEST_SKIP() << skipped;
  EXPECT_EQ(result, kPathNotFound);
  EXPECT_TRUE(FolderEntries(start).empty());
}

// New numbered files (screenshots) take the first name where nothing
// stands; a file, a folder or a link there (to a file or to nowhere) keeps
// its name, and the file a link names is never touched.
TEST_F(FilesTest, NumberedFilesPassOverEverythingThatStandsAtAName) {
  WriteHostFile(DataPath("ZORAX000.PNG"), "old picture");
  WriteHostFile(DataPath("kept.txt"), "kept");
  fs::create_symlink(DataPath("kept.txt"), DataPath("ZORAX001.PNG"));
  fs::create_symlink(DataPath("nowhere.txt"), DataPath("ZORAX002.PNG"));
  fs::create_directories(DataPath("ZORAX003.PNG"));
  EXPECT_EQ(CreateNumberedFile(dataDir, "ZORAX", ".PNG", 1000, "picture"), DataPath("ZORAX004.PNG"));
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX004.PNG")), "picture");
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX000.PNG")), "old picture");
  EXPECT_EQ(ReadHostFile(DataPath("kept.txt")), "kept");
  EXPECT_FALSE(HostFileExists(DataPath("nowhere.txt")));
  EXPECT_EQ(CreateNumberedFile(dataDir, "ZORAX", ".PNG", 5, "picture"), "") << "every name taken";
  // A missing folder is made, for the player alone.
  EXPECT_EQ(CreateNumberedFile(rootDir + "/new/pictures", "ZORAX", ".PNG", 1000, "x"),
            rootDir + "/new/pictures/ZORAX000.PNG");
  EXPECT_EQ(OwnerOf(rootDir + "/new/pictures").mode, 0700u);
  EXPECT_EQ(ErrorOf([&] { CreateNumberedFile(DataPath("kept.txt") + "/sub", "ZORAX", ".PNG", 1000, "x"); }),
            kPathNotFound);
}

// The bytes of a whole data file (what a recording keeps) are read under the
// same rules as OpenTextFile's.
TEST_F(FilesTest, WholeFilesAreReadUnderTheSameRules) {
  WriteHostFile(DataPath("ZORAX.CFG"), std::string("SOUND\r\n-1 \r\n\0\x1a", 14));
  EXPECT_EQ(ReadWholeTextFile(dataDir + "\\ZORAX.CFG"), std::string("SOUND\r\n-1 \r\n\0\x1a", 14));
  EXPECT_EQ(ErrorOf([&] { ReadWholeTextFile(dataDir + "\\NONE.CFG"); }), kFileNotFound);
  ASSERT_EQ(::mkfifo(DataPath("PIPE").c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { ReadWholeTextFile(dataDir + "\\PIPE"); }), kPathFileAccessError);
  WriteHostFile(DataPath("BIG"), std::string(kMaxTextFileBytes + 1, ' '));
  EXPECT_EQ(ErrorOf([&] { ReadWholeTextFile(dataDir + "\\BIG"); }), kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { OpenTextFile(dataDir + "\\BIG", FileMode::kRead); }), kPathFileAccessError);
  WriteHostFile(DataPath("BIG"), std::string(kMaxTextFileBytes, ' '));
  FileHandle file = OpenTextFile(dataDir + "\\BIG", FileMode::kRead);
  EXPECT_EQ(ReadLine(file).size(), kMaxTextFileBytes < 32767 ? kMaxTextFileBytes : 32767u);
  CloseFile(file);
}

}  // namespace
}  // namespace zorax
