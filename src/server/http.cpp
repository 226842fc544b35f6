// The score server's HTTP/1.1 side on Boost.Beast: the loops, the
// connections and their limits.
#include "server/http.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/http_rules.h"

namespace zorax::server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A body that is a shared string: a ready response goes to every reader
// without a copy.
struct SharedBody {
  using value_type = std::shared_ptr<const std::string>;
  // A null body pointer counts as zero bytes, so a reply without a body gets Content-Length 0.
  static std::uint64_t size(const value_type& v) { return v ? v->size() : 0; }
  // The writer hands Beast the whole string as one buffer. The false beside it tells Beast no more
  // buffers follow, so the body goes out in a single step without a copy.
  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      // With no string or an empty one there is nothing to send, and Beast ends the body at once.
      if (!body_ || body_->empty()) return boost::none;
      return {{asio::const_buffer(body_->data(), body_->size()), false}};
    }

   private:
    // A reference to the message's own body pointer. It stays valid because Write keeps the
    // message alive in its completion handler until the write ends.
    const value_type& body_;
  };
};

using Reply = http::response<SharedBody>;
using FileReply = http::response<http::file_body>;

// ASCII lowering of header names and values. The cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
std::string Lower(beast::string_view text) {
  std::string out(text.data(), text.size());
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Form decoding: '+' becomes a space and %XX becomes one byte, so "a%20b+c" gives "a b c". A '%'
// not followed by two hex digits, as in "50%" or "%zz", is kept as it is.
std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Two hex digits read in base 16 give 0 to 255, for example "41" gives 65. The following i
      // += 2 skips those digits.
      c = static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
    out.push_back(c);
  }
  return out;
}

class Session;

// One io_context per thread. The concurrency hint 1 matches the single thread that runs it.
struct Loop {
  std::unordered_set<Session*> sessions;  // touched by this loop's thread only
  asio::io_context ioc{1};
};

}  // namespace

// A linear search over the headers in arrival order, returning the first match. OnHead stores
// names lowered, so callers must pass a lowercase name.
const std::string* HttpRequest::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return &value;
  return nullptr;
}

// Walks the query piece by piece between '&' signs and compares each decoded name with `name`. The
// first match wins. With query "a=1&b=x%20y", Param("b") gives "x y". A piece without '=' gives
// "", and a missing name also gives "".
std::string HttpRequest::Param(const std::string& name) const {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::size_t eq = pair.find('=');
    if (Decode(pair.substr(0, eq)) == name) return eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return "";
}

struct HttpServer::Impl {
  HttpLimits limits;
  HttpRoutes routes;
  // Read by sessions on every loop thread: once set, no new request is read and every answer
  // closes its connection.
  std::atomic<bool> stopping{false};
  // The number of Session objects alive, raised in their constructor and lowered in their
  // destructor. Accept compares it with limits.connections, and Stop waits for it to reach zero.
  std::atomic<int> live{0};
  std::mutex countsMutex;
  std::unordered_map<std::string, int> counts;  // connections by RateKey
  // The loops go before what is above: a loop's connections, freed with it,
  // still count themselves out.
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::thread> threads;
  std::optional<tcp::acceptor> acceptor;
  // Retries an accept that failed. It runs on the first loop, which also owns the acceptor.
  asio::steady_timer acceptPause;
  // A round-robin counter choosing the loop for the next connection.
  std::size_t next = 0;

  // FirstLoop may be called here because `loops` is declared, and so constructed, before
  // acceptPause.
  Impl(HttpLimits l, HttpRoutes r)
      : limits(std::move(l)), routes(std::move(r)), acceptPause(FirstLoop().ioc) {}
  // Creates loop 0 on first use, so the constructor, Listen and Start all find the same first
  // loop.
  Loop& FirstLoop() {
    if (loops.empty()) loops.push_back(std::make_unique<Loop>());
    return *loops.front();
  }
  // An exact string match against the configured proxy addresses. Trusted peers get an empty count
  // key, so they are never limited per address.
  bool Trusted(const std::string& address) const {
    return std::find(limits.trustedProxies.begin(), limits.trustedProxies.end(), address) !=
           limits.trustedProxies.end();
  }
  // Counts one more connection for `key` unless it already holds connectionsPerAddress. With a
  // limit of 4, the fifth connection is refused. counts[key] inserts a zero for an unknown key,
  // and that zero is erased again when the limit refuses it at once, so refusals leave no entries
  // behind.
  bool Enter(const std::string& key) {
    std::lock_guard lock(countsMutex);
    int& n = counts[key];
    if (n >= limits.connectionsPerAddress) {
      if (n == 0) counts.erase(key);
      return false;
    }
    ++n;
    return true;
  }
  // Gives back one connection and erases the entry at zero, so the map only holds addresses with
  // open connections. An unknown key is ignored.
  void Leave(const std::string& key) {
    std::lock_guard lock(countsMutex);
    auto it = counts.find(key);
    if (it != counts.end() && --it->second <= 0) counts.erase(it);
  }
  void Accept();
};

