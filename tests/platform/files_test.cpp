// Text files: DOS line ends and paths, reading rules, error numbers, and saves
// that never leave half a file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"
#include "support/unprivileged.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

using FilesTest = HeadlessTest;


// Names are sorted so comparisons do not depend on directory order. Dot files are listed too, so a
// temporary file left beside a save shows up.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process; its result is the child's exit status
// (a DOS error number thrown in the child comes back as that number).
int RunInChild(const std::function<int()>& body) {
  // The child turns a PlatformError into its code and any other exception into 250, then leaves by
  // _exit without running atexit handlers or flushing stdio buffers. An exit status keeps only its
  // low 8 bits, so a code above 255 would not come back whole.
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
  // The result is -1 when the child did not exit normally, as when a signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FilesTest, SaveWritesCrLfLinesAndTheFileAppearsOnlyAtClose) {
  // The backslash is the DOS separator; the host path it names uses '/'.
  std::string path = dataDir + "\\ZORAX.CFG";
  FileHandle file = OpenTextFile(path, FileMode::kWrite);
  WriteLine(file, "SOUND");
  WriteLine(file, "-1 ");
  // An empty line still writes its CR LF.
  WriteLine(file, "");
  // Until CloseFile the file's name does not exist, so the written bytes are held somewhere else
  // first. The listing after close shows nothing was left beside the file.
  EXPECT_FALSE(HostFileExists(DataPath("ZORAX.CFG")));
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "SOUND\r\n-1 \r\n\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

TEST_F(FilesTest, SaveReplacesTheOldFileWhole) {
  // The old file is 5000 bytes, far longer than the new file's 3, so any leftover tail would show.
  // Its mode 0640 must survive the replacement.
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
  // The length is given because the text holds a NUL, which would end a C string. The lines read
  // as A, B, C, DE with the NUL dropped, then an empty line, then last. Character 26 ends the file
  // there, so "hidden" is never read.
  WriteHostFile(DataPath("T.TXT"), std::string("A\r\nB\nC\rD\0E\r\n\r\nlast\x1ahidden\r\n", 26));
  FileHandle file = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
  for (const char* expected : {"A", "B", "C", "DE", "", "last"}) {
    ASSERT_FALSE(AtEndOfFile(file));
    EXPECT_EQ(ReadLine(file), expected);
  }
  EXPECT_TRUE(AtEndOfFile(file));
  // Both kinds of read past the end throw 62 rather than returning something empty.
  EXPECT_EQ(ErrorOf([&] { ReadLine(file); }), kInputPastEnd);
  EXPECT_EQ(ErrorOf([&] { ReadInteger(file); }), kInputPastEnd);
  CloseFile(file);
}

TEST_F(FilesTest, ReadingAnEmptyFileOrTrailingNulsIsAtTheEnd) {
  // The literal is split because "\x1a12" would read 12 as more hex digits of one escape. With
  // character 26 first, the 12 behind it is never reached.
  for (std::string content : {std::string(),
                              std::string("\x1a"
                                          "12\r\n"),
                              std::string("X\r\n\0\0", 5)}) {
    WriteHostFile(DataPath("T.TXT"), content);
    FileHandle file = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
    // Only this content holds a line before its end; the two NULs after it count as nothing.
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
  // In the fourth case, +7 gives 7 and abc gives 0. Then 2.5 and 3.5 round half to even to 2 and
  // 4, and the CR LF after 3.5 is eaten, so the next line is "next". Also, 99999 and -99999 are
  // held at the 16-bit ends, and an empty line gives 0.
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
    // "<end>" stands for no line left, so cases ending on a number compare without a ReadLine that
    // would throw.
    EXPECT_EQ(AtEndOfFile(file) ? "<end>" : ReadLine(file), c.rest);
    CloseFile(file);
  }
}

TEST_F(FilesTest, DataDriveIsThePlayersDataFolderAndIsMadeOnTheFirstSave) {
  EXPECT_EQ(HostDataFolder(), driveC);
  // The drive letter matches in either case, with or without a backslash after the colon.
  // Backslashes become '/', two in a row become one, and a relative path stays relative.
  EXPECT_EQ(HostPath("C:\\ZORAX.CFG"), driveC + "/ZORAX.CFG");
  EXPECT_EQ(HostPath("c:ZORAX.SCO"), driveC + "/ZORAX.SCO");
  EXPECT_EQ(HostPath("/tmp/x\\ZORAX.CFG"), "/tmp/x/ZORAX.CFG");
  EXPECT_EQ(HostPath("/tmp/x\\\\ZORAX.CFG"), "/tmp/x/ZORAX.CFG");
  EXPECT_EQ(HostPath("saves\\A.TXT"), "saves/A.TXT");

  // The data folder does not exist yet. Reading through C: fails as a missing path, while the
  // first save creates the folder.
  ASSERT_FALSE(HostFileExists(driveC));
  EXPECT_EQ(ErrorOf([] { OpenTextFile("C:\\ZORAX.CFG", FileMode::kRead); }), kPathNotFound);
  FileHandle file = OpenTextFile("c:\\ZORAX.CFG", FileMode::kWrite);
  WriteLine(file, "SCREEN");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(driveC + "/ZORAX.CFG"), "SCREEN\r\n");
  file = OpenTextFile("C:\\ZORAX.CFG", FileMode::kRead);
  EXPECT_EQ(ReadLine(file), "SCREEN");
  CloseFile(file);
}

