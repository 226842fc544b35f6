// --submit: sends a recorded run to a score server, waits for its verdict
// and prints it with the run's address. The only place the game opens a
// network connection, and only when asked.
#pragma once

#include <cstdio>
#include <string>

namespace zorax {

// Where --submit sends runs when neither --server nor ZORAX_SERVER says.
inline constexpr const char* kDefaultScoreServer = "http://127.0.0.1:8080";

// The server of --submit: `given` (--server), else ZORAX_SERVER, else the
// default.
std::string ScoreServer(const std::string& given);

// Sends the run `run` (a recording's path) to `server` with `name` for the
// tables, waits at most `waitSeconds` for the verdict and prints it on
// `out`; a fault (the file, the network, the server's refusal) as one line
// on `err`. Returns 0 for a verified run, else 1.
int SubmitRun(const std::string& run, const std::string& server, const std::string& name, std::FILE* out,
              std::FILE* err, double waitSeconds = 300);

}  // namespace zorax
