// The HTTP client --submit talks through: Debian's libcurl on Linux, opened
// only when a run is sent, and on Windows the system's own WinHTTP, so that
// neither program carries an HTTP library of its own. Every answer is
// bounded (kMaxAnswerBytes) and every request ends by one deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zorax {

using SubmitClock = std::chrono::steady_clock;

class SubmitHttp {
 public:
  // One answer of the server: its status and body.
  struct Answer {
    long status = 0;
    std::string body;
  };
  virtual ~SubmitHttp() = default;
  // Sends a request for `target` ("/api/runs...") to the server: a POST of
  // `body` (application/octet-stream) when given, else a GET. False with
  // `error` set (one line) when no whole answer of at most kMaxAnswerBytes
  // (head and body) came before the deadline.
  virtual bool Request(const std::string& target, const std::string* body, Answer& answer, std::string& error) = 0;
};

// A client for `server` ("http://host:port" or "https://...", no trailing
// slash) whose requests all end by `deadline`. Null with `error` set (one
// line) when there is none to be had.
std::unique_ptr<SubmitHttp> OpenSubmitHttp(const std::string& server, SubmitClock::time_point deadline,
                                           std::string& error);

// The clients' words for the usual faults.
std::string NoAnswerText();         // "no answer within 30 s"
std::string AnswerTooLargeText();   // "its answer is larger than 64 KB"
inline constexpr const char* kNoConnectionText = "no connection (is the server running, is the address right?)";

}  // namespace zorax