namespace {

// One TCP connection, carrying its requests one after another. Each pending asynchronous handler
// holds a shared_ptr to the session. When the last handler returns without queuing another, the
// session is destroyed and counts itself out.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Stop uses the phase to tell idle sessions, which it closes, from those still producing or
  // sending an answer.
  enum class Phase { reading, answering, writing, lingering };

  // The flat_buffer's maximum of 64 KB bounds the head and any bytes that arrive ahead of time.
  // Filling it ends the head read with buffer_overflow, which OnHead answers with 431.
  Session(HttpServer::Impl& server, Loop& loop, tcp::socket socket, std::string peer, std::string countKey)
      : server_(server),
        loop_(loop),
        stream_(std::move(socket)),
        buffer_(64 * 1024),
        peer_(std::move(peer)),
        countKey_(std::move(countKey)) {
    ++server_.live;
  }
  // Undoes what Start, Accept and the constructor counted: the loop's session set, the per-address
  // slot (none for trusted peers) and `live`.
  ~Session() {
    loop_.sessions.erase(this);
    if (!countKey_.empty()) server_.Leave(countKey_);
    --server_.live;
  }
  // Must run on the loop's own thread, since only that thread touches loop_.sessions; Accept posts
  // it there.
  void Start() {
    loop_.sessions.insert(this);
    Read();
  }
  Phase phase() const { return phase_; }
  // Errors are ignored. Pending reads and writes then end with an error, their handlers return,
  // and the session is released.
  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

