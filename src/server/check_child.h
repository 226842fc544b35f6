// Verification in a child process: the server starts itself again in its
// checking mode on one recording, with limits on processor time, address
// space, open files and file size, a folder of its own, and reads the
// verdict back; the child shuts itself into its sandbox (check_sandbox.h)
// before it reads the recording. A child that crashes, is killed or exceeds
// a limit is a rejected run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "server/verdict.h"

namespace zorax::server {

struct CheckLimits {
  double baseSeconds = 10;        // processor time for any run
  double secondsPerRecorded = 0.5;  // and per recorded second
  int ceilingSeconds = 300;       // never more, whatever the run claims
  std::uint64_t addressSpace = 1ull << 30;
  int openFiles = 32;
  // For the tests: the check probes its sandbox against this path (the
  // database) instead of replaying (ZORAX_CHECK_PROBE, check_sandbox.h).
  std::string probe;
};

struct CheckOutcome {
  Verdict verdict;
  bool abandoned = false;   // the server is stopping: the run goes back to the queue
  double seconds = 0;       // wall time
  long maxResidentKb = 0;   // the child's peak memory
};

// Runs `program` (this server's own binary) in its checking mode on
// `recording`. `stopping` set while it runs ends the child at once and
// reports it abandoned when `graceSeconds` have passed since.
CheckOutcome CheckInChild(const std::string& program, const std::string& recording, const CheckLimits& limits,
                          const std::atomic<bool>& stopping, double graceSeconds);

// Whether children run without a network (the first call finds out); the
// reason when not.
bool ChildrenHaveNoNetwork(std::string& why);

// The checking mode itself (the child's main): reads the recording at
// `path`, replays it and writes the verdict's JSON to file descriptor 3.
int CheckMain(const std::string& path, double baseSeconds, double secondsPerRecorded);

}  // namespace zorax::server
