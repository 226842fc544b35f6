// Recording a run, watching it again and verifying it: the whole program run
// on a recording host or a playback host, the data files of the recording's
// header, the games found in a run, and the frame trace the tests read.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "machine/host.h"
#include "recordings/playback_host.h"
#include "recordings/recording.h"

namespace zorax {

// One game of a run, as its last frame left it.
struct GameRecord {
  enum class End { kUnfinished, kGameOver, kQuit };
  GameType type = kStandard;
  int score = 0;        // at game over with the pending points, as the game-over screen shows it
  int level = 0;
  float distance = 0;   // from the start point (the Distance Challenge result)
  End end = End::kUnfinished;
  // The high-score row the game entered (0 the top), -1 for none, with the
  // name typed into it and the row's time stamp, as ZORAX.SCO keeps them.
  int tableRow = -1;
  std::string tableName;
  std::string tableStamp;
};

// "Standard, score 230, level 3, game over", and where the game entered a
// table ', high score row 1 "ANNA"'.
std::string DescribeGame(const GameRecord& game);

// Watches the play loop's frames: the games of a run and their results, and
// with a trace file one line per frame of play (the tests' pilot reads them).
class GameLog {
 public:
  // Installs itself as the play loop's frame observer; removes it when gone.
  explicit GameLog(std::FILE* trace = nullptr);
  ~GameLog();
  GameLog(const GameLog&) = delete;
  GameLog& operator=(const GameLog&) = delete;

  // The games so far; a game over names its row once the tables are saved
  // with it.
  const std::vector<GameRecord>& games() const { return games_; }
  bool inGame() const { return open_; }
  // Called when a game has ended (game over or quit) and when the row the
  // game entered is settled (its name typed, the tables saved): a recording
  // flushes a block there, so that a run cut off later holds every game
  // finished before the cut, and its row.
  void OnGameEnded(std::function<void()> ended) { ended_ = std::move(ended); }
  // Called when the program has ended. A game's row is taken when the
  // tables are saved with it: a run cut off, or ended, while the name was
  // being typed has none.
  void Finish() { tablePending_ = false; }

 private:
  void Frame();
  // The tables were saved: after a game over, with that game's row.
  void TablesSaved();
  // Compares the tables with those at the last game over: a row put in for
  // that game's score, with the rows below it moved down, is its row.
  void SettleTable();
  // The row `g` entered, from the table before its game over and the table
  // now; false when none of the rows is its own.
  static bool FindTableRow(const std::array<HighScoreEntry, 16>& before, GameRecord& g);
  std::vector<GameRecord> games_;
  std::function<void()> ended_;
  bool open_ = false;
  bool tablePending_ = false;
  std::array<HighScoreEntry, 16> tableBefore_{};
  std::FILE* trace_;
};

// A host that passes every call on to `inner`; the hosts below it change
// what they watch.
class PassOnHost : public Host {
 public:
  explicit PassOnHost(Host& inner) : inner_(inner) {}
  void Present(const std::uint8_t* pixels, int width, int height) override {
    inner_.Present(pixels, width, height);
  }
  void PumpEvents() override { inner_.PumpEvents(); }
  double SteadySeconds() override { return inner_.SteadySeconds(); }
  double LocalSeconds() override { return inner_.LocalSeconds(); }
  void Sleep(double seconds) override { inner_.Sleep(seconds); }
  void Yield(double seconds) override { inner_.Yield(seconds); }
  void Tone(double frequency, double seconds) override { inner_.Tone(frequency, seconds); }

 private:
  Host& inner_;
};

// Passes every call on and writes a line for each picture shown: its
// number, size and CRC-32, what is going on and the screen's text. Record
// and playback of one run write the same lines.
class TraceHost : public PassOnHost {
 public:
  TraceHost(Host& inner, std::FILE* out, const GameLog& log);
  void Present(const std::uint8_t* pixels, int width, int height) override;

 private:
  std::FILE* out_;
  const GameLog& log_;
  long frames_ = 0;
};

// Every picture shown, as one running CRC-32: for each its width and height
// (4 bytes each, little endian), then its pixels (one colour number a byte).
// Two builds that show the same pictures end with the same checksum.
struct PictureChecksum {
  std::uint64_t pictures = 0;
  std::uint32_t crc = 0;
  void Add(const std::uint8_t* pixels, int width, int height);
};

// Passes every call on and adds each picture to a checksum.
class ChecksumHost : public PassOnHost {
 public:
  ChecksumHost(Host& inner, PictureChecksum& sum) : PassOnHost(inner), sum_(sum) {}
  void Present(const std::uint8_t* pixels, int width, int height) override {
    sum_.Add(pixels, width, height);
    PassOnHost::Present(pixels, width, height);
  }

