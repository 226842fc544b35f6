// The kept runs: every session recorded into runs/ in the data folder, named
// by its start time; the list of them, newest first; what each holds; the
// pruning at the start of a session; and "last" or a number from the list
// standing for a run's file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recordings/sessions/replay_session.h"

namespace zorax {

// Runs kept besides those that entered a high-score table.
inline constexpr std::size_t kKeptRuns = 50;

// What a run holds, as --runs shows it. Kept beside the run (NAME.games) once
// known; worked out by playing the run back where it is not.
struct RunSummary {
  std::int64_t micros = 0;  // the run's length
  bool complete = false;    // ends with the program's end (not cut off)
  std::vector<GameRecord> games;
};

struct KeptRun {
  std::string path;  // .../runs/2026-12-13_10-42-05.zrec
  std::string name;  // 2026-12-13_10-42-05.zrec
};

// The runs folder of the data folder (ZORAX_DIR or the usual one).
std::string RunsFolder();

// Makes the runs folder (for the player alone: the runs hold the settings
// and the scores) and checks that it is a folder of the player's that no one
// else can write: not a link, not someone else's, where nobody could plant a
// file for a session to write through. False with `error` set otherwise.
bool PrepareRunsFolder(const std::string& folder, std::string& error);

// "2026-12-13_10-42-05.zrec" for a start at this local time (milliseconds
// since 1970-01-01, as a recording's header keeps it).
std::string RunFileName(std::int64_t startedAtMillis);

// Whether anything at all stands at the path (a link too): a run's name is
// not given twice.
bool RunNameTaken(const std::string& path);

// The runs in `folder`, newest first (by the start time in their names).
// A run's file is a plain file named as RunFileName names them, with perhaps
// "-2", "-3"... for a second session started in the same second.
std::vector<KeptRun> ListRuns(const std::string& folder);

// The summary of a run: from its NAME.games when that still describes the
// file, else by playing it back (and then kept in NAME.games). False when
// the file cannot be read at all.
bool SummaryOfRun(const KeptRun& run, RunSummary& summary);
// Keeps the summary of a run just recorded.
void KeepSummary(const KeptRun& run, const RunSummary& summary);

// Makes the runs in `folder` the `keep` latest and, besides them, those with
// a game whose high-score row is still in `scores` (ZORAX.SCO's text). A
// .part left by a session that was stopped outright (untouched for a
// minute) becomes a run of its own first. Returns how many runs went.
std::size_t PruneRuns(const std::string& folder, const std::string& scores, std::size_t keep);

// FILE, "last" (the newest kept run) or N (the Nth of zorax --runs) into the
// recording's file name. False with `error` set (one line) when there is no
// such run. A file named like a number is reached with a path (./3).
bool ResolveRun(const std::string& what, std::string& path, std::string& error);

// As ResolveRun, but "last" also takes the session being recorded now (or
// one stopped outright not yet made a run): the newest of the runs and the
// .part files. A .part holds the games that session has finished so far.
// What --submit sends.
bool ResolveRunToSend(const std::string& what, std::string& path, std::string& error);

// --runs: one line for each kept run, newest first. Returns the exit status.
int ListRunsCommand(std::FILE* out, std::FILE* err);

// One line of --runs: "2026-12-13 10:42:05  3:12  Standard, score 230, ...".
std::string DescribeRun(const KeptRun& run, const RunSummary& summary);

}  // namespace zorax
