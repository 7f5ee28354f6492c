/*
 * Checks the pure functions behind the bulk lane: reading and writing its one-line head, judging a
 * request, answering a preflight and choosing response headers. No webview or connection takes
 * part; requests are plain values that the tests fill in and pass on with the webview's address.
 * Each test walks a table whose cases name only what they change, and the request tables expect
 * refusal unless a case says otherwise. The two constants below stand for the document's secret
 * and the address its webview shows.
 */
#include "host/bulk_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bulk_request.hpp"

namespace velko::host {
namespace {

// The near misses further down are made from this value: one appends a "0", another drops the
// first character. Both must fail, so neither a prefix nor a suffix of the secret is enough.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";
// It has a path and a query, while the Origin values in the tables stop at the host. A check that
// compared whole strings instead of origins would refuse the plain accepted cases.
constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting?standalone=1";

// The accepted form is five fields with one space between each: secret, form, length, command,
// document address. Anything looser is refused, so a given head has a single spelling.
TEST(BulkHead, ReadsExactlyWhatTheLaneWrites) {
  struct Case {
    std::string value;
    std::optional<BulkHead> head;
  };
  const std::string panel(kPanel);
  // The lengths sit on the 64-bit edge: 18446744073709551615 is read as UINT64_MAX and the next
  // integer is refused rather than wrapped to 0. In the NUL case the explicit 13 counts the twelve
  // visible characters and the NUL; without it the string would end before the byte under test and
  // be a valid head.
  const Case cases[] = {
      {"s text 5 velko_update_chunk " + panel, BulkHead{.secret = "s",
                                                        .form = BulkForm::text,
                                                        .length = 5,
                                                        .command = "velko_update_chunk",
                                                        .document_url = kPanel}},
      {"s decoded 0 c app://localhost/",
       BulkHead{
           .secret = "s", .form = BulkForm::decoded, .length = 0, .command = "c", .document_url = "app://localhost/"}},
      {"s text 18446744073709551615 c d",
       BulkHead{.secret = "s", .form = BulkForm::text, .length = UINT64_MAX, .command = "c", .document_url = "d"}},
      {"s text 18446744073709551616 c d", std::nullopt},  // past 64 bits
      {"s text 99999999999999999999 c d", std::nullopt},
      {"s text 05 c d", std::nullopt},  // one spelling for each length
      {"s text +5 c d", std::nullopt},
      {"s text -0 c d", std::nullopt},
      {"s text 5x c d", std::nullopt},
      {"s text  c d", std::nullopt},
      {"s bytes 5 c d", std::nullopt},
      {"s Text 5 c d", std::nullopt},
      {"s TEXT 5 c d", std::nullopt},
      {"s text 5 c", std::nullopt},  // no document address
      {"s text 5 c ", std::nullopt},
      {"s text 5", std::nullopt},
      {"", std::nullopt},
      {" text 5 c d", std::nullopt},  // no secret
      {"s  text 5 c d", std::nullopt},
      {"s\ttext 5 c d", std::nullopt},
      {"s text 5 c d e", std::nullopt},  // a space in the address
      {"s text 5 c d\r\nX: y", std::nullopt},
      {std::string("s text 5 c d\0", 13), std::nullopt},
      {"s text 5 c\x7f d", std::nullopt},
      {"s text 5 c https://panel.velko.ir/\xc3\xa9", std::nullopt},  // bytes past ASCII
      {"s, t text 5 c d", std::nullopt},                             // the header given twice, joined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<BulkHead> head = parse_bulk_head(c.value);
    // This is fatal on purpose: a wrong outcome leaves the test here, so the lines below never
    // dereference an empty optional on either side.
    ASSERT_EQ(head.has_value(), c.head.has_value());
    if (!head) continue;
    EXPECT_EQ(head->secret, c.head->secret);
    EXPECT_EQ(head->form, c.head->form);
    EXPECT_EQ(head->length, c.head->length);
    EXPECT_EQ(head->command, c.head->command);
    EXPECT_EQ(head->document_url, c.head->document_url);
    // Writing the parsed head again must give the input byte for byte. That is why "05" and "+5"
    // cannot be accepted: both would come back as "5".
    EXPECT_EQ(format_bulk_head(*head), c.value);
  }

  // This prefix is 34 bytes long and is padded with 'a' in the address. The subtraction below is
  // unsigned, so the limit must stay at least that large.
  const std::string prefix = "s text 1 c https://panel.velko.ir/";
  // The padding brings the whole value to exactly kMaxBulkHead bytes, which is still accepted; the
  // next line adds one byte and must be refused. The limit is therefore inclusive and covers the
  // whole value, not the address alone.
  EXPECT_TRUE(parse_bulk_head(prefix + std::string(kMaxBulkHead - prefix.size(), 'a')));
  EXPECT_FALSE(parse_bulk_head(prefix + std::string(kMaxBulkHead - prefix.size() + 1, 'a')));
}

TEST(BulkRequestCheck, PassesOnlyTheDocumentsOwnRequestsOnTheirHeadersAlone) {
  const std::string head = std::string(kSecret) + " decoded 3 velko_update_chunk " + std::string(kPanel);
  // The defaults describe a good request from the panel, except that head is empty and passes is
  // false. A new case must therefore set .head, or it is refused for the missing head and says
  // nothing about the field it meant to test.
  struct Case {
    std::string name;
    std::string method = "POST";
    std::string origin = "https://panel.velko.ir";
    std::string content_type = std::string(kBulkContentType);
    std::string head;
    std::string webview_url = std::string(kPanel);
    std::string secret = std::string(kSecret);
    bool passes = false;
  };
  const std::string panel(kPanel);
  // Three addresses must share an origin: the Origin header, the document address in the head and
  // the webview's current address. Paths may differ, as in the subdomain case with "/deep" against
  // "/". Opaque origins never match, not even "null" with about:blank on both sides.
  const Case cases[] = {
      {.name = "the lane's request", .head = head, .passes = true},
      {.name = "a subdomain",
       .origin = "https://x.y.sub.velko.ir",
       .head = std::string(kSecret) + " text 3 c https://x.y.sub.velko.ir/deep",
       .webview_url = "https://x.y.sub.velko.ir/",
       .passes = true},
      {.name = "the application's page",
       .origin = "app://localhost",
       .head = std::string(kSecret) + " text 3 c app://localhost/index.html",
       .webview_url = "app://localhost/",
       .passes = true},
      // Who sends it.
      {.name = "a wrong secret", .head = "fedcba9876543210fedcba9876543210 decoded 3 c " + panel},
      {.name = "the secret and more", .head = std::string(kSecret) + "0 decoded 3 c " + panel},
      {.name = "part of the secret", .head = std::string(kSecret.substr(1)) + " decoded 3 c " + panel},
      {.name = "a document given no secret", .head = head, .secret = ""},
      {.name = "another origin", .origin = "https://evil.example", .head = head},
      {.name = "an opaque origin", .origin = "null", .head = head},
      {.name = "no origin", .origin = "", .head = head},
      {.name = "the origin with a path", .origin = "https://panel.velko.ir/", .head = head},
      // Any page's own document may use the lane; the access policy decides about its calls.
      {.name = "a document of another origin, in the webview",
       .origin = "https://evil.example",
       .head = std::string(kSecret) + " text 3 c https://evil.example/",
       .webview_url = "https://evil.example/",
       .passes = true},
      {.name = "a document address that is not the webview's origin",
       .head = std::string(kSecret) + " text 3 c https://evil.example/"},
      {.name = "a webview that moved on", .head = head, .webview_url = "https://evil.example/"},
      {.name = "a webview showing no address", .head = head, .webview_url = ""},
      {.name = "opaque documents",
       .origin = "null",
       .head = std::string(kSecret) + " text 3 c about:blank",
       .webview_url = "about:blank"},
      {.name = "a document address that does not parse", .head = std::string(kSecret) + " text 3 c https://"},
      // What it is.
      {.name = "a GET", .method = "GET", .head = head},
      {.name = "a preflight", .method = "OPTIONS", .head = head},
      {.name = "a post in lower case", .method = "post", .head = head},
      {.name = "a form's body", .content_type = "multipart/form-data; boundary=x", .head = head},
      {.name = "a string's body", .content_type = "text/plain;charset=UTF-8", .head = head},
      {.name = "a body of no type (a Blob, a typed array)", .content_type = "", .head = head},
      {.name = "no head", .head = ""},
      {.name = "a head the lane does not write", .head = std::string(kSecret) + " bytes 3 c " + panel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper supplies a request around the head, and the next three lines overwrite its
    // method, origin and content type, so the case decides these and not the helper's defaults.
    BulkRequest request = test::panel_lane_request(c.head);
    request.method = c.method;
    request.origin = c.origin;
    request.content_type = c.content_type;
    // The secret and the webview's address are passed beside the request, since they are what its
    // own claims are measured against. Only acceptance is compared, so a case does not show which
    // check refused it.
    EXPECT_EQ(check_bulk_request(request, c.secret, c.webview_url).has_value(), c.passes);
  }
}

TEST(BulkPreflight, AdmitsTheLanesRequestFromTheWebviewsOriginAlone) {
  // Here the defaults are already admissible and only the expected result defaults to false, so a
  // refused case changes just the field it is about, or two for the opaque documents.
  struct Case {
    std::string name;
    std::string origin = "https://panel.velko.ir";
    std::string method = "POST";
    std::string headers = "content-type,velko-bulk";
    std::string webview_url = std::string(kPanel);
    bool admitted = false;
  };
  // Requested header names are compared without regard to case or to spaces and tabs around them,
  // and a subset of the lane's two names is enough. One foreign or empty name refuses the whole
  // list.
  const Case cases[] = {
      {.name = "the lane's", .admitted = true},
      {.name = "its headers in another spelling", .headers = " Velko-Bulk ,\tContent-Type", .admitted = true},
      {.name = "one of them", .headers = "velko-bulk", .admitted = true},
      {.name = "the application's page",
       .origin = "app://localhost",
       .webview_url = "app://localhost/index.html",
       .admitted = true},
      {.name = "another origin", .origin = "https://evil.example"},
      {.name = "a subdomain of the webview's", .origin = "https://x.panel.velko.ir"},
      {.name = "an opaque origin", .origin = "null"},
      {.name = "no origin", .origin = ""},
      {.name = "opaque documents", .origin = "null", .webview_url = "about:blank"},
      {.name = "a webview that moved on", .webview_url = "https://evil.example/"},
      {.name = "a PUT", .method = "PUT"},
      {.name = "no method", .method = ""},
      {.name = "a header the lane does not send", .headers = "velko-bulk,x-other"},
      {.name = "a header that only starts like it", .headers = "velko-bulk-2"},
      {.name = "an empty name", .headers = "velko-bulk,,content-type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The head is empty because a preflight only names the header it wants to send; the value
    // comes with the POST that follows.
    BulkRequest request = test::panel_lane_request("");
    request.method = "OPTIONS";
    request.content_type = "";
    request.origin = c.origin;
    request.preflight_method = c.method;
    request.preflight_headers = c.headers;
    // Being a preflight and being admitted are separate questions. Even the cases with a foreign
    // origin or no requested method must be recognised here, so that they reach the refusal below.
    ASSERT_TRUE(is_bulk_preflight(request));
    const BulkResponse response = answer_bulk_preflight(request, c.webview_url);
    EXPECT_EQ(response.status, c.admitted ? 200 : 403);
    EXPECT_EQ(response.preflight, c.admitted);
    // An admitted answer names the caller's own origin, never a wildcard, and a refusal names
    // none.
    EXPECT_EQ(response.allow_origin, c.admitted ? c.origin : "");
    EXPECT_EQ(response.body, "");
  }
  // The helper's unchanged request must not be taken for a preflight, or the lane's real calls
  // would get an empty answer.
  EXPECT_FALSE(is_bulk_preflight(test::panel_lane_request("")));
}

TEST(BulkResponseHeaders, LetTheCallingOriginAloneReadAnAnswerAndKeepNothing) {
  using Headers = std::vector<std::pair<std::string_view, std::string>>;
  // The comparison below is between vectors, so the order of the headers counts as well as their
  // content. These two come first on every answer, refusals included.
  const Headers always{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  // Builds an expected list by copying the fixed headers and appending the case's own, in the
  // order given.
  auto with = [&always](Headers more) {
    Headers all = always;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    BulkResponse response;
    Headers headers;
  };
  // The cross-origin headers hang on a usable allow_origin. When it is empty, or holds a line
  // break or a NUL, the value is dropped whole and the preflight headers go with it, even where
  // preflight is true. The explicit 11 keeps the NUL and the "b" after it in the last string.
  const Case cases[] = {
      {{.status = 200, .allow_origin = "https://panel.velko.ir", .preflight = false, .body = "[true,3]"},
       with({{"Access-Control-Allow-Origin", "https://panel.velko.ir"}})},
      {{.status = 200, .allow_origin = "https://panel.velko.ir", .preflight = true, .body = ""},
       with({{"Access-Control-Allow-Origin", "https://panel.velko.ir"},
             {"Access-Control-Allow-Methods", "POST"},
             {"Access-Control-Allow-Headers", "Velko-Bulk, Content-Type"},
             {"Access-Control-Max-Age", "600"}})},
      {{.status = 403, .allow_origin = "", .preflight = false, .body = ""}, always},
      {{.status = 403, .allow_origin = "", .preflight = true, .body = ""}, always},
      // A value that could end the line is never written.
      {{.status = 200, .allow_origin = "https://a.velko.ir\r\nSet-Cookie: x=1", .preflight = true, .body = ""}, always},
      {{.status = 200, .allow_origin = std::string("https://a\0b", 11), .preflight = false, .body = ""}, always},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.allow_origin);
    EXPECT_EQ(bulk_response_headers(c.response), c.headers);
  }
  // These are the reason phrases for the status line; 200 and 403 are also the two statuses the
  // preflight test expects.
  EXPECT_EQ(bulk_status_reason(200), "OK");
  EXPECT_EQ(bulk_status_reason(403), "Forbidden");
  EXPECT_EQ(bulk_status_reason(500), "Internal Server Error");
}

}  // namespace
}  // namespace velko::host
