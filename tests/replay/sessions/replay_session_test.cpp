// Whole runs recorded on the headless host with a player at it, then played
// back: --verify finds the games and scores the run showed, a recording cut
// short verifies up to where it stops and says where, the header's data files
// are played on (never the player's own), and a recording that does not
// match the game goes out of step at its first wrong step.
#include "recordings/sessions/replay_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "machine/rules.h"
#include "recordings/recording.h"
#include "replay/recording_bytes.h"
#include "support/fixture.h"
#include "support/pilot_host.h"

namespace zorax {
namespace {

// What VerifyRecording printed on its two streams.
struct Verified {
  int status = -1;
  std::string out, err;
};

std::string ReadStream(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char piece[4096];
  while (std::size_t got = std::fread(piece, 1, sizeof piece, f)) text.append(piece, got);
  std::fclose(f);
  return text;
}

Verified Verify(const std::string& path, bool checksums = false, int rules = 0) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Verified v;
  v.status = VerifyRecording(path, out, err, checksums, true, rules);
  v.out = ReadStream(out);
  v.err = ReadStream(err);
  return v;
}

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The rows of a ZORAX.SCO: (game type, points, name).
struct ScoreRow {
  int type;
  int points;
  std::string name;
};
std::vector<ScoreRow> ScoreRows(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<ScoreRow> rows;
  std::size_t at = 1;
  for (int t = 0; t < 3 && at < lines.size(); ++t) {
    ++at;  // "t,16"
    for (int r = 0; r < 16 && at + 2 < lines.size(); ++r, at += 3) {
      rows.push_back({t, std::stoi(lines[at + 1]), lines[at + 2]});
    }
  }
  return rows;
}

class ReplaySessionTest : public HeadlessTest {
 protected:
  std::string Recording() const { return rootDir + "/run.zrec"; }

  // Records the whole program on `on` into Recording(), the game's words
  // on stdout swallowed; returns the recording's error ("" when none).
  std::string RecordOn(Host& on, int* status = nullptr, std::vector<GameRecord>* played = nullptr) {
    std::string error;
    bool textScreen = false;
    testing::internal::CaptureStdout();
    int s = RecordProgram(on, Recording(), HeaderForNow(false, 1781179200000), &textScreen, error, played);
    testing::internal::GetCapturedStdout();
    if (status != nullptr) *status = s;
    return error;
  }

