// The kept runs: the pruning keeps the latest runs and those whose
// high-score row is still in ZORAX.SCO, "last" and N name runs of the list,
// the list shows what each run holds, and a session whose recording cannot be
// written plays on unrecorded.
#include "desktop/runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/pilot_host.h"

namespace zorax {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFirstStart = 1781179200000;  // 2026-06-11 12:00:00

class RunsTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    folder = RunsFolder();
    fs::create_directories(folder);
  }

  // A run started `minutes` after the first, with the games given; its
  // summary kept beside it unless `summed` is false.
  KeptRun AddRun(int minutes, std::vector<GameRecord> games = {}, bool summed = true,
                 const std::string& suffix = "") {
    std::string name = RunFileName(kFirstStart + minutes * 60000LL);
    if (!suffix.empty()) name.insert(name.size() - 5, suffix);
    KeptRun run{folder + "/" + name, name};
    WriteHostFile(run.path, "not really a recording " + std::to_string(minutes));
    ::unlink((run.path.substr(0, run.path.size() - 5) + ".games").c_str());
    if (summed) {
      RunSummary summary;
      summary.micros = 65000000;
      summary.complete = true;
      summary.games = std::move(games);
      KeepSummary(run, summary);
    }
    return run;
  }

  static GameRecord TableGame(GameType type, int score, int row, const std::string& stamp,
                              const std::string& name) {
    GameRecord g;
    g.type = type;
    g.score = score;
    g.level = 2;
    g.end = GameRecord::End::kGameOver;
    g.tableRow = row;
    g.tableStamp = stamp;
    g.tableName = name;
    return g;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const KeptRun& run : ListRuns(folder)) names.push_back(run.name);
    return names;
  }

  std::string folder;
};

// ZORAX.SCO as the game writes it, with the rows given on top of the Standard
// table and the rest default-like.
std::string ScoresWith(const std::vector<std::tuple<std::string, int, std::string>>& rows) {
  std::string text = "3\r\n";
  for (int t = 0; t < 3; ++t) {
    text += std::to_string(t) + ",16\r\n";
    for (int r = 0; r < 16; ++r) {
      if (t == 0 && r < static_cast<int>(rows.size())) {
        const auto& [stamp, points, name] = rows[r];
        text += stamp + std::string(16 - stamp.size(), ' ') + "\r\n " + std::to_string(points) + " \r\n" +
                name + std::string(14 - name.size(), ' ') + "\r\n";
      } else {
        text += "0000-00-00 00:00\r\n " + std::to_string(159 - 10 * r - t) + " \r\n--------------\r\n";
      }
    }
  }
  return text;
}

TEST_F(RunsTest, PruningKeepsTheLatestRunsAndThoseStillInATable) {
  // Sixty runs a minute apart; minute 59 is the newest.
  std::vector<KeptRun> runs;
  for (int m = 0; m < 60; ++m) runs.push_back(AddRun(m));
  // Among the old ones: two whose rows are still in the table (one in its
  // second game), one whose row has since been pushed out (the name
  // differs: another game took its place), one whose file is no recording
  // and has no summary.
  AddRun(7, {TableGame(kStandard, 400, 0, "2026-06-11 12:07", "ANNA")});
  AddRun(4, {GameRecord{}, TableGame(kStandard, 300, 1, "2026-06-11 12:04", "BO")});
  AddRun(5, {TableGame(kStandard, 250, 2, "2026-06-11 12:05", "GONE")});
  AddRun(2, {}, false);
  // A newer table run is one of the latest anyway.
  AddRun(58, {TableGame(kStandard, 500, 0, "2026-06-11 12:58", "ZED")});
  std::string scores = ScoresWith({{"2026-06-11 12:58", 500, "ZED"},
                                   {"2026-06-11 12:07", 400, "ANNA"},
                                   {"2026-06-11 12:04", 300, "BO"},
                                   {"2026-06-11 12:05", 250, "OTHER"}});
  // Two sessions in the same second, and a .part of a session stopped
  // outright a while ago (it becomes a run), and one still being written.
  AddRun(60);
  AddRun(60, {}, true, "-2");
  AddRun(60, {}, true, "-10");
  std::string stale = folder + "/" + RunFileName(kFirstStart + 61 * 60000LL) + ".part";
  WriteHostFile(stale, "cut short");
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  std::string fresh = folder + "/" + RunFileName(kFirstStart + 62 * 60000LL) + ".part";
  WriteHostFile(fresh, "being written");
  // Links and other files are never runs: not listed, not removed.
  std::string elsewhere = rootDir + "/elsewhere.zrec";
  WriteHostFile(elsewhere, "the player's own");
  std::string link = folder + "/" + RunFileName(kFirstStart - 60000);
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  WriteHostFile(folder + "/notes.txt", "mine");

  std::size_t removed = PruneRuns(folder, scores, kKeptRuns);

  std::vector<std::string> expected;
  expected.push_back(RunFileName(kFirstStart + 61 * 60000LL));
  for (std::string suffix : {"-10", "-2", ""}) {
    std::string name = RunFileName(kFirstStart + 60 * 60000LL);
    expected.push_back(name.insert(name.size() - 5, suffix));
  }
  for (int m = 59; expected.size() < kKeptRuns; --m)
    expected.push_back(RunFileName(kFirstStart + m * 60000LL));
  expected.push_back(RunFileName(kFirstStart + 7 * 60000LL));
  expected.push_back(RunFileName(kFirstStart + 4 * 60000LL));
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(removed, 64u - expected.size());
  // The summaries of the runs that went went with them.
  EXPECT_FALSE(
      HostFileExists(folder + "/" + RunFileName(kFirstStart + 5 * 60000LL).substr(0, 19) + ".games"));
  EXPECT_TRUE(HostFileExists(folder + "/" + RunFileName(kFirstStart + 7 * 60000LL).substr(0, 19) + ".games"));
  EXPECT_TRUE(HostFileExists(fresh));
  EXPECT_FALSE(HostFileExists(stale));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadHostFile(elsewhere), "the player's own");
  EXPECT_EQ(ReadHostFile(folder + "/notes.txt"), "mine");

  // Once the rows are gone from the table, so are their runs.
  PruneRuns(folder, ScoresWith({}), kKeptRuns);
  EXPECT_EQ(Names(), std::vector<std::string>(expected.begin(), expected.begin() + kKeptRuns));
}

