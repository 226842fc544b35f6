// The score server's rules for addresses, the browser build's paths and the
// log's lines.
#include "server/http_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace zorax::server {

namespace {

// Strips only spaces and tabs, at both ends; text made of nothing else gives "".
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The value of one hex digit in either case, or -1 for any other character, which SiteFile takes
// as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> CanonicalAddress(const std::string& text) {
  // 45 characters is the longest text of an address (an IPv6 form ending in dotted IPv4), so
  // longer text is refused before it is parsed.
  if (text.empty() || text.size() > 45) return std::nullopt;
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return inet_ntop(AF_INET, bytes, out, sizeof out);
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return std::nullopt;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, mapped, 12) == 0) return inet_ntop(AF_INET, bytes + 12, out, sizeof out);
  return inet_ntop(AF_INET6, bytes, out, sizeof out);
}

std::string ClientAddress(const std::string& peer, const std::string* forwarded,
                          const std::vector<std::string>& trusted) {
  auto isTrusted = [&](const std::string& a) {
    return std::find(trusted.begin(), trusted.end(), a) != trusted.end();
  };
  // A peer text that does not parse is kept as it stands rather than refused.
  std::string self = CanonicalAddress(peer).value_or(peer);
  // The header is read only from a trusted peer and only up to 2048 bytes; otherwise the peer
  // itself is the client.
  if (forwarded == nullptr || !isTrusted(self) || forwarded->size() > 2048) return self;
  std::vector<std::string> chain;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = forwarded->find(',', start);
    // Each comma-separated element is trimmed and must be an address. A trailing or doubled comma
    // gives an empty element, which fails here, so the whole header counts for nothing.
    auto address =
        CanonicalAddress(Trim(forwarded->substr(start, comma == std::string::npos ? comma : comma - start)));
    if (!address) return self;  // not a list of addresses: a forgery or a fault, nothing to go by
    chain.push_back(*address);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!isTrusted(*it)) return *it;
  // Every entry is a trusted proxy, so the left-most one counts.
  return chain.front();
}

std::string RateKey(const std::string& address) {
  unsigned char bytes[16];
  // Text without a colon (IPv4, or anything that is not an address) is its own key.
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1)
    return address;
  // Zeroes the interface half. For example, "2001:db8:1:2:3:4:5:6" gives "2001:db8:1:2::/64", so
  // every address of one /64 shares a key.
  std::memset(bytes + 8, 0, 8);
  char out[INET6_ADDRSTRLEN];
  return std::string(inet_ntop(AF_INET6, bytes, out, sizeof out)) + "/64";
}

std::optional<std::string> SiteFile(const std::string& encodedPath) {
  // The limit applies to the encoded length, before escapes shrink it.
  if (encodedPath.size() > 256) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < encodedPath.size(); ++i) {
    char c = encodedPath[i];
    if (c == '%') {
      // An escape needs two characters after "%", so a "%4" at the end is refused. The decoded
      // byte must pass the same plain test: "%2F" becomes '/' and acts as a step separator, while
      // "%00" is refused.
      int high = i + 2 < encodedPath.size() ? HexValue(encodedPath[i + 1]) : -1;
      int low = high >= 0 ? HexValue(encodedPath[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '/';
    if (!plain) return std::nullopt;
    path.push_back(c);
  }
  // "" gives "index.html" and "docs/" gives "docs/index.html", before the steps are checked.
  if (path.empty() || path.back() == '/') path += "index.html";
  std::size_t start = 0;
  // Checks each step between slashes. An empty step (a leading slash, "a//b") or one starting with
  // a dot (".", "..", ".git") refuses the whole path.
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string step = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (step.empty() || step[0] == '.') return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

std::string SiteContentType(const std::string& file) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".zrec", "application/octet-stream"},
  };
  // The first suffix in table order wins. The name must be longer than the suffix, so a name that
  // is only ".js" falls through to octet-stream.
  for (const auto& [ext, type] : types) {
    std::size_t n = std::strlen(ext);
    if (file.size() > n && file.compare(file.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

std::string LogSafe(const std::string& text, std::size_t limit) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  // The limit counts input bytes; each may grow to four output bytes.
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Doubling the backslash keeps a literal "\x41" in the input apart from an escape written
    // here: it comes out as "\\x41".
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // "..." marks that input was cut at the limit.
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace zorax::server