TEST_F(FilesTest, DataFolderFollowsXdgDataHomeElseHome) {
  {
    // An unset or relative XDG_DATA_HOME is passed over, and the folder goes under HOME.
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
  // A missing folder and a file standing where a folder should be give the same number. A folder
  // where the file should be gives its own number. An empty name or a 300-character one is a bad
  // file name.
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
  // Failed opens, writes included, leave no file behind.
  EXPECT_EQ(FolderEntries(dataDir), (std::vector<std::string>{"FOLDER", "PLAIN"})) << "no stray files";
}

TEST_F(FilesTest, DataDriveBlockedByAFileGivesPathNotFound) {
  fs::create_directories(rootDir + "/xdg");
  // A plain file where the data folder should be is not replaced; the save fails and that file
  // keeps its bytes.
  WriteHostFile(driveC, "not a folder");
  EXPECT_EQ(ErrorOf([] { OpenTextFile("C:\\ZORAX.CFG", FileMode::kWrite); }), kPathNotFound);
  EXPECT_EQ(ReadHostFile(driveC), "not a folder");
}

TEST_F(FilesTest, BadHandlesGiveBadFileNumber) {
  WriteHostFile(DataPath("T.TXT"), "A\r\n");
  FileHandle reading = OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead);
  FileHandle writing = OpenTextFile(dataDir + "\\W.TXT", FileMode::kWrite);
  // A handle opened for one direction refuses the other.
  EXPECT_EQ(ErrorOf([&] { WriteLine(reading, "x"); }), kBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { ReadLine(writing); }), kBadFileNumber);
  CloseFile(reading);
  CloseFile(writing);
  // reading is already closed here, so it joins 0, -1 and 99 as a handle that no longer names an
  // open file. Closing it a second time fails too.
  for (FileHandle bad : {0, -1, 99, reading}) {
    EXPECT_EQ(ErrorOf([&] { ReadLine(bad); }), kBadFileNumber) << bad;
    EXPECT_EQ(ErrorOf([&] { CloseFile(bad); }), kBadFileNumber) << bad;
  }
}

TEST_F(FilesTest, OnlyAFewFilesOpenAtOnce) {
  WriteHostFile(DataPath("T.TXT"), "A\r\n");
  std::vector<FileHandle> open;
  int error = 0;
  // The loop opens the same file until an open fails or 100 are open. The error must be too many
  // files, with at least two open at once.
  while (error == 0 && open.size() < 100) {
    error = ErrorOf([&] { open.push_back(OpenTextFile(dataDir + "\\T.TXT", FileMode::kRead)); });
  }
  EXPECT_EQ(error, kTooManyFiles);
  EXPECT_GE(open.size(), 2u);
  // Closing one frees a slot, and the next open reads normally.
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
  // A missing file reads as owner 0 and mode 0, so before and after compare equal when neither
  // exists.
  if (::stat(path.c_str(), &st) != 0) return Owned{};
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
  return Owned{st.st_uid, st.st_mode & 07777};
}