TEST_F(RunsTest, LastAndANumberNameRunsOfTheList) {
  std::string path, error;
  EXPECT_FALSE(ResolveRun("last", path, error));
  EXPECT_NE(error.find("no runs kept in " + folder), std::string::npos) << error;
  KeptRun oldest = AddRun(1), middle = AddRun(2), newest = AddRun(3);
  struct Case {
    std::string what;
    bool ok;
    std::string path;  // or the error's start
  };
  const Case cases[] = {
      {"last", true, newest.path},
      {"1", true, newest.path},
      {"2", true, middle.path},
      {"3", true, oldest.path},
      {"03", true, oldest.path},
      {"0", false, "no run 0: 3 kept (zorax --runs lists them)"},
      {"4", false, "no run 4: 3 kept"},
      {"99999999999999999999", false, "no run 99999999999999999999: 3 kept"},
      {"run.zrec", true, "run.zrec"},
      {"./3", true, "./3"},
      {"Last", true, "Last"},
  };
  for (const Case& c : cases) {
    path.clear();
    error.clear();
    EXPECT_EQ(ResolveRun(c.what, path, error), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.what;
    } else {
      EXPECT_EQ(error.rfind(c.path, 0), 0u) << c.what << ": " << error;
    }
  }
}

// What --submit sends: "last" is also the session being recorded (its
// .part) when it is the newest; a number is always a run of the list.
TEST_F(RunsTest, LastToSendIsTheSessionGoingOnWhenItIsTheNewest) {
  std::string path, error;
  const std::string first = folder + "/" + RunFileName(kFirstStart);
  WriteHostFile(first + ".part", "the first session, going on");
  EXPECT_TRUE(ResolveRunToSend("last", path, error)) << error;
  EXPECT_EQ(path, first + ".part") << "the only recording is the session going on";
  KeptRun older = AddRun(-1);
  AddRun(2);
  KeptRun sameSecond = AddRun(2, {}, true, "-2");
  const std::string going = folder + "/" + RunFileName(kFirstStart + 3 * 60000LL);
  const std::string second = going.substr(0, going.size() - 5) + "-3.zrec";
  struct Case {
    std::vector<std::string> parts;  // beside the runs
    std::string what, path;
  };
  const Case cases[] = {
      {{first + ".part"}, "last", sameSecond.path},  // an older session's part: the newest run
      {{going + ".part"}, "last", going + ".part"},
      {{second + ".part"}, "last", second + ".part"},  // a later session started in the same second
      {{going + ".part"}, "1", sameSecond.path},     // numbers are the list's
      {{going + ".part"}, "3", older.path},
      {{}, "last", sameSecond.path},
  };
  for (const Case& c : cases) {
    for (const std::string& part : {first + ".part", going + ".part", second + ".part"}) ::unlink(part.c_str());
    for (const std::string& part : c.parts) WriteHostFile(part, "a session going on");
    path.clear();
    EXPECT_TRUE(ResolveRunToSend(c.what, path, error)) << c.what << ": " << error;
    EXPECT_EQ(path, c.path) << c.what;
  }
  // A .part that is something else than a plain file is passed over.
  fs::create_directory(going + ".part");
  EXPECT_TRUE(ResolveRunToSend("last", path, error));
  EXPECT_EQ(path, sameSecond.path);
}

