// --submit's HTTP on Linux: Debian's libcurl (which also honours the proxy
// settings), opened when a run is sent: the game itself never loads a
// network library.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <type_traits>

#include "desktop/submit.h"
#include "desktop/submit_http.h"

namespace zorax {

namespace {

// libcurl's entry points this file uses, found in libcurl.so.4 at the time
// of --submit.
struct CurlLibrary {
  void* handle = nullptr;
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;

  ~CurlLibrary() {
    if (handle != nullptr) ::dlclose(handle);
  }

  bool Open(std::string& error) {
    // RTLD_NOW resolves every symbol at load, so an unusable library fails here rather than
    // mid-request. RTLD_LOCAL keeps its symbols out of the program's global lookup.
    handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      error = std::string("sending runs needs libcurl (the Debian package libcurl4): ") +
              (why != nullptr ? why : "libcurl.so.4 not found");
      return false;
    }
    bool found = true;
    auto find = [&](auto& entry, const char* name) {
      // decltype(entry) is a reference to the member pointer, so remove_reference gives the
      // function-pointer type for dlsym's result. A missing symbol clears found, but the remaining
      // names are still looked up.
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
      if (entry == nullptr) found = false;
    };
    find(globalInit, "curl_global_init");
    find(easyInit, "curl_easy_init");
    find(easySetopt, "curl_easy_setopt");
    find(easyPerform, "curl_easy_perform");
    find(easyGetinfo, "curl_easy_getinfo");
    find(easyCleanup, "curl_easy_cleanup");
    find(easyStrerror, "curl_easy_strerror");
    find(slistAppend, "curl_slist_append");
    find(slistFreeAll, "curl_slist_free_all");
    // globalInit runs only when every entry point was found: || stops before calling through a
    // null pointer.
    if (!found || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      error = "the libcurl found (libcurl.so.4) cannot be used";
      return false;
    }
    return true;
  }
};

// What has come of one answer: at most kMaxAnswerBytes of head and body.
struct Taken {
  SubmitHttp::Answer* answer = nullptr;
  // Head and body bytes add up in this one count, so the limit is 65536 in all, however they are
  // split.
  std::size_t received = 0;
  bool tooLarge = false;
};

std::size_t Take(Taken& taken, const char* data, std::size_t size, bool keep) {
  taken.received += size;
  if (taken.received > kMaxAnswerBytes) {
    taken.tooLarge = true;
    return 0;  // libcurl stops the transfer
  }
  // Header bytes are counted but not kept; only body bytes reach the answer.
  if (keep) taken.answer->body.append(data, size);
  return size;
}

std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* taken) {
  return Take(*static_cast<Taken*>(taken), data, size * count, true);
}

std::size_t TakeHeader(char* data, std::size_t size, std::size_t count, void* taken) {
  return Take(*static_cast<Taken*>(taken), data, size * count, false);
}

// Requests to one server, all of them within one deadline.
class CurlHttp : public SubmitHttp {
 public:
  CurlHttp(std::string server, SubmitClock::time_point deadline) : server_(std::move(server)), deadline_(deadline) {}
  // curl_ is declared first, so it is destroyed after this body runs; the easy handle is cleaned
  // up while the library is still loaded.
  ~CurlHttp() override {
    if (easy_ != nullptr) curl_.easyCleanup(easy_);
  }

  bool Open(std::string& error) {
    if (!curl_.Open(error)) return false;
    easy_ = curl_.easyInit();
    if (easy_ == nullptr) error = "cannot use the score server's address " + server_;
    return easy_ != nullptr;
  }

