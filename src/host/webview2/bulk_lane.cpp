/*
 * Works out from the access policy which origins may send to the lane, and lays out an answer's
 * headers as text. The grants of each bulk command are turned into origins: a local grant gives
 * the app's own, a pattern goes through plain_origin, which gives nothing for a form it does not
 * accept. No state is kept between calls.
 */
#include "host/webview2/bulk_lane.hpp"

#include <algorithm>

#include "host/host.hpp"

namespace velko::host::webview2 {
namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '*';
}

// "scheme://host[:port]" from the front of an address pattern, when that part holds nothing the
// two pattern languages read differently: the address pattern's groups, names and modifiers
// ("(", ":name", "?", "{") have no counterpart in the registration's wildcards.
std::optional<std::string> plain_origin(std::string_view pattern) {
  const auto separator = pattern.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = pattern.substr(0, separator);
  if (!(scheme[0] >= 'a' && scheme[0] <= 'z') || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) {
    return std::nullopt;
  }
  std::string_view authority = pattern.substr(separator + 3);
  // What follows the authority only narrows the addresses of that origin.
  if (const auto end = authority.find_first_of("/?#"); end != std::string_view::npos) {
    authority = authority.substr(0, end);
  }
  std::string_view host = authority;
  // "a:80" passes, while "a:" and "a:name" are refused, so a named group is not mistaken for a
  // port.
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) return std::nullopt;
  return std::string(scheme) + "://" + std::string(authority);
}

}  // namespace

std::vector<std::string> bulk_allowed_origins(const config::AccessPolicy& policy) {
  std::vector<std::string> origins;
  auto add = [&origins](std::string origin) {
    // An origin granted several commands is listed once, where it was first met.
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
  };
  for (const BulkCommand& bulk : kBulkCommands) {
    const auto grants = policy.allowed.find(bulk.command);
    if (grants == policy.allowed.end()) continue;
    for (const config::CommandGrant& grant : grants->second) {
      if (grant.origin == config::CommandGrant::Origin::Local) {
        add(std::string(kAppOrigin));
      } else if (auto origin = plain_origin(grant.pattern_text)) {
        add(std::move(*origin));
      }
    }
  }
  return origins;
}

std::string bulk_header_lines(const BulkResponse& response) {
  std::string lines;
  for (const auto& [name, value] : bulk_response_headers(response)) {
    // The break goes before each line but the first, so the text does not end in CR LF, and no
    // headers give an empty text.
    if (!lines.empty()) lines += "\r\n";
    lines += name;
    lines += ": ";
    lines += value;
  }
  return lines;
}

}  // namespace velko::host::webview2