TEST_F(RunsTest, TheListShowsEachRunsGamesAndTableRows) {
  GameRecord distance;
  distance.type = kDistanceChallenge;
  distance.score = 12;
  distance.distance = 287.5f;
  distance.end = GameRecord::End::kQuit;
  AddRun(1, {TableGame(kStandard, 230, 0, "2026-06-11 12:01", "ANNA"), distance});
  // A name with characters of the game's code page and an escape: none
  // reaches the terminal as it is.
  AddRun(2, {TableGame(kTargetPractice, 99, 4, "2026-06-11 12:02", std::string("Z\x1b[2J\x9b\x81") + "Y")});
  WriteHostFile(folder + "/" + RunFileName(kFirstStart + 3 * 60000LL), "ZORAXREC damaged");

  std::FILE* out = std::tmpfile();
  EXPECT_EQ(ListRunsCommand(out, stderr), 0);
  std::rewind(out);
  std::string text;
  char piece[4096];
  while (std::size_t got = std::fread(piece, 1, sizeof piece, out)) text.append(piece, got);
  std::fclose(out);
  EXPECT_EQ(
      text,
      "  1  2026-06-11 12:03:00  not a readable recording\n"
      "  2  2026-06-11 12:02:00  1:05  Target Practice, score 99, game over, high score row 5 \"Z?[2J??Y\"\n"
      "  3  2026-06-11 12:01:00  1:05  Standard, score 230, level 2, game over, high score row 1 \"ANNA\"; "
      "Distance Challenge, score 12, distance 287.5, quit\n");
}

TEST_F(RunsTest, TheRunsFolderIsThePlayersAlone) {
  std::string error;
  std::string fresh = rootDir + "/fresh/data/runs";
  ASSERT_TRUE(PrepareRunsFolder(fresh, error)) << error;
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(PrepareRunsFolder(fresh, error)) << error;

  std::string open = rootDir + "/open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  std::string link = rootDir + "/link";
  fs::create_directory_symlink(fresh, link);
  std::string file = rootDir + "/file";
  WriteHostFile(file, "");
  for (const auto& [path, why] : {std::pair{open, "others can write there"}, std::pair{link, "not a folder"},
                                  std::pair{file, "not a folder"}}) {
    error.clear();
    EXPECT_FALSE(PrepareRunsFolder(path, error)) << path;
    EXPECT_EQ(error, path + ": " + why);
  }
}

TEST_F(RunsTest, ASessionWhoseRecordingCannotBeWrittenPlaysOn) {
  // Every write fails as on a full disk.
  std::string path = folder + "/full.zrec";
  ASSERT_EQ(::symlink("/dev/full", (path + ".part").c_str()), 0);
  PilotHost pilot({kStandard});
  pilot.SetLimits(0, 1800);
  std::string error;
  std::vector<std::string> said;
  std::vector<GameRecord> games;
  bool textScreen = false;
  testing::internal::CaptureStdout();
  int status = RecordProgram(pilot, path, HeaderForNow(false, kFirstStart), &textScreen, error, &games,
                             [&](const std::string& why) { said.push_back(why); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(pilot.limitReached());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
  EXPECT_EQ(error, said[0]);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].end, GameRecord::End::kGameOver);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".part")));
  EXPECT_FALSE(fs::exists(path));

  // A runs folder that cannot hold files: not recorded, played all the same.
  said.clear();
  PilotHost second({kTargetPractice});
  second.SetLimits(0, 1800);
  testing::internal::CaptureStdout();
  status = RecordProgram(second, rootDir + "/missing/run.zrec", HeaderForNow(false, kFirstStart), &textScreen,
                         error, &games, [&](const std::string& why) { said.push_back(why); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("run.zrec.part"), std::string::npos) << said[0];
  EXPECT_GT(second.presentCount(), 100);
}

}  // namespace
}  // namespace zorax