 private:
  PictureChecksum& sum_;
};

// The trace file named by ZORAX_TRACE (set by the tests only), or nullptr.
std::FILE* OpenTraceFromEnvironment();

// The settings and score files of the data folder as they are now.
replay::Header HeaderForNow(bool fullscreen, std::int64_t startedAtMillis);

// A folder of its own holding the header's files, made the data folder
// (ZORAX_DIR) while it lives; the player's own files are never touched.
// Taken away, with ZORAX_DIR as it was, at the end. Named after the program
// ($TMPDIR/zorax-replay-<process>-XXXXXX), so that one left by a playback
// killed outright is cleared by the next (RemovePlaybackLeftovers).
// Removes the player's playback folders left by programs that have ended.
// Called as a recording or a playback starts.
void RemovePlaybackLeftovers();

class PlaybackFolder {
 public:
  PlaybackFolder() = default;
  ~PlaybackFolder();
  PlaybackFolder(const PlaybackFolder&) = delete;
  PlaybackFolder& operator=(const PlaybackFolder&) = delete;
  bool Make(const replay::Header& header, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool hadDir_ = false;
  std::string oldDir_;
};

// Runs the whole program on `host`, recording it into `path` (FILE.part
// while it runs). Returns the program's status; `error` is set (and the
// status 1 when the game itself ended well) when the recording failed.
// `games`, when given, receives the games played.
// `dropped`, when given, is called once when the recording cannot be
// started or written on (an unwritable folder, a full disk): the game then
// plays on unrecorded, the part written is taken away, and `error` stays set.
// `micros`, when given, receives the run's length on its steady clock.
int RecordProgram(Host& host, const std::string& path, const replay::Header& header, bool* endedOnTextScreen,
                  std::string& error, std::vector<GameRecord>* games = nullptr,
                  const std::function<void(const std::string&)>& dropped = {}, std::int64_t* micros = nullptr);

// What playing a recording found.
struct PlaybackResult {
  int status = 0;  // the program's
  replay::PlaybackHost::Outcome outcome = replay::PlaybackHost::Outcome::kPlaying;
  std::string message;  // where and why it stopped
  std::uint64_t steps = 0;
  std::int64_t micros = 0;  // the recorded run's length
  bool endedOnTextScreen = false;
  std::vector<GameRecord> games;
  int rules = 0;             // the rules revision it was played under
  bool rulesNamed = false;   // named by the recording (else: the first of RulesToTry that fits)
};

// The games of a run that count when it was cut off: those that ended
// (game over or quit) before the cut. The game cut off counts for nothing.
std::vector<GameRecord> FinishedGames(const std::vector<GameRecord>& games);
// The line --verify adds for a run cut off: "cut off: games 1 to 3 finished
// before the cut; game 4 was cut off and counts for nothing".
std::string CutOffText(const std::vector<GameRecord>& games);

// The rules revisions a recording may have been played under, in the order
// they are tried: the one its header names, or, for a recording of format 1
// (which names none), revision 2 and then revision 1.
std::vector<int> RulesToTry(const replay::Header& header);
// "revision 2 (zorax 1.0.0 (later builds))" for messages.
std::string RulesText(int revision);

// Reads the recording at `path` into `reader`; false with `error` set (one
// line) when it cannot be read or its header is damaged.
bool OpenRecording(const std::string& path, replay::Reader& reader, std::string& error);

// Plays an opened recording: the whole program on a playback host, in a
// playback folder. `display` (a window) shows it at the recorded pace;
// without one it runs as fast as it can. `trace` as for TraceHost.
// `pictures`, when given, sums every picture shown.
// `rules`: the revision to play under; 0 for the first of RulesToTry.
// `budget` as for PlaybackHost::Options.
using PlaybackBudget = std::function<bool(std::int64_t recordedMicros)>;
PlaybackResult PlayRecording(replay::Reader& reader, Host* display, std::FILE* trace,
                             PictureChecksum* pictures = nullptr, int rules = 0, PlaybackBudget budget = {});

// "2026-12-13 10:42:05" for a recording's start (milliseconds of local
// time); "?" outside the years 0 to 9999.
std::string StartedText(std::int64_t millis);
// "3:07" for a recording's length (microseconds): minutes and seconds.
std::string LengthText(std::int64_t micros);

// Plays an opened recording as fast as it can, without a display, the
// game's own words for the terminal (the goodbye, a fatal error) sent
// nowhere. `trace` as for TraceHost.
PlaybackResult PlayQuietly(replay::Reader& reader, std::FILE* trace = nullptr, PictureChecksum* pictures = nullptr,
                           bool silenceGame = true, int rules = 0, PlaybackBudget budget = {});

// Plays an opened recording quietly under each revision of RulesToTry until
// one does not go out of step, and returns that playback (when every one
// goes out of step, the one that went furthest). `reopen` opens the same
// recording afresh for each further try; `pictures` holds the returned
// playback's alone, the trace (ZORAX_TRACE, when `traced`) the last try's.
// `budget` sees the recorded lengths of the tries so far added up.
// `rules`, when not 0, is the one revision tried.
PlaybackResult PlayUnderItsRules(replay::Reader& reader, const std::function<bool(replay::Reader&)>& reopen,
                                 PictureChecksum* pictures = nullptr, bool silenceGame = true, bool traced = false,
                                 const PlaybackBudget& budget = {}, int rules = 0);

// --verify: plays the recording without a window and prints each game and
// whether it ran in step to its end on `out`; a fault as one line on `err`.
// Returns 0 when in step to the end, else 1. With `checksums` a last line
// gives the number of pictures shown and their PictureChecksum. The game's
// own words for the terminal (on stdout and stderr) are silenced while it
// plays unless `silenceGame` is false (the caller has seen to them).
// `rules`: play under this revision alone (0: under the recording's own, or
// for one that names none, each it may have been played under).
int VerifyRecording(const std::string& path, std::FILE* out, std::FILE* err, bool checksums = false,
                    bool silenceGame = true, int rules = 0);

}  // namespace zorax
