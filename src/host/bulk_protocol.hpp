// The bulk lane's wire format, and the checks a request passes before any byte of its body is
// read. A request reaches the host with its whole body, whoever sent it, and a webview cannot
// always read every kind of body safely (WebKitGTK crashes on a Blob or FormData body): so what
// decides about a request travels in its headers, and a body is opened only for a request that
// passed every check. Pure functions over the request's header values, the same for every
// backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace velko::host {

// The bulk lane: a call whose one large string argument travels as the body of a POST to a
// scheme of its own, so that it is read as bytes and never becomes a script value on the
// native side. The channel's isolated half sends it; the backend only moves the bytes.
inline constexpr std::string_view kBulkScheme = "velko-bulk";
// The request header that carries a call's head, and the content type of every lane request;
// the channel's half sets both. A custom header also makes the request one that a webview
// checks with a preflight before it sends the body.
inline constexpr std::string_view kBulkHeader = "Velko-Bulk";
inline constexpr std::string_view kBulkContentType = "application/octet-stream";
// The longest head read: the document address is its only long field.
inline constexpr std::size_t kMaxBulkHead = 64 * 1024;

// How the body holds the call's string argument: as the string the page gave (UTF-8), or as the
// bytes of a canonical Base64 text (padded, nothing but the alphabet), which every decoder makes
// of that text alike.
enum class BulkForm { text, decoded };

// A call's head, the value of the lane's header:
//   <secret> SP <form> SP <length> SP <command> SP <document address>
// with single spaces between fields of visible ASCII; the form is "text" or "decoded", the
// length the body's size in bytes (decimal, no leading zero). The secret is the one the
// document's isolated half was given (CommandChannel::bulk_secret). Views point into the value parsed.
struct BulkHead {
  std::string_view secret;
  BulkForm form = BulkForm::text;
  std::uint64_t length = 0;
  std::string_view command;
  std::string_view document_url;
};

// Reads a head; nothing for any value the channel's half does not write.
std::optional<BulkHead> parse_bulk_head(std::string_view value);
// The value parse_bulk_head reads as `head`.
std::string format_bulk_head(const BulkHead& head);

// A bulk-lane request as the backend sees it: the values of the headers that decide about it
// (empty when absent) and its body, to be read only once those passed.
struct BulkRequest {
  std::string_view method;
  std::string_view origin;
  std::string_view content_type;
  std::string_view head;  // the lane's header
  // A preflight's Access-Control-Request-Method and Access-Control-Request-Headers.
  std::string_view preflight_method;
  std::string_view preflight_headers;
  // Reads the next bytes of the body into `into`; 0 at its end.
  std::function<Result<std::size_t>(std::span<char> into)> read_body;
  // Starts the body again from its first byte, so that a command can read its text twice
  // rather than hold it.
  std::function<Status()> rewind_body;
};

// What the backend answers. Status 200 for a call carries its answer ("[true,<json>]" or
// "[false,<error>]") and names the calling origin in `allow_origin` so that its document alone
// may read it; 403 answers a request that is not from the document the secret was given to,
// with nothing to read. An admitted preflight is a 200 with `preflight` set.
struct BulkResponse {
  int status = 403;
  std::string allow_origin;
  bool preflight = false;
  std::string body;
};

// The checks before the body: a POST with an origin other than "null", of the lane's content
// type, with a head the lane writes that carries `secret`, whose document address and the
// webview's committed address (`webview_url`) are both at the request's origin. The head, or
// nothing for a request that is not the document's own. `secret` empty: the document was
// given none, and nothing passes.
std::optional<BulkHead> check_bulk_request(const BulkRequest& request, std::string_view secret,
                                           std::string_view webview_url);

// A CORS preflight for the lane (an OPTIONS request): admitted only for a POST with the lane's
// headers from the origin of the webview's committed address, so that a page of any other
// origin never gets to send a body.
bool is_bulk_preflight(const BulkRequest& request);
BulkResponse answer_bulk_preflight(const BulkRequest& request, std::string_view webview_url);

// The answer's header fields, name and value, in the order they are written. Only the answer's
// own origin may read it, and nothing of it is kept.
std::vector<std::pair<std::string_view, std::string>> bulk_response_headers(const BulkResponse& response);
std::string_view bulk_status_reason(int status);

}  // namespace velko::host
