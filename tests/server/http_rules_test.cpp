// The score server's rules for what arrives from the network: whose
// address a request counts against, the key of the limits, which file of the
// browser build a path may name, and what of a stranger's text reaches the log.
#include "server/http_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorax::server {
namespace {

TEST(ClientAddressTest, ForwardedForCountsOnlyFromTheNamedProxies) {
  const std::vector<std::string> proxies = {"127.0.0.1", "::1"};
  struct Case {
    const char* peer;
    const char* forwarded;  // nullptr: no header
    const char* expected;
  };
  const Case cases[] = {
      {"203.0.113.7", nullptr, "203.0.113.7"},
      // A stranger cannot name another address.
      {"203.0.113.7", "198.51.100.1", "203.0.113.7"},
      {"127.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"::1", "198.51.100.1", "198.51.100.1"},
      {"::ffff:127.0.0.1", "198.51.100.1", "198.51.100.1"},
      // The proxy's own address is the right-most; what the client wrote
      // to the left of it is the client's word only.
      {"127.0.0.1", "10.0.0.1, 198.51.100.1", "198.51.100.1"},
      {"127.0.0.1", "198.51.100.1, 127.0.0.1", "198.51.100.1"},
      {"127.0.0.1", "2001:DB8::1", "2001:db8::1"},
      // Not a list of addresses: the request counts against the proxy.
      {"127.0.0.1", "198.51.100.1\r\nX: y", "127.0.0.1"},
      {"127.0.0.1", "unknown", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.1,,", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    std::string forwarded = c.forwarded != nullptr ? c.forwarded : "";
    EXPECT_EQ(ClientAddress(c.peer, c.forwarded != nullptr ? &forwarded : nullptr, proxies), c.expected)
        << c.peer << " / " << forwarded;
  }
  std::string forged = "198.51.100.1";
  EXPECT_EQ(ClientAddress("127.0.0.1", &forged, {}), "127.0.0.1") << "no proxy named, none trusted";
}

TEST(RateKeyTest, IPv4ByAddressIPv6ByItsSlash64) {
  EXPECT_EQ(RateKey("198.51.100.1"), "198.51.100.1");
  EXPECT_EQ(RateKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
  EXPECT_EQ(RateKey("2001:db8:1:2:ffff::1"), "2001:db8:1:2::/64");
  EXPECT_NE(RateKey("2001:db8:1:3::1"), RateKey("2001:db8:1:2::1"));
  EXPECT_EQ(CanonicalAddress("::ffff:198.51.100.1"), "198.51.100.1");
  EXPECT_EQ(CanonicalAddress("1.2.3"), std::nullopt);
}

TEST(SiteFileTest, PlainNamesOnly) {
  struct Case {
    const char* path;
    const char* file;  // nullptr: refused
  };
  const Case cases[] = {
      {"", "index.html"},
      {"index.html", "index.html"},
      {"zorax.wasm", "zorax.wasm"},
      {"icons/zorax-192.png", "icons/zorax-192.png"},
      {"icons/", "icons/index.html"},
      {"zorax%2Ejs", "zorax.js"},
      {"index.html%00.svg", nullptr},
      {"index.html%0a", nullptr},
      {"%2e%2e/zorax.db", nullptr},
      {"../zorax.db", nullptr},
      {"a/../../x", nullptr},
      {".hidden", nullptr},
      {"a//b", nullptr},
      {"a\\b", nullptr},
      {"%zz", nullptr},
      {"%4", nullptr},
      {"caf\xc3\xa9.html", nullptr},
      {"a b", nullptr},
  };
  for (const Case& c : cases) {
    auto file = SiteFile(c.path);
    if (c.file == nullptr) {
      EXPECT_EQ(file, std::nullopt) << c.path;
    } else {
      EXPECT_EQ(file, std::optional<std::string>(c.file)) << c.path;
    }
  }
  EXPECT_EQ(SiteFile(std::string(300, 'a')), std::nullopt);
  EXPECT_EQ(SiteContentType("zorax.wasm"), "application/wasm");
  EXPECT_EQ(SiteContentType("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(SiteContentType("readme"), "application/octet-stream");
}

TEST(LogSafeTest, NothingAStrangerSendsMovesTheTerminalOrStartsALine) {
  EXPECT_EQ(LogSafe("zorax 1.0\x1b[2J\nverify x verified"), "zorax 1.0\\x1b[2J\\x0averify x verified");
  EXPECT_EQ(LogSafe(std::string("a\0b\x7f\xff\\", 6)), "a\\x00b\\x7f\\xff\\\\");
  EXPECT_EQ(LogSafe("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace zorax::server
