// What the score server learns from replaying one recording: the run's games
// and results, or the one line that says why it was rejected. Made in the
// checking child (CheckRecording) and carried to the server as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zorax::server {

// The game types as the tables' addresses name them.
inline constexpr const char* kTypeSlugs[3] = {"standard", "target-practice", "distance-challenge"};

struct VerifiedGame {
  int type = 0;             // 0 Standard, 1 Target Practice, 2 Distance Challenge
  int score = 0;
  int level = 0;
  double distance = 0;
  std::string end;          // "game over", "quit" or "unfinished"
  std::string typedName;    // as typed into the game's high-score screen ("" when none)
  bool offered() const { return end == "game over"; }  // offered to the game's own table
};

struct Verdict {
  // Verified: in step to its end, or cut off after at least one finished
  // game (its games are those finished before the cut, `reason` says where
  // it was cut off).
  bool verified = false;
  std::string reason;        // rejected: one line; verified: where it was cut off, or ""
  std::string gameVersion;   // of the recording's header
  std::int64_t startedAt = 0;  // the recording's start, milliseconds since 1970 (as the player's clock said)
  std::int64_t micros = 0;   // the run's recorded length
  bool newer = false;        // made by a newer build than this server's: it waits for an upgrade
  int rules = 0;             // the rules revision it was played under
  std::vector<VerifiedGame> games;
};

// What a run's JSON adds to say how much of it was verified: the games
// verified and, for a run cut off, where ("cut_off"). `reason` as the
// Verdict's.
nlohmann::json VerifiedExtent(std::size_t games, const std::string& reason);

std::string VerdictToJson(const Verdict& verdict);
// False when `json` is not a verdict (a child that printed something else).
bool VerdictFromJson(const std::string& json, Verdict& verdict);

// Replays the recording `bytes` in this process, as --verify does, stopping
// it (rejected) once it has taken more processor time than base seconds
// plus so many per second of the recorded length reached. For the checking
// child only: the game's state is left as the run left it.
Verdict CheckRecording(const std::string& bytes, double baseSeconds, double secondsPerRecordedSecond);

// The recorded length of a recording in microseconds (its last clock reading
// or time mark), or -1 when it cannot be read to its end.
std::int64_t RecordedLength(const std::string& bytes, std::string& error);

}  // namespace zorax::server
