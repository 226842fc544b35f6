// --submit's HTTP on Windows: WinHTTP, part of every Windows since XP SP1
// (and of Wine), so the program carries no HTTP library. The system's proxy
// settings apply; https goes through the system's certificate store.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>

#include "desktop/submit.h"
#include "desktop/submit_http.h"

namespace zorax {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures the UTF-16 length and the second fills the string; a size of 0
  // gives an empty string.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// A WinHTTP handle, closed when it goes.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
  // Not copyable, so each handle is closed once, by the one Handle holding it.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Maps WinHTTP's codes to the words the libcurl client uses for the same faults; unknown codes
// show their number.
std::string Describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return kNoConnectionText;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection broke";
    case ERROR_WINHTTP_TIMEOUT:
      return NoAnswerText();
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the secure connection failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not HTTP";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return AnswerTooLargeText();
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

class WinHttp : public SubmitHttp {
 public:
  explicit WinHttp(SubmitClock::time_point deadline) : deadline_(deadline) {}

  bool Open(const std::string& server, std::string& error) {
    std::wstring url = Wide(server);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
    // WinHttpCrackUrl copies the host and path into these fixed buffers; an address that does not
    // parse or has no host is refused.
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || host[0] == L'\0') {
      error = "cannot use the score server's address " + server;
      return false;
    }
    // The scheme chosen here sets WINHTTP_FLAG_SECURE for every request; nPort holds the URL's
    // port or the scheme's default.
    secure_ = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // A server under a path of its own (http://host/scores): its requests
    // go below it.
    base_ = path;
    // The session follows the system's proxy settings. If it cannot be opened, connection_ stays
    // null and the same fault line reports the last error.
    session_.h = ::WinHttpOpen(L"zorax", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_.h != nullptr) connection_.h = ::WinHttpConnect(session_.h, host, parts.nPort, 0);
    if (connection_.h == nullptr) {
      error = "cannot use the score server's address " + server + ": " + Describe(::GetLastError());
      return false;
    }
    return true;
  }

  bool Request(const std::string& target, const std::string* body, Answer& answer, std::string& error) override {
    answer = Answer{};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SubmitClock::now()).count();
    if (left <= 0) {
      error = NoAnswerText();
      return false;
    }
    // The time left is clamped to 2^30 ms so the int cannot overflow. The resolve, connect, send
    // and receive timeouts are set anew for each request, so later polls get only what remains,
    // and connecting gets at most 10 s.
    const int leftMs = static_cast<int>(std::min<long long>(left, 1 << 30));
    ::WinHttpSetTimeouts(session_.h, leftMs, std::min(leftMs, 10000), leftMs, leftMs);
    Handle request(::WinHttpOpenRequest(connection_.h, body != nullptr ? L"POST" : L"GET", (base_ + Wide(target)).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        secure_ ? WINHTTP_FLAG_SECURE : 0));
    auto failed = [&] {
      error = Describe(::GetLastError());
      return false;
    };
    if (request.h == nullptr) return failed();
    // Answers are taken as they come: no redirect is followed.
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
    // The head WinHTTP accepts is held to kMaxAnswerBytes as well; Describe words that overflow as
    // too large.
    DWORD headLimit = static_cast<DWORD>(kMaxAnswerBytes);
    ::WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headLimit, sizeof headLimit);
    const wchar_t* headers =
        body != nullptr ? L"Content-Type: application/octet-stream\r\n" : WINHTTP_NO_ADDITIONAL_HEADERS;
    const DWORD size = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
    void* data = body != nullptr ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
    // -1 as the headers' length means a terminated string. The body's size is passed both as this
    // call's data and as the total, so the body goes out in this one call.
    if (!::WinHttpSendRequest(request.h, headers, static_cast<DWORD>(-1L), data, size, size, 0)) return failed();
    if (!::WinHttpReceiveResponse(request.h, nullptr)) return failed();
    DWORD status = 0, statusSize = sizeof status;
    if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return failed();
    }
    // The head counts towards the bound too.
    DWORD headBytes = 0;
    ::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          WINHTTP_NO_OUTPUT_BUFFER, &headBytes, WINHTTP_NO_HEADER_INDEX);
    // Asked with no buffer, WinHTTP gives the head's size in bytes of UTF-16, so halving gives
    // about one byte per character of the head.
    std::size_t received = headBytes / sizeof(wchar_t);
    char piece[8192];
    for (;;) {
      // Both bounds are checked before every read. Bytes that push the count past 65536 are not
      // appended and fail on the next turn, and a slow server is cut off at the deadline between
      // pieces.
      if (received > kMaxAnswerBytes) {
        error = AnswerTooLargeText();
        return false;
      }
      if (SubmitClock::now() >= deadline_) {
        error = NoAnswerText();
        return false;
      }
      DWORD got = 0;
      if (!::WinHttpReadData(request.h, piece, sizeof piece, &got)) {
        DWORD code = ::GetLastError();
        error = code == ERROR_WINHTTP_TIMEOUT ? NoAnswerText() : "the connection broke while reading the answer";
        return false;
      }
      // A read of 0 bytes marks the end of the body.
      if (got == 0) break;
      received += got;
      if (received <= kMaxAnswerBytes) answer.body.append(piece, got);
    }
    // The status is set only for a whole answer, as in the libcurl client.
    answer.status = static_cast<long>(status);
    return true;
  }

 private:
  SubmitClock::time_point deadline_;
  Handle session_;
  Handle connection_;
  bool secure_ = false;
  std::wstring base_;
};

}  // namespace

std::unique_ptr<SubmitHttp> OpenSubmitHttp(const std::string& server, SubmitClock::time_point deadline,
                                           std::string& error) {
  auto http = std::make_unique<WinHttp>(deadline);
  // Null when the address cannot be parsed or no session or connection opens.
  if (!http->Open(server, error)) return nullptr;
  return http;
}

}  // namespace zorax
