// The URL Standard's basic URL parser. The access policy and the panel address both depend on
// reading a URL exactly as the webview does, so this follows the standard rather than a
// convenient approximation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::url {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised ("example.com", "1.2.3.4", "[::1]"); nullopt: null host
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  std::string path;                   // serialised path ("/a/b", or the opaque path text)
  bool opaque_path = false;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool is_special() const;
  std::string href() const;
  // The serialised origin ("https://example.com:8443", or "null" for opaque origins). A blob
  // URL has the origin of the http(s) URL in its path; "null" when that URL does not parse,
  // including when its host is refused as unsupported.
  std::string origin() const;

  // The component getters of the web platform's URL object, with the same empty-string rules
  // (a null host reads as "", an empty query or fragment as "", not "?" or "#").
  std::string protocol() const;       // "https:"
  std::string host_and_port() const;  // "example.com:8443" (the object's `host`)
  std::string hostname() const;       // "example.com"
  std::string port_string() const;    // "8443" or ""
  const std::string& pathname() const { return path; }
  std::string search() const;  // "?a=b" or ""
  std::string hash() const;    // "#top" or ""
};

// The port a special scheme implies (80 for "http"), or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` (against `base` when given). The error text is the name of the standard's
// validation error that made parsing fail, e.g. "missing-scheme-non-relative-URL". The input
// is UTF-8; invalid sequences read as U+FFFD, as in the web platform's strings.
//
// Hosts that would need the full international domain name mapping tables are refused with
// "domain-to-ASCII-unsupported" (see url.cpp for the exact rule), so no host is ever read
// differently from the webview: at worst it is refused where the webview would load it.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace velko::url