  // Records the whole program with a pilot playing `games`; returns the
  // games the run saw.
  std::vector<GameRecord> Record(std::vector<GameType> games, int* status = nullptr) {
    PilotHost pilot(std::move(games));
    pilot.SetLimits(0, 1800);
    std::vector<GameRecord> played;
    EXPECT_EQ(RecordOn(pilot, status, &played), "");
    EXPECT_FALSE(pilot.limitReached()) << "the pilot did not finish its games";
    return played;
  }
};

TEST_F(ReplaySessionTest, VerifyReportsTheScoresTheRunShowedAndSaved) {
  int status = -1;
  std::vector<GameRecord> played = Record({kStandard, kTargetPractice}, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(played.size(), 2u);
  // The Standard game scored, lost its four ships and ended on the
  // game-over screen; Target Practice scored with its plasma.
  EXPECT_EQ(played[0].type, kStandard);
  EXPECT_GT(played[0].score, 0);
  EXPECT_EQ(played[0].end, GameRecord::End::kGameOver);
  EXPECT_EQ(played[1].type, kTargetPractice);
  EXPECT_GT(played[1].score, 0);
  EXPECT_EQ(played[1].end, GameRecord::End::kGameOver);
  EXPECT_FALSE(HostFileExists(Recording() + ".part"));

  // The scores went into the tables under the pilot's name.
  std::vector<int> saved(3, -1), savedRow(3, -1), rowsSeen(3, 0);
  for (const ScoreRow& row : ScoreRows(ReadHostFile(DataPath("ZORAX.SCO")))) {
    if (row.name.rfind("PILOT", 0) == 0 && saved[row.type] < 0) {
      saved[row.type] = row.points;
      savedRow[row.type] = rowsSeen[row.type];
    }
    ++rowsSeen[row.type];
  }
  EXPECT_EQ(saved[kStandard], played[0].score);
  EXPECT_EQ(saved[kTargetPractice], played[1].score);
  // Each game knows the row it entered and the name typed there.
  EXPECT_EQ(played[0].tableRow, savedRow[kStandard]);
  EXPECT_EQ(played[1].tableRow, savedRow[kTargetPractice]);
  EXPECT_EQ(played[0].tableName, "PILOT");
  EXPECT_EQ(played[1].tableName, "PILOT");

  Verified v = Verify(Recording());
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");
  EXPECT_NE(v.out.find("game 1: " + DescribeGame(played[0]) + "\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("game 2: " + DescribeGame(played[1]) + "\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("game 1: Standard, score " + std::to_string(saved[kStandard]) + ", level "),
            std::string::npos);
  EXPECT_NE(v.out.find("game 2: Target Practice, score " + std::to_string(saved[kTargetPractice]) +
                       ", game over, high score row " + std::to_string(savedRow[kTargetPractice] + 1) +
                       " \"PILOT\"\n"),
            std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("in step to its end"), std::string::npos);
  EXPECT_EQ(v.out.find("game 3"), std::string::npos);
}

// --checksums adds one line: the pictures the recorded run showed, counted
// and summed, as the playback showed them again.
TEST_F(ReplaySessionTest, ChecksumsSumEveryPictureTheRunShowed) {
  PilotHost pilot({kTargetPractice});
  pilot.SetLimits(0, 1800);
  PictureChecksum shown;
  ChecksumHost summed(pilot, shown);
  ASSERT_EQ(RecordOn(summed), "");
  ASSERT_GT(shown.pictures, 100u);

  Verified plain = Verify(Recording());
  Verified summedUp = Verify(Recording(), true);
  char line[80];
  std::snprintf(line, sizeof line, "pictures: %llu shown, checksum %08lx\n",
                static_cast<unsigned long long>(shown.pictures), static_cast<unsigned long>(shown.crc));
  EXPECT_EQ(summedUp.status, 0);
  EXPECT_EQ(summedUp.out, plain.out + line);
  EXPECT_EQ(summedUp.err, plain.err);
}

// --verify draws no picture unless --checksums asks for them. Both paths
// must play every recording the same: the same games, the same steps, the
// same end, on every recording of the cross-build corpus (real runs of
// every game type, a busy wait among them).
TEST_F(ReplaySessionTest, VerifyingWithoutDrawingPlaysEveryCorpusRecordingTheSame) {
  int recordings = 0;
  for (const auto& entry : std::filesystem::directory_iterator("tests/crossbuild/corpus")) {
    if (entry.path().extension() != ".zrec") continue;
    ++recordings;
    const std::string path = entry.path().string();
    Verified blind = Verify(path);
    EXPECT_TRUE(PictureDrawing()) << "drawing is on again after a playback";
    Verified drawn = Verify(path, true);
    EXPECT_EQ(blind.status, 0) << path << ": " << blind.err;
    EXPECT_NE(blind.out.find("in step to its end: "), std::string::npos) << blind.out;
    EXPECT_EQ(blind.err, drawn.err) << path;
    ASSERT_EQ(drawn.out.rfind(blind.out, 0), 0u) << path << ":\n" << blind.out << "---\n" << drawn.out;
    EXPECT_EQ(drawn.out.substr(blind.out.size()).rfind("pictures: ", 0), 0u) << drawn.out;
  }
  EXPECT_GE(recordings, 3);
}

TEST(PictureChecksumTest, EveryPixelAndTheSizeCount) {
  std::vector<std::uint8_t> pixels(320 * 200, 1);
  auto sum = [](const std::vector<std::uint8_t>& p, int w, int h) {
    PictureChecksum c;
    c.Add(p.data(), w, h);
    return c.crc;
  };
  const std::uint32_t base = sum(pixels, 320, 200);
  EXPECT_NE(sum(pixels, 200, 320), base);  // the same bytes, another shape
  pixels[320 * 199 + 319] = 2;
  EXPECT_NE(sum(pixels, 320, 200), base);
  PictureChecksum twice;
  twice.Add(pixels.data(), 320, 200);
  twice.Add(pixels.data(), 320, 200);
  EXPECT_EQ(twice.pictures, 2u);
  EXPECT_NE(twice.crc, sum(pixels, 320, 200));
}

TEST_F(ReplaySessionTest, DistanceChallengeReportsItsDistance) {
  std::vector<GameRecord> played = Record({kDistanceChallenge});
  ASSERT_EQ(played.size(), 1u);
  EXPECT_GT(played[0].distance, 16.0f);
  Verified v = Verify(Recording());
  EXPECT_EQ(v.status, 0) << v.err;
  // The distance as the game-over screen shows it ("Distance: 287.4851").
  std::string distance = NumberText(played[0].distance).substr(1);
  EXPECT_NE(v.out.find("game 1: Distance Challenge, score " + std::to_string(played[0].score) + ", distance " +
                       distance + ", game over"),
            std::string::npos)
      << v.out;
}

TEST_F(ReplaySessionTest, ACutRecordingVerifiesUpToWhereItStopsAndSaysWhere) {
  std::vector<GameRecord> played = Record({kStandard, kTargetPractice});
  ASSERT_EQ(played.size(), 2u);
  const std::string whole = ReadHostFile(Recording());
  std::vector<std::size_t> ends = replay::BlockEnds(whole);
  ASSERT_GT(ends.size(), 6u);
  const std::string cut = rootDir + "/cut.zrec";

  // Cut where the program was stopped: after a whole block in the middle.
  std::size_t middle = ends[ends.size() / 2];
  WriteHostFile(cut, whole.substr(0, middle));
  Verified v = Verify(cut);
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(CountLines(v.err), 1) << v.err;
  EXPECT_NE(v.err.find("without its end"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("byte " + std::to_string(middle)), std::string::npos) << v.err;
  EXPECT_NE(v.out.find("game 1: Standard"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("NOT in step to its end: stopped after "), std::string::npos) << v.out;

  // Cut inside a block: the blocks before it still play.
  std::size_t inside = (ends[ends.size() / 2] + ends[ends.size() / 2 + 1]) / 2;
  WriteHostFile(cut, whole.substr(0, inside));
  Verified w = Verify(cut);
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(CountLines(w.err), 1) << w.err;
  EXPECT_NE(w.err.find("cut off at byte " + std::to_string(inside) + ", inside the block"), std::string::npos)
      << w.err;
  // It stopped no earlier than the cut at the block boundary before it.
  auto stepsIn = [](const std::string& out) {
    std::size_t at = out.find("stopped after ");
    return at == std::string::npos ? -1L : std::stol(out.substr(at + 14));
  };
  EXPECT_EQ(stepsIn(w.out), stepsIn(v.out));
}

// A game that ends is in the file at once: the recording writes a block at
// each game's end and when the name typed into a table is saved. Every cut
// after a whole block plays the games finished before it as the whole run
// played them; the row of a game counts once its name was saved.
TEST_F(ReplaySessionTest, EveryFinishedGameIsInTheRecordingAtOnce) {
  std::vector<GameRecord> played = Record({kStandard, kDistanceChallenge});
  ASSERT_EQ(played.size(), 2u);
  ASSERT_GE(played[0].tableRow, 0) << "the pilot's Standard game entered no table";
  const std::string whole = ReadHostFile(Recording());
  const std::vector<std::size_t> ends = replay::BlockEnds(whole);
  const std::string cut = rootDir + "/cut.zrec";
  // For each game: whether some cut holds it ended with no row yet (cut
  // between its game over and the saved name) and with its row, the next
  // game not begun.
  std::vector<bool> endedWithoutRow(played.size()), endedWithRow(played.size());
  for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
    WriteHostFile(cut, whole.substr(0, ends[k]));
    replay::Reader reader;
    std::string error;
    ASSERT_TRUE(OpenRecording(cut, reader, error)) << error;
    PlaybackResult r =
        PlayUnderItsRules(reader, [&](replay::Reader& again) { return OpenRecording(cut, again, error); });
    ASSERT_EQ(r.outcome, replay::PlaybackHost::Outcome::kCutOff) << r.message;
    std::vector<GameRecord> finished = FinishedGames(r.games);
    ASSERT_LE(finished.size(), played.size());
    ASSERT_LE(r.games.size() - finished.size(), 1u);
    for (std::size_t i = 0; i < finished.size(); ++i) {
      SCOPED_TRACE("cut at byte " + std::to_string(ends[k]) + ", game " + std::to_string(i + 1));
      GameRecord withoutRow = played[i];
      withoutRow.tableRow = -1;
      const bool last = i + 1 == finished.size();
      const bool rowSettled = DescribeGame(finished[i]) == DescribeGame(played[i]);
      // Only the last game finished may be waiting for its name.
      EXPECT_TRUE(rowSettled || (last && DescribeGame(finished[i]) == DescribeGame(withoutRow)))
          << DescribeGame(finished[i]) << " where the whole run had " << DescribeGame(played[i]);
      if (last && r.games.size() == finished.size()) {
        if (rowSettled && played[i].tableRow >= 0) endedWithRow[i] = true;
        if (!rowSettled) endedWithoutRow[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (played[i].tableRow < 0) continue;
    EXPECT_TRUE(endedWithoutRow[i]) << "no block ends at game " << i + 1 << "'s game over";
    EXPECT_TRUE(endedWithRow[i]) << "no block ends where game " << i + 1 << "'s name was saved";
  }
  // --verify says which games a cut-off run proves.
  WriteHostFile(cut, whole.substr(0, ends[ends.size() - 2]));
  Verified v = Verify(cut);
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.out.find("\ncut off: games 1 to 2 finished before the cut\n"), std::string::npos) << v.out;
}

TEST(CutOffTextTest, NamesTheGamesThatCount) {
  GameRecord over, quit, open;
  over.end = GameRecord::End::kGameOver;
  quit.end = GameRecord::End::kQuit;
  const std::pair<std::vector<GameRecord>, std::string> cases[] = {
      {{}, "cut off: no game finished before the cut"},
      {{open}, "cut off: no game finished before the cut; game 1 was cut off and counts for nothing"},
      {{quit}, "cut off: game 1 finished before the cut"},
      {{over, quit, over, open},
       "cut off: games 1 to 3 finished before the cut; game 4 was cut off and counts for nothing"},
  };
  for (const auto& [games, text] : cases) {
    EXPECT_EQ(CutOffText(games), text);
    EXPECT_EQ(FinishedGames(games).size(), games.size() - (!games.empty() && games.back().end == open.end));
  }
}

TEST_F(ReplaySessionTest, PlaybackUsesTheHeadersFilesAndLeavesThePlayersAlone) {
  // Recorded in the 640 x 350 mode with the menu stars off.
  const std::string recordedSettings = "SCREEN\r\n 1 \r\nBACKGROUND_STARS\r\n 0 \r\n";
  WriteHostFile(DataPath("ZORAX.CFG"), recordedSettings);
  const std::string traceFile = rootDir + "/record.trace";
  std::vector<GameRecord> played;
  {
    ScopedEnv trace("ZORAX_TRACE", traceFile);
    played = Record({kStandard});
  }
  const std::string recordedTrace = ReadHostFile(traceFile);
  ASSERT_NE(recordedTrace.find(" 640x350 "), std::string::npos);
  EXPECT_EQ(recordedTrace.find(" 320x200 "), std::string::npos);

  // Now the player's own files say otherwise.
  std::filesystem::remove(DataPath("ZORAX.SCO"));
  const std::string playersSettings = "SCREEN\r\n 0 \r\nSOUND\r\n 0 \r\n";
  WriteHostFile(DataPath("ZORAX.CFG"), playersSettings);

  const std::string playedTrace = rootDir + "/verify.trace";
  Verified v;
  {
    ScopedEnv trace("ZORAX_TRACE", playedTrace);
    v = Verify(Recording());
  }
  EXPECT_EQ(v.status, 0) << v.err;
  // The same pictures, frame for frame, as the recording session showed.
  EXPECT_EQ(ReadHostFile(playedTrace), recordedTrace);
  // The player's files are as they were: no score file came back, and the
  // settings are the player's.
  EXPECT_EQ(ReadHostFile(DataPath("ZORAX.CFG")), playersSettings);
  EXPECT_FALSE(HostFileExists(DataPath("ZORAX.SCO")));
}

TEST_F(ReplaySessionTest, ARecordingOfSomethingElseGoesOutOfStepAtItsFirstStep) {
  // A recording whose first step is a tone: the program begins by reading
  // the clock and presenting, never with a tone.
  std::string bytes;
  {
    replay::Writer writer(HeaderForNow(false, 0), [&](const void* data, std::size_t size) {
      bytes.append(static_cast<const char*>(data), size);
      return true;
    });
    writer.Plain(replay::Call::kTone);
    writer.End(0);
  }
  WriteHostFile(Recording(), bytes);
  Verified v = Verify(Recording());
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(CountLines(v.err), 1);
  EXPECT_NE(v.err.find("out of step at step 1: the game asks for "), std::string::npos) << v.err;
  EXPECT_NE(v.err.find(", the recording has a tone"), std::string::npos) << v.err;
  EXPECT_NE(v.out.find("no game played"), std::string::npos);
}

// A recording names the rules it was played under and is verified under
// them: a key held into the title's wait for release, under the first
// release's rules (which waited for it, reading the clock), plays in step
// under revision 1 and out of step under revision 2. A recording that names
// a later revision than this build plays is refused as a newer build's.
TEST_F(ReplaySessionTest, ARecordingIsVerifiedUnderTheRulesItNames) {
  {
    RulesScope first(1);
    host.Hold(" ", 30, 0.3).AfterSeconds(1.5).Release(" ");
    host.SetLimits(400, 30);
    ASSERT_EQ(RecordOn(host), "");
  }
  Verified v = Verify(Recording());
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(v.out.find("\nrules: revision 1 (zorax 1.0.0), as the recording names\n"), std::string::npos) << v.out;

  Verified under2 = Verify(Recording(), false, 2);
  EXPECT_EQ(under2.status, 1);
  EXPECT_NE(under2.out.find("NOT in step to its end"), std::string::npos) << under2.out;
  EXPECT_NE(under2.err.find("under rules revision 2 (zorax 1.0.0, later builds), out of step at step "),
            std::string::npos)
      << under2.err;

  // Revision 99, by a version with a terminal escape in its name.
  WriteHostFile(Recording(), replay::WithHeader(replay::WithRevision(ReadHostFile(Recording()), 99),
                                                [](std::string& header) { header[1] = '\x1b'; }));
  v = Verify(Recording());
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.out, "");
  EXPECT_NE(v.err.find("(rules revision 99), newer than this program, which plays rules revisions 1 to " +
                       std::to_string(kRulesRevision) + ": use ZORAX ?"),
            std::string::npos)
      << v.err;
  EXPECT_EQ(v.err.find('\x1b'), std::string::npos);
}

TEST_F(ReplaySessionTest, RecordingIntoAFolderThatIsMissingFailsBeforeTheGame) {
  HeadlessHost plain;
  std::string error;
  bool textScreen = false;
  int status = RecordProgram(plain, rootDir + "/no/such/folder/run.zrec", HeaderForNow(false, 0), &textScreen, error);
  EXPECT_EQ(status, 1);
  EXPECT_NE(error.find("run.zrec.part"), std::string::npos) << error;
  EXPECT_EQ(plain.presentCount(), 0);
}

}  // namespace
}  // namespace zorax
