// Recording, watching and verifying runs of the whole program.
#include "recordings/sessions/replay_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "game/play_loop.h"
#include "game/startup.h"
#include "machine/platform.h"
#include "machine/rules.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "recordings/recording_host.h"
#include "sim/world.h"
#include "zorax_version.h"

namespace zorax {

namespace {

using Outcome = replay::PlaybackHost::Outcome;

// Reads one data file into a header entry. A read that throws PlatformError marks the file absent
// rather than failing the recording, so a player with no settings or scores file can still record.
replay::SavedFile ReadDataFile(const std::string& dosPath) {
  replay::SavedFile file;
  try {
    file.bytes = ReadWholeTextFile(dosPath);
    file.present = true;
  } catch (const PlatformError&) {
    file.present = false;
  }
  // Keeps the rule that an absent file carries no bytes, so an absent file never writes partial
  // content later.
  if (!file.present) file.bytes.clear();
  return file;
}

}  // namespace

// Truncates to whole seconds, and minutes are not wrapped into hours. For example, 187,500,000
// micros gives 187 s, shown as "3:07", and 3,725 s gives "62:05".
std::string LengthText(std::int64_t micros) {
  long long seconds = micros / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

std::string StartedText(std::int64_t millis) {
  // The calendar of C++ itself: the same on every system.
  using namespace std::chrono;
  // Years 0 to 9999, as the report writes them.
  constexpr std::int64_t kMinSeconds = -62167219200, kMaxSeconds = 253402300799;
  // Integer division truncates towards zero. The range check keeps year_month_day inside
  // four-digit years, so the %04d field always fits the buffer.
  std::int64_t whole = millis / 1000;
  if (whole < kMinSeconds || whole > kMaxSeconds) return "?";
  sys_seconds t{seconds{whole}};
  // floor, not a cast, so instants before the epoch land on the earlier day with a non-negative
  // time of day. For example, -1000 ms gives whole -1, so day 1969-12-31 and time 23:59:59.
  sys_days day = floor<days>(t);
  year_month_day date{day};
  hh_mm_ss<seconds> time{t - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// ---------------------------------------------------------------------------

replay::Header HeaderForNow(bool fullscreen, std::int64_t startedAtMillis) {
  // Snapshots the data folder's settings and score files as they stand at the start. A playback
  // rebuilds them in its own folder so the run sees the same files it saw when recorded.
  replay::Header header;
  header.gameVersion = ZORAX_VERSION;
  header.fullscreen = fullscreen;
  header.startedAt = startedAtMillis;
  std::string dir = DataDirectory();
  header.settings = ReadDataFile(dir + "\\ZORAX.CFG");
  header.scores = ReadDataFile(dir + "\\ZORAX.SCO");
  return header;
}

// A folder never made (empty path_) leaves the environment alone. Otherwise durable saves come
// back, ZORAX_DIR is restored, and the folder is removed. A removal error goes into ec and is not
// reported.
PlaybackFolder::~PlaybackFolder() {
  if (path_.empty()) return;
  SetDurableSaves(true);
  // An empty earlier ZORAX_DIR counts as unset, so it is removed rather than set back to empty.
  if (hadDir_) {
    SetEnv("ZORAX_DIR", oldDir_.c_str());
  } else {
    SetEnv("ZORAX_DIR", nullptr);
  }
  std::error_code ec;
  // The path is UTF-8, whatever the system's own narrow code page.
  std::filesystem::remove_all(std::filesystem::path(std::u8string(path_.begin(), path_.end())), ec);
}

void RemovePlaybackLeftovers() { RemoveTemporaryLeftovers("zorax-replay-"); }

// Clears leftovers first, then writes each present header file into a fresh temporary folder. An
// absent file is not created, so the run sees it missing just as it was when recorded.
bool PlaybackFolder::Make(const replay::Header& header, std::string& error) {
  RemovePlaybackLeftovers();
  std::string why;
  path_ = MakeTemporaryFolder("zorax-replay-", why);
  if (path_.empty()) {
    error = "cannot make a folder for the playback " + why;
    return false;
  }
  const std::pair<const replay::SavedFile*, const char*> files[] = {{&header.settings, "ZORAX.CFG"},
                                                                    {&header.scores, "ZORAX.SCO"}};
  for (const auto& [file, fileName] : files) {
    if (!file->present) continue;
    std::FILE* out = OpenHostFile(path_ + "/" + fileName, "wb");
    // Written only when every byte went out. An empty file writes zero of zero bytes and so counts
    // as written.
    bool written = out != nullptr && std::fwrite(file->bytes.data(), 1, file->bytes.size(), out) == file->bytes.size();
    // A failing fclose counts as a failed write, since buffered bytes are flushed only there.
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) {
      error = "cannot write " + path_ + "/" + fileName;
      return false;
    }
  }
  // The environment is switched only after every file is written. A failure above therefore
  // returns before ZORAX_DIR is changed here.
  oldDir_ = GetEnv("ZORAX_DIR");
  hadDir_ = !oldDir_.empty();
  SetEnv("ZORAX_DIR", path_.c_str());
  // Thrown away at the end: its saves need not wait for the disk.
  SetDurableSaves(false);
  return true;
}

// ---------------------------------------------------------------------------

int RecordProgram(Host& host, const std::string& path, const replay::Header& header, bool* endedOnTextScreen,
                  std::string& error, std::vector<GameRecord>* games,
                  const std::function<void(const std::string&)>& dropped, std::int64_t* micros) {
  RemovePlaybackLeftovers();
  replay::RecordingFile file;
  if (!file.Open(path, error)) {
    // With no dropped callback, an unopenable file ends the call at once: status 1 with Open's
    // error, and the program does not run.
    if (!dropped) return 1;
    // Not recorded, but played all the same.
    dropped(error);
    int status = RunProgram(host, endedOnTextScreen);
    return status;
  }
  std::string dropError;
  // The writer's sink. Once an append fails it returns false. dropError.empty() makes sure dropped
  // is called only once.
  replay::Writer writer(header, [&](const void* data, std::size_t size) {
    if (file.Append(data, size)) return true;
    // Nothing more is written from here on. A caller that lets the game play
    // on without its recording takes the part written away at once: on a
    // full disk the game's own saves need the room.
    if (dropped && dropError.empty()) {
      // The message is built from errno before unlink, so unlink's own errno cannot replace the
      // append failure.
      dropError = file.partPath() + ": " + std::strerror(errno);
      ::unlink(file.partPath().c_str());
      dropped(dropError);
    }
    return false;
  });
  std::FILE* trace = OpenTraceFromEnvironment();
  int status;
  {
    // The log and the hosts live in this block so that they, and the observer GameLog installs,
    // are gone before the trace file they write to is closed below.
    GameLog log(trace);
    // Every game finished is in the file at once.
    log.OnGameEnded([&writer] { writer.Flush(); });
    replay::RecordingHost recorder(host, writer);
    if (trace != nullptr) {
      TraceHost traced(recorder, trace, log);
      status = RunProgram(traced, endedOnTextScreen);
    } else {
      status = RunProgram(recorder, endedOnTextScreen);
    }
    // The recording is finished with the program's status before the log is finished and the games
    // are copied out.
    recorder.Finish(status);
    log.Finish();
    if (games != nullptr) *games = log.games();
    if (micros != nullptr) *micros = writer.lastMicros();
  }
  if (trace != nullptr) std::fclose(trace);
  // A dropped recording returns the game's status unchanged. The error is still set, and the part
  // file is already unlinked.
  if (!dropError.empty()) {
    error = dropError;
    return status;
  }
  // A write failure without dropped keeps the part file and forces a nonzero status. A game that
  // ended with 0 returns 1, and one that ended with 3 stays 3.
  if (!writer.ok()) {
    error = writer.error() + "; " + file.partPath() + " holds it up to the failure";
    return status == 0 ? 1 : status;
  }
  // Only a run whose writer stayed ok reaches Commit. A commit failure likewise turns a status of
  // 0 into 1.
  if (!file.Commit(error)) return status == 0 ? 1 : status;
  return status;
}

bool OpenRecording(const std::string& path, replay::Reader& reader, std::string& error) {
  if (!reader.OpenFile(path)) {
    error = reader.message();
    return false;
  }
  return true;
}

std::vector<GameRecord> FinishedGames(const std::vector<GameRecord>& games) {
  std::vector<GameRecord> finished;
  for (const GameRecord& g : games) {
    if (g.end != GameRecord::End::kUnfinished) finished.push_back(g);
  }
  return finished;
}

// Counts the finished games and numbers the cut game as the next one. For example, 4 games with 3
// finished gives "games 1 to 3 finished before the cut; game 4 was cut off and counts for
// nothing".
std::string CutOffText(const std::vector<GameRecord>& games) {
  const std::size_t finished = FinishedGames(games).size();
  std::string text = "cut off: ";
  if (finished == 0) {
    text += "no game finished before the cut";
  } else if (finished == 1) {
    text += "game 1 finished before the cut";
  } else {
    text += "games 1 to " + std::to_string(finished) + " finished before the cut";
  }
  if (finished < games.size()) {
    text += "; game " + std::to_string(finished + 1) + " was cut off and counts for nothing";
  }
  return text;
}

std::vector<int> RulesToTry(const replay::Header& header) {
  // A named revision is the only one tried. A recording that names none gets the two-entry list
  // below.
  if (header.rulesRevision > 0) return {header.rulesRevision};
  // Format 1 was written by 1.0.0 and by the builds after it up to the
  // second revision: the newer first, the one most such recordings hold.
  return {2, 1};
}

std::string RulesText(int revision) {
  return "revision " + std::to_string(revision) + " (zorax " + RulesVersion(revision) + ")";
}

PlaybackResult PlayRecording(replay::Reader& reader, Host* display, std::FILE* trace,
                             PictureChecksum* pictures, int rules, PlaybackBudget budget) {
  PlaybackResult result;
  result.rulesNamed = reader.header().rulesRevision > 0;
  // A rules value of 0 plays under the first candidate.
  result.rules = rules != 0 ? rules : RulesToTry(reader.header()).front();
  // The rules scope is opened before the folder is made and playback starts, so the whole run,
  // including its startup, plays under one revision.
  RulesScope scope(result.rules);
  PlaybackFolder folder;
  std::string error;
  // A folder that cannot be made is reported as a damaged playback with status 1, and nothing is
  // played.
  if (!folder.Make(reader.header(), error)) {
    result.status = 1;
    result.outcome = Outcome::kDamaged;
    result.message = error;
    return result;
  }
  replay::PlaybackHost::Options options;
  options.display = display;
  // Pacing follows the display. With no window, playback runs as fast as it can.
  options.paced = display != nullptr;
  options.budget = std::move(budget);
  replay::PlaybackHost player(reader, options);
  // Nothing the rules compute reads a pixel: a playback that no one
  // watches, sums or traces draws none (every drawing call is still made).
  struct DrawingScope {
    // The default member initializer runs before the constructor body, so the old setting is
    // captured before it is changed. The destructor restores it on any exit from this function.
    bool was = PictureDrawing();
    explicit DrawingScope(bool on) { SetPictureDrawing(on); }
    ~DrawingScope() { SetPictureDrawing(was); }
  } drawing(display != nullptr || pictures != nullptr || trace != nullptr);
  {
    GameLog log(trace);
    // Gives ChecksumHost a target when no sum was asked for. In that case the host chosen below is
    // the player itself, so nothing is summed.
    PictureChecksum unused;
    ChecksumHost summed(player, pictures != nullptr ? *pictures : unused);
    Host& host = pictures != nullptr ? static_cast<Host&>(summed) : player;
    if (trace != nullptr) {
      TraceHost traced(host, trace, log);
      result.status = RunProgram(traced, &result.endedOnTextScreen);
    } else {
      result.status = RunProgram(host, &result.endedOnTextScreen);
    }
    // The player is finished before its outcome, message, steps and length are read below.
    player.Finish(result.status);
    log.Finish();
    result.games = log.games();
  }
  result.outcome = player.outcome();
  result.message = player.message();
  result.steps = player.steps();
  result.micros = player.recordedMicros();
  return result;
}

PlaybackResult PlayQuietly(replay::Reader& reader, std::FILE* trace, PictureChecksum* pictures, bool silenceGame,
                           int rules, PlaybackBudget budget) {
  // The game's own words for the terminal (the goodbye, a fatal error) are
  // not part of the report: they go nowhere while it plays.
  std::fflush(stdout);
  std::fflush(stderr);
  const int outNumber = fileno(stdout), errNumber = fileno(stderr);
  // Duplicates of the terminal's descriptors, kept so they can be put back afterwards. A value of
  // -1 means nothing to restore.
  int savedOut = silenceGame ? ::dup(outNumber) : -1;
  int savedErr = silenceGame ? ::dup(errNumber) : -1;
  std::FILE* devNull = silenceGame ? std::fopen("/dev/null", "w") : nullptr;
  // Windows calls the null device NUL.
  if (silenceGame && devNull == nullptr) devNull = std::fopen("NUL", "w");
  // If no null device opens, the game's output stays on the terminal. The saved duplicates are
  // still put back and closed below.
  if (devNull != nullptr) {
    ::dup2(fileno(devNull), outNumber);
    ::dup2(fileno(devNull), errNumber);
  }
  PlaybackResult result = PlayRecording(reader, nullptr, trace, pictures, rules, std::move(budget));
  // Flushes the game's buffered words into the null device before the terminal descriptors return.
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOut >= 0) {
    ::dup2(savedOut, outNumber);
    ::close(savedOut);
  }
  if (savedErr >= 0) {
    ::dup2(savedErr, errNumber);
    ::close(savedErr);
  }
  if (devNull != nullptr) std::fclose(devNull);
  return result;
}

PlaybackResult PlayUnderItsRules(replay::Reader& reader, const std::function<bool(replay::Reader&)>& reopen,
                                 PictureChecksum* pictures, bool silenceGame, bool traced,
                                 const PlaybackBudget& budget, int rules) {
  const std::vector<int> candidates = rules != 0 ? std::vector<int>{rules} : RulesToTry(reader.header());
  PlaybackResult best;
  PictureChecksum bestPictures;
  bool played = false;
  std::int64_t before = 0;  // the recorded lengths of the tries so far
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    replay::Reader again;
    // The first try uses the reader already opened. Each later try needs a fresh reader from
    // reopen, because playback uses the reader up. If reopen fails, the tries stop and the best
    // result so far is kept.
    if (i > 0 && !reopen(again)) break;
    replay::Reader& source = i == 0 ? reader : again;
    std::FILE* trace = traced ? OpenTraceFromEnvironment() : nullptr;
    PictureChecksum sum;
    PlaybackBudget tryBudget;
    // The budget sees the total across tries. For example, if the first try recorded 60,000,000
    // micros, the second try's 5,000,000 reaches the budget as 65,000,000.
    if (budget) tryBudget = [&budget, before](std::int64_t micros) { return budget(before + micros); };
    PlaybackResult result = PlayQuietly(source, trace, pictures != nullptr ? &sum : nullptr, silenceGame,
                                        candidates[i], tryBudget);
    before += result.micros;
    if (trace != nullptr) std::fclose(trace);
    const bool fits = result.outcome != Outcome::kOutOfStep;
    // The first result is always kept, and any result that is not out of step replaces it. An
    // out-of-step result replaces it only by going further. For example, out of step at 900 steps
    // under revision 2 and at 400 under revision 1 keeps revision 2.
    if (!played || fits || result.steps > best.steps) {
      best = std::move(result);
      bestPictures = sum;
      played = true;
    }
    if (fits) break;
  }
  // The sum handed back belongs to the kept try alone, not to the last try.
  if (pictures != nullptr) *pictures = bestPictures;
  return best;
}

int VerifyRecording(const std::string& path, std::FILE* out, std::FILE* err, bool checksums, bool silenceGame,
                    int rules) {
  replay::Reader reader;
  std::string error;
  if (!OpenRecording(path, reader, error)) {
    std::fprintf(err, "zorax: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const replay::Header& header = reader.header();
  std::fprintf(out, "%s: recorded by zorax %s, started %s\n", path.c_str(),
               replay::PrintableText(header.gameVersion).c_str(), StartedText(header.startedAt).c_str());
  PictureChecksum pictures;
  // Tries are traced, and each later try reopens the same path. A reopen failure lands in `error`.
  const PlaybackResult result = PlayUnderItsRules(
      reader, [&](replay::Reader& again) { return OpenRecording(path, again, error); },
      checksums ? &pictures : nullptr, silenceGame, true, {}, rules);

  for (std::size_t i = 0; i < result.games.size(); ++i) {
    std::fprintf(out, "game %zu: %s\n", i + 1, DescribeGame(result.games[i]).c_str());
  }
  if (result.games.empty()) std::fprintf(out, "no game played\n");
  const bool inStep = result.outcome == Outcome::kInStep;
  if (inStep) {
    std::fprintf(out, "in step to its end: %llu steps, %s long\n",
                 static_cast<unsigned long long>(result.steps), LengthText(result.micros).c_str());
  } else {
    std::fprintf(out, "NOT in step to its end: stopped after %llu steps, %s into the run\n",
                 static_cast<unsigned long long>(result.steps), LengthText(result.micros).c_str());
  }
  std::string tried;
  // Lists every candidate for the message, for example "2 and 1".
  for (int revision : RulesToTry(header)) tried += (tried.empty() ? "" : " and ") + std::to_string(revision);
  const bool outOfStep = result.outcome == Outcome::kOutOfStep;
  // The rules line says why that revision was used: asked for, named by the recording, or found to
  // fit. Otherwise it says that none of the candidates fits.
  if (rules != 0) {
    std::fprintf(out, "rules: %s, as asked\n", RulesText(result.rules).c_str());
  } else if (result.rulesNamed) {
    std::fprintf(out, "rules: %s, as the recording names\n", RulesText(result.rules).c_str());
  } else if (!outOfStep) {
    std::fprintf(out, "rules: %s; the recording names none, and it plays in step under this one\n",
                 RulesText(result.rules).c_str());
  } else {
    std::fprintf(out, "rules: the recording names none, and none of revisions %s plays it in step\n", tried.c_str());
  }
  if (checksums) {
    std::fprintf(out, "pictures: %llu shown, checksum %08lx\n", static_cast<unsigned long long>(pictures.pictures),
                 static_cast<unsigned long>(pictures.crc));
  }
  if (result.outcome == Outcome::kCutOff) std::fprintf(out, "%s\n", CutOffText(result.games).c_str());
  std::fflush(out);
  // Only an in-step run returns 0 with nothing on err. A cut-off run falls to the last branch,
  // which prints the player's message and returns 1.
  if (inStep) return 0;
  if (outOfStep && rules != 0) {
    std::fprintf(err, "zorax: %s: under rules %s, %s\n", path.c_str(), RulesText(result.rules).c_str(),
                 result.message.c_str());
  } else if (outOfStep && result.rulesNamed) {
    std::fprintf(err, "zorax: %s: under rules %s, which the recording names, %s: it matches no game this "
                      "program can play\n", path.c_str(), RulesText(result.rules).c_str(), result.message.c_str());
  } else if (outOfStep) {
    std::fprintf(err, "zorax: %s: the recording names no rules revision, and it goes out of step under each it "
                      "may have been played under (%s); the furthest, under rules %s, %s: it matches no game this "
                      "program can play\n",
                 path.c_str(), tried.c_str(), RulesText(result.rules).c_str(), result.message.c_str());
  } else {
    std::fprintf(err, "zorax: %s: %s\n", path.c_str(), result.message.c_str());
  }
  return 1;
}

}  // namespace zorax
