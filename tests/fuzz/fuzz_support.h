// What every fuzzer shares: a data folder of its own, the whole program run
// on the headless host as the player would meet it, the error numbers a run
// may end on, and a tally of outcomes written out when the fuzzer ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/headless/headless_host.h"

namespace zorax::fuzz {

// The fuzzer's own folder for ZORAX.CFG and ZORAX.SCO (ZORAX_DIR points at
// it, XDG_DATA_HOME below it), made on the first call and removed at exit.
const std::string& DataFolder();
std::string DataFile(std::string_view name);
// Replaces a data file with these bytes.
void PutDataFile(std::string_view name, const std::uint8_t* bytes, std::size_t size);
// Removes ZORAX.CFG and ZORAX.SCO.
void RemoveDataFiles();

// The error numbers the fatal-error screen may show.
bool IsListedError(int code);

// How one run of the whole program ended.
struct ProgramEnd {
  int status = 0;     // RunProgram's result
  int errorCode = 0;  // the number on the fatal-error screen, when it is on show
};

// RunProgram on `host` with the exit and fatal-error lines kept off the
// console.
// Aborts (a finding) unless the run ended on the exit screen, by the host's
// bound or a closed window, or on the fatal-error screen with a listed
// number.
ProgramEnd RunWholeProgram(HeadlessHost& host);

// A whole program start with this data file alone in the data folder, the
// window closed at the title; tallies the outcome. True when start-up
// reached the title (the file loaded), false on the fatal-error screen.
bool StartsWithOnly(std::string_view name, const std::uint8_t* bytes, std::size_t size);

// Counts an outcome ("loaded", "error 62", ...). When ZORAX_FUZZ_OUTCOMES
// names a file, the counts are written there at exit, one "count outcome"
// line each.
void Tally(const std::string& outcome);
void TallyEnd(const ProgramEnd& end);

// A finding: prints why and aborts, so the fuzzer keeps the input.
[[noreturn]] void Fail(const std::string& why);
inline void Require(bool condition, const char* why) {
  if (!condition) Fail(why);
}

}  // namespace zorax::fuzz
