// The score server's HTTP/1.1 side (Boost.Beast on Boost.Asio): one event
// loop per thread, the connections spread over them, strict limits checked
// while reading (the head's size, a body only where the route allows one
// and no longer than it allows, timeouts for the head, the body, the write
// and an idle keep-alive, connections per address), and any fault answered
// with its status and the connection closed, so nothing a client sends can
// be read as a second request. Routes answer at once from memory, or later
// from another thread (the storage's work is done off the loops).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorax::server {

struct HttpLimits {
  std::size_t headBytes = 16 * 1024;        // request line and headers together
  std::chrono::milliseconds idle{5000};     // between requests on a kept connection
  std::chrono::milliseconds head{10000};    // from a request's first byte to its blank line
  std::chrono::milliseconds body{10000};    // the whole body (2 MB in 10 s: 200 KB/s at least)
  std::chrono::milliseconds write{30000};   // one whole response
  int connectionsPerAddress = 64;           // trusted proxies are not limited
  int connections = 60000;                  // in all
  std::vector<std::string> trustedProxies;  // canonical addresses (X-Forwarded-For is theirs)
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // the target up to "?"
  std::string query;   // after "?" ("" when none)
  std::string peer;    // the connection's address
  std::string client;  // whose request it is (ClientAddress)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  // The first header of this name (lower case), or nullptr.
  const std::string* Header(const std::string& lowerName) const;
  // The value of `name` in the query, percent-decoded ("" when none).
  std::string Param(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::shared_ptr<const std::string> body;  // shared: a ready response is sent to many without a copy
  std::string file;                         // sent instead of `body` when set (an open-checked path)
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;  // close the connection after it
};

// What the HTTP side asks of the program above it.
struct HttpRoutes {
  // Sent with every response, the HTTP side's own refusals included.
  std::vector<std::pair<std::string, std::string>> headers;
  // Before the body: how many bytes of body this request may carry (0: it
  // may carry none), or a status to answer at once with (negative: -413
  // for example) when it is refused by its head alone.
  std::function<long long(const HttpRequest& head)> bodyLimit;
  // The answer: `respond` is called once, from any thread, now or later.
  std::function<void(HttpRequest& request, std::function<void(HttpResponse)> respond)> handle;
  // After each answer, for the log and the metrics; `request` may be only
  // a head (or less) when the HTTP side refused it.
  std::function<void(const HttpRequest& request, int status, std::size_t bytes, double seconds)> done;
};

class HttpServer {
 public:
  HttpServer(HttpLimits limits, HttpRoutes routes);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens (no SO_REUSEPORT: a port another process holds is an
  // error); the port bound (for port 0), or -1 with `error` set.
  int Listen(const std::string& host, int port, std::string& error);
  // Runs `threads` event loops until Stop.
  void Start(int threads);
  // Stops accepting, closes idle and half-read connections at once, lets
  // answers under way finish for up to `grace`, then ends the loops.
  void Stop(std::chrono::milliseconds grace);

  struct Impl;  // the loops and the connections (http.cpp)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorax::server