// Folder and file permissions as a player meets them (root writes anywhere,
// so each case runs in a child that has become an unprivileged user). Where
// the folder takes no new file but the file may be written, the save writes
// it over in place; anywhere else the file stays as it was and the error is
// 70.
TEST_F(FilesTest, PermissionsAsAPlayer) {
  UnprivilegedPlayer player;
  // Without a way to become an unprivileged user, every case would succeed as root, so they are
  // skipped.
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
  // Only the three cases where the player may write the file land. The shrinking one shows that
  // the 300-character tail is gone rather than left after the new bytes.
  const Case cases[] = {
      {"folder not writable, no file yet", kPlayer, 0555, nullptr, kPlayer, 0, kPermissionDenied},
      {"folder not writable, file read-only", kPlayer, 0555, &shortOld, kPlayer, 0444, kPermissionDenied},
      {"folder writable, file read-only", kPlayer, 0755, &shortOld, kPlayer, 0444, kPermissionDenied},
      {"folder not writable, someone else's file", kPlayer, 0555, &shortOld, kRoot, 0644, kPermissionDenied},
      {"someone else's folder, no file yet", kRoot, 0755, nullptr, kPlayer, 0, kPermissionDenied},
      {"file writable, folder not (the file grows)", kPlayer, 0555, &shortOld, kPlayer, 0640, 0},
      {"file writable, folder not (the file shrinks)", kPlayer, 0555, &longOld, kPlayer, 0600, 0},
      {"someone else's folder, the player's file", kRoot, 0755, &shortOld, kPlayer, 0644, 0},
  };
  const std::string newBytes = "SOUND\r\n-1 \r\nSCREEN\r\n 0 \r\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = top.path() + "/case" + std::to_string(++n);
    const std::string file = folder + "/ZORAX.CFG";
    // Each case gets its own folder, made at 0755 and narrowed to the case's mode only after the
    // old file is in it.
    MakeFolder(folder, c.folderOwner == kPlayer ? player.uid() : 0,
               c.folderOwner == kPlayer ? player.gid() : 0, 0755);
    if (c.oldBytes != nullptr) {
      MakeFile(file, *c.oldBytes, c.fileOwner == kPlayer ? player.uid() : 0,
               c.fileOwner == kPlayer ? player.gid() : 0, c.fileMode);
    }
    ::chmod(folder.c_str(), c.folderMode);
    // This is taken before the save so that a landed save can be checked to keep the owner and
    // mode.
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
    // -1 means the player could not be run; the reason comes back in skipped.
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
    // The folder holds one entry if an old file was there and none otherwise, so no temporary file
    // stays in any case.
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
        // The player's process ends with the save still open, and the old bytes must still be
        // there.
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
        // A soft limit of 64 bytes with SIGXFSZ ignored makes a write past it fail rather than
        // kill the process. The 20 lines of 18 bytes come to 360, well past 64.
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
  // Mode 01777 lets anyone make files but only a file's owner remove it. So the root-owned
  // leftover cannot go, while the player's can.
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
  // The new file keeps the player as owner and the 0644 of the file it replaced.
  EXPECT_EQ(OwnerOf(shared + "/ZORAX.CFG"), (Owned{player.uid(), 0644}));
}

// An earlier program with this program's own number (numbers come round
// again; in a container every run may have the same one) left temporary
// files, more of them than names are tried: they go, and the save lands.
TEST_F(FilesTest, LeftoversWithThisProgramsNumberGoToo) {
  WriteHostFile(DataPath("ZORAX.CFG"), "old\r\n");
  // These are 150 leftovers carrying this process's own number, more than the names a save tries.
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
  // The child dies with the save still open.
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
    // The guard saves the size limit and the SIGXFSZ handler and restores both on leaving the
    // block, so the checks after it run without the cap.
    LimitGuard() {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
      // test process.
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
    // The 20 lines of 16 characters plus CR LF come to 360 bytes, past the 64 allowed.
    writeError = ErrorOf([&] {
      for (int i = 0; i < 20; ++i) WriteLine(file, "0000-00-00 00:00");
    });
    // The close after a failed write must fail too, with the same number.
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
  // Re-initialising the platform drops the open save. Its handle stops being valid, the old file
  // stays, and no temporary file is left.
  PlatformInit(host);
  EXPECT_EQ(ErrorOf([&] { CloseFile(file); }), kBadFileNumber);
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), "old\r\n");
  EXPECT_EQ(FolderEntries(dataDir), std::vector<std::string>{"ZORAX.CFG"});
}

}  // namespace
}  // namespace zorax