  bool Request(const std::string& target, const std::string* body, Answer& answer, std::string& error) override {
    // Clears the previous poll's body, since Take only ever appends to it.
    answer = Answer{};
    long leftMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SubmitClock::now()).count());
    // Once the deadline has passed, nothing is sent; otherwise leftMs bounds the whole transfer.
    if (leftMs <= 0) {
      error = NoAnswerText();
      return false;
    }
    Taken taken;
    taken.answer = &answer;
    std::string url = server_ + target;
    curl_slist* headers = curl_.slistAppend(nullptr, "Content-Type: application/octet-stream");
    // An empty "Expect:" removes the header libcurl would add to a POST, so the body goes out
    // without waiting for a 100 Continue.
    headers = curl_.slistAppend(headers, "Expect:");
    CURL* e = easy_;
    curl_.easySetopt(e, CURLOPT_URL, url.c_str());
    // Only http and https may be used, and redirects are not followed (486), so a 3xx comes back
    // as its status.
    curl_.easySetopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.easySetopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_.easySetopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Connecting gets at most 10 s of what is left. With 25 s left, that is 10000 ms to connect
    // and 25000 ms for everything.
    curl_.easySetopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(leftMs, 10000L));
    curl_.easySetopt(e, CURLOPT_TIMEOUT_MS, leftMs);
    // An answer that announces a size past the bound is refused up front; the callbacks catch one
    // that announces none.
    curl_.easySetopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_.easySetopt(e, CURLOPT_WRITEFUNCTION, &TakeBody);
    curl_.easySetopt(e, CURLOPT_WRITEDATA, &taken);
    curl_.easySetopt(e, CURLOPT_HEADERFUNCTION, &TakeHeader);
    curl_.easySetopt(e, CURLOPT_HEADERDATA, &taken);
    curl_.easySetopt(e, CURLOPT_USERAGENT, "zorax");
    if (body != nullptr) {
      curl_.easySetopt(e, CURLOPT_POST, 1L);
      // libcurl reads the body from the caller's string during perform without copying it; that
      // string outlives this call.
      curl_.easySetopt(e, CURLOPT_POSTFIELDS, body->data());
      curl_.easySetopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_.easySetopt(e, CURLOPT_HTTPHEADER, headers);
    } else {
      // The easy handle is reused for every poll, so the POST method and header list from the
      // upload are undone here. The list itself is freed after perform either way.
      curl_.easySetopt(e, CURLOPT_HTTPGET, 1L);
      curl_.easySetopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }
    CURLcode code = curl_.easyPerform(e);
    curl_.slistFreeAll(headers);
    // tooLarge is checked before code. Stopping the transfer from Take makes perform fail with a
    // write error, which would otherwise hide the real cause.
    if (taken.tooLarge) {
      error = AnswerTooLargeText();
      return false;
    }
    if (code != CURLE_OK) {
      error = Describe(code);
      return false;
    }
    // The status is read only for a complete answer; libcurl stores it as a long, the type of
    // Answer::status.
    curl_.easyGetinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
    return true;
  }

 private:
  // Common faults get the same words as the WinHTTP client; other codes use libcurl's own text.
  std::string Describe(CURLcode code) {
    switch (code) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return kNoConnectionText;
      case CURLE_OPERATION_TIMEDOUT:
        return NoAnswerText();
      case CURLE_FILESIZE_EXCEEDED:
        return AnswerTooLargeText();
      case CURLE_SEND_ERROR:
        return "the connection broke while sending";
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        return "the connection broke while reading the answer";
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
        return "the secure connection failed";
      default:
        return curl_.easyStrerror(code);
    }
  }

  CurlLibrary curl_;
  std::string server_;
  SubmitClock::time_point deadline_;
  CURL* easy_ = nullptr;
};

}  // namespace

std::unique_ptr<SubmitHttp> OpenSubmitHttp(const std::string& server, SubmitClock::time_point deadline,
                                           std::string& error) {
  auto http = std::make_unique<CurlHttp>(server, deadline);
  // Null when libcurl cannot be loaded or gives no easy handle, with error saying which.
  if (!http->Open(error)) return nullptr;
  return http;
}

}  // namespace zorax
