// The score server's rules for what arrives from the network, kept apart
// from the sockets so the tests can try them one by one: whose address a
// request counts against, which file of the browser build a path names, and
// how a line from a stranger is written to the log.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorax::server {

// A numeric IPv4 or IPv6 address in its canonical text ("::ffff:1.2.3.4" is
// "1.2.3.4"); nullopt for anything else.
std::optional<std::string> CanonicalAddress(const std::string& text);

// The address a request counts against: the peer's, or, when the peer is
// one of the `trusted` proxies, the right-most address of X-Forwarded-For
// that is not itself a trusted proxy (the one the proxy saw). A header
// that is not a list of addresses counts against the peer. `forwarded` is
// nullptr when the request has no X-Forwarded-For.
std::string ClientAddress(const std::string& peer, const std::string* forwarded,
                          const std::vector<std::string>& trusted);

// The key of the limits per address: an IPv4 address itself, an IPv6
// address's /64 (one subscriber holds a whole /64).
std::string RateKey(const std::string& address);

// The file under the browser build that a request's path (after "/play/",
// still percent-encoded) names: "index.html" for "", nullopt for anything
// odd (a NUL or other control byte, a byte over 0x7e, a backslash, a "%"
// that is not an escape, an empty, "." or ".." step, a step starting with
// "."). Only letters, digits and "-._/" are taken.
std::optional<std::string> SiteFile(const std::string& encodedPath);

// The Content-Type of a file of the browser build by its name.
std::string SiteContentType(const std::string& file);

// A line for the log: control bytes, DEL and bytes over 0x7e as \xHH, a
// backslash as \\, cut to `limit` bytes of input.
std::string LogSafe(const std::string& text, std::size_t limit = 400);

}  // namespace zorax::server