 private:
  // Resets the state of each request. Bytes left in the buffer belong to a request sent right
  // behind the last one, so they are parsed at once without waiting on the socket.
  void Read() {
    if (server_.stopping) return Close();
    phase_ = Phase::reading;
    request_ = HttpRequest{};
    request_.peer = peer_;
    request_.client = peer_;
    keepAlive_ = false;
    head_.reset();
    body_.reset();
    if (buffer_.size() > 0) return ReadHead();
    // An idle connection gives back a buffer that grew past 4 KB.
    if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();
    // Idle until the next request's first byte.
    stream_.expires_after(server_.limits.idle);
    // Waits for only the first byte under the idle timeout. The head then runs under its own,
    // separate timeout in ReadHead.
    stream_.async_read_some(buffer_.prepare(1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    // The moment the request started. OnWritten turns it into the duration passed to routes.done.
    start_ = Clock::now();
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(server_.limits.headBytes));
    // The body's limit is the route's, decided once the head is read.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(server_.limits.head);
    http::async_read_header(
        stream_, buffer_, *head_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
  }

  static bool Quiet(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
           ec == asio::error::operation_aborted || ec == asio::error::connection_reset;
  }

  void OnHead(beast::error_code ec) {
    // Example: with headBytes 16384 the message reads "the request's head is over 16 KB".
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return Refuse(431,
                    "the request's head is over " + std::to_string(server_.limits.headBytes / 1024) + " KB");
    // A timeout has closed the connection already: nothing to answer on.
    if (Quiet(ec)) return;
    if (ec) return Refuse(400, "the request could not be read");
    auto& h = head_->get();
    request_.method = std::string(h.method_string());
    request_.target = std::string(h.target());
    // Splits the target at the first '?': "/scores?x=1" gives path "/scores" and query "x=1".
    // Without a '?', substr with npos keeps the whole target as the path.
    std::size_t q = request_.target.find('?');
    request_.path = request_.target.substr(0, q);
    request_.query = q == std::string::npos ? "" : request_.target.substr(q + 1);
    int lengths = 0, encodings = 0;
    // Names are lowered and kept in order, including duplicates, so the two counters below can see
    // repeated length headers.
    for (const auto& field : h) {
      std::string name = Lower(field.name_string());
      if (name == "content-length") ++lengths;
      if (name == "transfer-encoding") ++encodings;
      request_.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    const std::string* forwarded = request_.Header("x-forwarded-for");
    // The client address comes from ClientAddress, given the peer, the forwarded header and the
    // trusted proxy list.
    request_.client = ClientAddress(peer_, forwarded, server_.limits.trustedProxies);
    keepAlive_ = h.keep_alive();
    // A length and a chunked body, or two lengths: two readers of this
    // request could see two different requests.
    if (lengths > 1 || (lengths > 0 && encodings > 0))
      return Refuse(400, "the request's length is ambiguous");
    if (request_.target.empty() || request_.target[0] != '/')
      return Refuse(400, "the request's target is not a path");
    // The route's answer is read three ways. A negative value is a status to refuse with (for
    // example -404 gives 404 with its reason phrase). Zero means no body is allowed. A positive
    // value is the largest body in bytes.
    long long allowed = server_.routes.bodyLimit(request_);
    if (allowed < 0) return Refuse(static_cast<int>(-allowed), "");
    bool hasBody = head_->chunked() || (head_->content_length() && *head_->content_length() > 0);
    if (!hasBody) return Dispatch();
    if (allowed == 0) return Refuse(400, "this request carries no body");
    // A declared length over the limit is refused before any body byte is read. A chunked body is
    // checked as it arrives, by body_limit.
    if (head_->content_length() && *head_->content_length() > static_cast<unsigned long long>(allowed))
      return Refuse(413, "the body is over " + std::to_string(allowed / (1024 * 1024)) + " MB");
    if (const std::string* coding = request_.Header("content-encoding");
        coding && Lower(*coding) != "identity")
      return Refuse(415, "the body is taken as it is, not encoded");
    // The body parser takes over the head parser's state, so the already-parsed head is not read
    // again.
    body_.emplace(std::move(*head_));
    body_->body_limit(static_cast<std::uint64_t>(allowed));
    // A client sending Expect: 100-continue may wait for this interim answer before it sends the
    // body. The static string outlives the asynchronous write.
    if (const std::string* expect = request_.Header("expect"); expect && Lower(*expect) == "100-continue") {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(server_.limits.write);
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code e, std::size_t) {
                          // If the interim answer fails to go out, nothing further is queued and
                          // the session ends.
                          if (!e) self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    // One deadline covers the whole body, however it is split into packets.
    stream_.expires_after(server_.limits.body);
    http::async_read(stream_, buffer_, *body_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  void OnBody(beast::error_code ec) {
    if (ec == http::error::body_limit)
      return Refuse(413,
                    "the body is over " + std::to_string(body_->get().body().size() / (1024 * 1024)) + " MB");
    if (Quiet(ec)) return;
    if (ec) return Refuse(400, "the request's body could not be read");
    // The body string moves into the request, and the parser is dropped before the route sees the
    // request.
    request_.body = std::move(body_->get().body());
    body_.reset();
    Dispatch();
  }

  // The route may answer later and from another thread. The callback brings Send back onto this
  // session's loop unless it already runs there, and `self` keeps the session alive meanwhile.
  void Dispatch() {
    phase_ = Phase::answering;
    auto self = shared_from_this();
    server_.routes.handle(request_, [self](HttpResponse response) {
      auto& ioc = self->loop_.ioc;
      if (ioc.get_executor().running_in_this_thread()) return self->Send(std::move(response));
      asio::post(ioc, [self, response = std::move(response)]() mutable { self->Send(std::move(response)); });
    });
  }

  // A refusal by the HTTP side itself: its status, and the connection
  // closed after it, whatever is left unread.
  void Refuse(int status, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    std::string text =
        message.empty() ? std::string(http::obsolete_reason(static_cast<http::status>(status))) : message;
    r.body = std::make_shared<const std::string>("{\"error\": \"" + text + "\"}\n");
    r.headers = {{"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'"},
                 {"Cache-Control", "no-store"}};
    r.close = true;
    // Makes OnWritten drain the connection rather than half-close it right away.
    refused_ = true;
    Send(std::move(r));
  }

  // Route-wide headers come first; the response's own headers replace any with the same name,
  // because set overwrites. keep_alive(false) adds Connection: close.
  template <class Message>
  void Fill(Message& m, const HttpResponse& r, bool close) {
    m.result(static_cast<unsigned>(r.status));
    m.version(11);
    for (const auto& [name, value] : server_.routes.headers) m.set(name, value);
    for (const auto& [name, value] : r.headers) m.set(name, value);
    if (!r.contentType.empty()) m.set(http::field::content_type, r.contentType);
    m.keep_alive(!close);
  }

  void Send(HttpResponse r) {
    phase_ = Phase::writing;
    status_ = r.status;
    // The connection closes after this answer when the response asks for it, when the client did
    // not ask for keep-alive, or when the server is stopping.
    bool close = r.close || !keepAlive_ || server_.stopping;
    bool head = request_.method == "HEAD";
    stream_.expires_after(server_.limits.write);
    auto self = shared_from_this();
    // A file answer is streamed from disk. HEAD gets an empty reply whose Content-Length is the
    // file's size. If the file cannot be opened, the code falls through to a 404 JSON answer.
    if (!r.file.empty()) {
      auto m = std::make_shared<FileReply>();
      beast::error_code ec;
      m->body().open(r.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        Fill(*m, r, close);
        std::uint64_t size = m->body().size();
        // bytes_ is the size passed to routes.done, counted even for HEAD, where no body is sent.
        bytes_ = size;
        if (head) {
          auto empty = std::make_shared<Reply>();
          Fill(*empty, r, close);
          empty->content_length(size);
          return Write(empty, close);
        }
        m->content_length(size);
        return Write(m, close);
      }
      r.status = 404;
      r.file.clear();
      r.contentType = "application/json";
      r.body = std::make_shared<const std::string>("{\"error\": \"no such file\"}\n");
      status_ = 404;
    }
    auto m = std::make_shared<Reply>();
    Fill(*m, r, close);
    bytes_ = SharedBody::size(r.body);
    m->content_length(bytes_);
    // HEAD, 304 and 204 keep the Content-Length header but send no body.
    if (!head && r.status != 304 && r.status != 204) m->body() = std::move(r.body);
    Write(m, close);
  }

  // The lambda captures `m`, so the message, and the body the writer refers to, live until the
  // write completes.
  template <class Message>
  void Write(std::shared_ptr<Message> m, bool close) {
    http::async_write(stream_, *m, [self = shared_from_this(), m, close](beast::error_code ec, std::size_t) {
      self->OnWritten(ec, close);
    });
  }

  // Every answer is reported to routes.done, even when its write failed. After that the session
  // either reads the next request, lingers after a refusal, or half-closes the connection. In the
  // last case no further operation is queued, so the session is freed.
  void OnWritten(beast::error_code ec, bool close) {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (server_.routes.done) server_.routes.done(request_, status_, bytes_, seconds);
    if (ec) return;
    if (!close) return Read();
    if (refused_) return Linger();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Closing with unread bytes would reset the connection, and the client
  // could lose the answer: say no more, then read and drop what still
  // comes for a moment.
  void Linger() {
    phase_ = Phase::lingering;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Draining stops after 1 MiB or 2 seconds, whichever comes first.
    lingerLeft_ = 1 << 20;
    stream_.expires_after(std::chrono::seconds(2));
    Drain();
  }
  void Drain() {
    // Whatever was read is dropped before the next read.
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16384),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              // Ends on error, timeout, end of stream, or once the limit is used
                              // up. Example: from 1048576, a read of 16384 bytes leaves 1032192.
                              if (ec || n >= self->lingerLeft_) return;
                              self->lingerLeft_ -= n;
                              self->Drain();
                            });
  }

  HttpServer::Impl& server_;
  Loop& loop_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string peer_;
  std::string countKey_;
  Phase phase_ = Phase::reading;
  HttpRequest request_;
  // Parses the head alone. OnHead moves it into body_ when a body follows.
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  bool keepAlive_ = false;
  bool refused_ = false;
  int status_ = 0;
  std::size_t bytes_ = 0;
  std::size_t lingerLeft_ = 0;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

// The accept handler runs on the acceptor's loop, while the new socket is bound to the chosen
// loop's io_context. Each path through the handler queues the next accept, except after stopping
// or cancellation.
void HttpServer::Impl::Accept() {
  // With three loops, successive connections go to loops 0, 1, 2, 0, and so on.
  Loop& target = *loops[next++ % loops.size()];
  acceptor->async_accept(target.ioc, [this, &target](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors (or a connection gone before it was taken): a
      // pause, not a spin.
      acceptPause.expires_after(std::chrono::milliseconds(50));
      acceptPause.async_wait([this](beast::error_code e) {
        if (!e && !stopping) Accept();
      });
      return;
    }
    beast::error_code e;
    auto endpoint = socket.remote_endpoint(e);
    if (e) return Accept();
    std::string peer =
        CanonicalAddress(endpoint.address().to_string()).value_or(endpoint.address().to_string());
    std::string key = Trusted(peer) ? "" : RateKey(peer);
    // Over either limit, the connection is closed without a reply. `live` is checked before the
    // Session that would raise it exists.
    if (live >= limits.connections || (!key.empty() && !Enter(key))) {
      socket.close(e);
      return Accept();
    }
    socket.set_option(tcp::no_delay(true), e);
    auto session =
        std::make_shared<Session>(*this, target, std::move(socket), std::move(peer), std::move(key));
    // Start touches loop_.sessions, so it is posted to run on the chosen loop's thread.
    asio::post(target.ioc, [session] { session->Start(); });
    Accept();
  });
}

HttpServer::HttpServer(HttpLimits limits, HttpRoutes routes)
    : impl_(std::make_unique<Impl>(std::move(limits), std::move(routes))) {}

// A started server is stopped with no grace, so its threads are joined before Impl is freed.
HttpServer::~HttpServer() {
  if (!impl_->threads.empty()) Stop(std::chrono::milliseconds(0));
}

// Returns the bound port, so port 0 yields the port the system chose. On failure it returns -1
// with `error` set. Start uses the acceptor, so it needs a successful Listen first.
int HttpServer::Listen(const std::string& host, int port, std::string& error) {
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    error = "not an address: " + host;
    return -1;
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  tcp::acceptor& a = impl_->acceptor.emplace(impl_->FirstLoop().ioc);
  // SO_REUSEADDR lets a restarted server bind while old connections close;
  // it does not let a second process listen beside this one (SO_REUSEPORT
  // would, and take half the connections).
  if (a.open(endpoint.protocol(), ec) || a.set_option(tcp::acceptor::reuse_address(true), ec) ||
      a.bind(endpoint, ec) || a.listen(4096, ec)) {
    error = ec.message();
    impl_->acceptor.reset();
    return -1;
  }
  return a.local_endpoint().port();
}

// Makes at least one loop and queues the first accept before the threads run. The work guard keeps
// each run() from returning while its loop is idle.
void HttpServer::Start(int threads) {
  Impl& s = *impl_;
  s.FirstLoop();
  while (static_cast<int>(s.loops.size()) < std::max(1, threads)) s.loops.push_back(std::make_unique<Loop>());
  s.Accept();
  for (auto& loop : s.loops) {
    s.threads.emplace_back([&ioc = loop->ioc] {
      auto guard = asio::make_work_guard(ioc);
      ioc.run();
    });
  }
}

void HttpServer::Stop(std::chrono::milliseconds grace) {
  Impl& s = *impl_;
  s.stopping = true;
  // The acceptor and its pause timer belong to the first loop, so they are closed on that loop's
  // thread.
  asio::post(s.FirstLoop().ioc, [&s] {
    beast::error_code ec;
    if (s.acceptor) s.acceptor->close(ec);
    s.acceptPause.cancel();
  });
  for (auto& loop : s.loops) {
    // On each loop, sessions that are reading or lingering are closed at once. Those answering or
    // writing are left to finish; because stopping is set, they close after their answer.
    asio::post(loop->ioc, [l = loop.get()] {
      std::vector<Session*> idle;
      for (Session* session : l->sessions)
        if (session->phase() != Session::Phase::answering && session->phase() != Session::Phase::writing)
          idle.push_back(session);
      for (Session* session : idle) session->Close();
    });
  }
  auto deadline = Clock::now() + grace;
  while (s.live > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stopping the loops abandons whatever handlers are still pending; the threads then return from
  // run() and are joined.
  for (auto& loop : s.loops) loop->ioc.stop();
  for (std::thread& t : s.threads)
    if (t.joinable()) t.join();
  // An empty thread list tells the destructor that Stop has already run.
  s.threads.clear();
}

}  // namespace zorax::server
