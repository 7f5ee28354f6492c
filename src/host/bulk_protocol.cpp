#include "host/bulk_protocol.hpp"

#include <algorithm>

#include "host/command_channel.hpp"
#include "url/url.hpp"

namespace velko::host {
namespace {

bool is_visible(char c) { return c > ' ' && c < 0x7F; }

// A field of the head: one or more visible ASCII characters.
bool is_field(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_visible); }

std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

// The Origin header a document at `address` sends: the application's own content has a tuple
// origin in the webview although the URL Standard gives custom schemes an opaque one. Nothing
// for an address that does not parse or whose origin is opaque.
std::optional<std::string> origin_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::nullopt;
  std::string origin = is_app_origin(*parsed) ? std::string(kAppOrigin) : parsed->origin();
  if (origin == "null") return std::nullopt;
  return origin;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A preflight's list of request headers ("name, name"): true when every name is one the lane
// sends.
bool only_lane_headers(std::string_view list) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!equal_ignoring_case(name, kBulkHeader) && !equal_ignoring_case(name, "content-type")) return false;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

std::optional<BulkHead> parse_bulk_head(std::string_view value) {
  if (value.size() > kMaxBulkHead) return std::nullopt;
  std::string_view fields[5];
  for (int i = 0; i < 4; ++i) {
    const auto space = value.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    fields[i] = value.substr(0, space);
    value.remove_prefix(space + 1);
  }
  fields[4] = value;
  if (!std::all_of(std::begin(fields), std::end(fields), is_field)) return std::nullopt;
  BulkHead head{
      .secret = fields[0], .form = BulkForm::text, .length = 0, .command = fields[3], .document_url = fields[4]};
  if (fields[1] == "decoded") {
    head.form = BulkForm::decoded;
  } else if (fields[1] != "text") {
    return std::nullopt;
  }
  auto length = parse_length(fields[2]);
  if (!length) return std::nullopt;
  head.length = *length;
  return head;
}

std::string format_bulk_head(const BulkHead& head) {
  return std::string(head.secret) + (head.form == BulkForm::decoded ? " decoded " : " text ") +
         std::to_string(head.length) + " " + std::string(head.command) + " " + std::string(head.document_url);
}

std::optional<BulkHead> check_bulk_request(const BulkRequest& request, std::string_view secret,
                                           std::string_view webview_url) {
  if (secret.empty() || request.method != "POST" || request.content_type != kBulkContentType) return std::nullopt;
  auto head = parse_bulk_head(request.head);
  if (!head || !same_secret(head->secret, secret)) return std::nullopt;
  // The request must come from the document the secret was given to: its origin is the one of
  // the address it reports and of the address the webview has committed.
  auto document_origin = origin_of(head->document_url);
  auto webview_origin = origin_of(webview_url);
  if (!document_origin || *document_origin != request.origin || webview_origin != document_origin) {
    return std::nullopt;
  }
  return head;
}

bool is_bulk_preflight(const BulkRequest& request) { return request.method == "OPTIONS"; }

BulkResponse answer_bulk_preflight(const BulkRequest& request, std::string_view webview_url) {
  const BulkResponse refused;
  if (!is_bulk_preflight(request) || request.preflight_method != "POST") return refused;
  if (!only_lane_headers(request.preflight_headers)) return refused;
  auto webview_origin = origin_of(webview_url);
  if (!webview_origin || *webview_origin != request.origin) return refused;
  return BulkResponse{.status = 200, .allow_origin = *webview_origin, .preflight = true, .body = {}};
}

std::vector<std::pair<std::string_view, std::string>> bulk_response_headers(const BulkResponse& response) {
  std::vector<std::pair<std::string_view, std::string>> headers{{"Content-Type", "application/json"},
                                                                {"Cache-Control", "no-store"}};
  // The channel names an origin it has compared with a parsed address; a value that could end the
  // line is never written, whatever it came from.
  const std::string& origin = response.allow_origin;
  if (origin.empty() || origin.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return headers;
  headers.emplace_back("Access-Control-Allow-Origin", origin);
  if (response.preflight) {
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", std::string(kBulkHeader) + ", Content-Type");
    // A preflight per chunk would double the lane's round trips.
    headers.emplace_back("Access-Control-Max-Age", "600");
  }
  return headers;
}

std::string_view bulk_status_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    default: return "Internal Server Error";
  }
}

}  // namespace velko::host
