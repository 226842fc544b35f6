// --submit: sends a recorded run to a score server, waits for its verdict
// and prints it with the run's address. The only place the game opens a
// network connection, and only when asked; the HTTP library is loaded then.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zorax {

// Where --submit sends runs when neither --server nor ZORAX_SERVER says.
inline constexpr const char* kDefaultScoreServer = "http://127.0.0.1:8080";
// What --submit takes from a server: an answer (head and body) of at most
// this many bytes, and everything within this many seconds.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
inline constexpr double kSubmitSeconds = 30;

// The server of --submit: `given` (--server), else ZORAX_SERVER, else the
// default.
std::string ScoreServer(const std::string& given);

// Sends the run `run` (a recording's path, "last" or a number from --runs;
// "last" takes a session still being recorded: ResolveRunToSend) to `server` with `name` for the
// tables, waits for the verdict and prints it on `out`; a fault (the file,
// the network, the server's refusal) as one line on `err`. Everything,
// sending included, ends within `waitSeconds`. What the server said is
// printed through TerminalText. Returns 0 for a verified run, else 1.
int SubmitRun(const std::string& run, const std::string& server, const std::string& name, std::FILE* out,
              std::FILE* err, double waitSeconds = kSubmitSeconds);

// `text` safe for a terminal: control characters (C0, DEL, C1) and bytes of
// no UTF-8 character as \xNN, the rest as it is.
std::string TerminalText(const std::string& text);

}  // namespace zorax
