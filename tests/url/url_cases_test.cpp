// Cases the shared conformance vectors leave out: the error names (the panel address reports
// them), file URLs, origins of blob URLs, the components the pattern matcher reads, and input
// that is not valid UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace velko::url {
namespace {

struct ErrorCase {
  std::string_view input;
  std::string_view error;
};

TEST(UrlErrors, NameTheFailingRule) {
  constexpr ErrorCase kCases[] = {
      {"http", "missing-scheme-non-relative-URL"},
      {"httpfoo", "missing-scheme-non-relative-URL"},
      {"", "missing-scheme-non-relative-URL"},
      {"//panel.example/", "missing-scheme-non-relative-URL"},
      {"https://", "host-missing"},
      {"https://user@/", "host-missing"},
      {"https://:443/", "host-missing"},
      {"sc://:1/", "host-missing"},
      {"https://host:99999", "port-out-of-range"},
      {"https://host:65536/", "port-out-of-range"},
      {"https://host:8a/", "port-invalid"},
      {"https://host:-1/", "port-invalid"},
      {"http://a b/", "domain-invalid-code-point"},
      {"http://a%25b/", "domain-invalid-code-point"},
      {"http://a%00b/", "domain-invalid-code-point"},
      {"http://a^b/", "domain-invalid-code-point"},
      {"sc://a b/", "host-invalid-code-point"},
      {"sc://a<b/", "host-invalid-code-point"},
      {"http://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"http://1.2.x.4/", "IPv4-non-numeric-part"},
      {"http://1.2.3.09/", "IPv4-non-numeric-part"},
      {"http://1.2.3.256/", "IPv4-out-of-range-part"},
      {"http://256.1.1.1/", "IPv4-out-of-range-part"},
      {"http://4294967296/", "IPv4-out-of-range-part"},
      {"http://[::1/", "IPv6-unclosed"},
      {"sc://[::1/", "IPv6-unclosed"},
      {"http://[:1]/", "IPv6-invalid-compression"},
      {"http://[1::2::3]/", "IPv6-multiple-compression"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
      {"http://[1:2]/", "IPv6-too-few-pieces"},
      {"http://[]/", "IPv6-too-few-pieces"},
      {"http://[::x]/", "IPv6-invalid-code-point"},
      {"http://[1:]/", "IPv6-invalid-code-point"},
      {"http://[::1.2.3]/", "IPv4-in-IPv6-too-few-parts"},
      {"http://[::1.2.3.256]/", "IPv4-in-IPv6-out-of-range-part"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "IPv4-in-IPv6-too-many-pieces"},
      {"http://[::1.02.3.4]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[::.1.2.3]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://xn--zz$/", "domain-to-ASCII"},        // not Punycode
      {"http://xn--a/", "domain-to-ASCII"},          // decodes to a C1 control
      {"http://%FF/", "domain-to-ASCII"},            // not UTF-8 once decoded
      {"http://%EF%BF%BD/", "domain-to-ASCII"},      // U+FFFD
      {"http://xn--%E4%B8%AD/", "domain-to-ASCII"},  // non-ASCII in an "xn--" label
      {"file://%43%7C/", "domain-invalid-code-point"},
      {"file://spaces in host/", "domain-invalid-code-point"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto url = parse(c.input);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error(), c.error);
  }
}

TEST(UrlErrors, RelativeReferencesNeedAUsableBase) {
  const auto opaque = parse("sc:opaque");
  ASSERT_TRUE(opaque);
  for (std::string_view input : {"x", "/x", "?x", "a#b"}) {
    SCOPED_TRACE(input);
    const auto url = parse(input, &opaque.value());
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "missing-scheme-non-relative-URL");
  }
  const auto fragment = parse("#b", &opaque.value());
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->href(), "sc:opaque#b");
}

// Hosts that need the mapping tables are refused under a name of their own, so that callers
// can tell "the webview might load this" from "this is not a URL".
TEST(UrlErrors, HostsNeedingTheMappingTablesAreRefused) {
  for (std::string_view input : {"https://faß.example/", "http://Ｇｏ.com/", "http://é.com/", "http://%C3%A9.com/",
                                 "http://www.foo。bar.com/", "http://a\u200Bb/", "http://xn--ls8h/", "http://xn--abc-/",
                                 "http://xn--/", "http://xn--xn--a-ecp/", "http://a.b.c.xn--pokxncvks/"}) {
    SCOPED_TRACE(input);
    const auto url = parse(input);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error(), "domain-to-ASCII-unsupported");
  }
}

TEST(UrlErrors, OverlongInternationalLabelsAreRefused) {
  std::string label;
  for (int i = 0; i < 5000; ++i) label += "\xE4\xB8\xAD";  // U+4E2D
  const auto url = parse("http://" + label + "/");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "domain-to-ASCII-unsupported");
  const auto ascii = parse("http://" + std::string(5000, 'a') + "/");  // no conversion needed
  ASSERT_TRUE(ascii) << ascii.error();

  // The longest label that is converted must read back from its encoded form.
  std::string longest;
  for (int i = 0; i < 4096; ++i) {
    const char32_t c = 0x4E00 + static_cast<char32_t>(i * 7 % 20000);
    longest += static_cast<char>(0xE0 | (c >> 12));
    longest += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    longest += static_cast<char>(0x80 | (c & 0x3F));
  }
  const auto converted = parse("http://" + longest + "/");
  ASSERT_TRUE(converted) << converted.error();
  const auto again = parse(converted->href());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->host, converted->host);
}

struct HrefCase {
  std::string_view input;
  std::string_view base;  // empty: no base
  std::string_view href;
};

void expect_hrefs(const HrefCase* begin, const HrefCase* end) {
  for (const HrefCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->input) + " against " + std::string(c->base));
    std::optional<Result<Url>> base;
    if (!c->base.empty()) {
      base.emplace(parse(c->base));
      ASSERT_TRUE(*base) << base->error();
    }
    const auto url = parse(c->input, base ? &base->value() : nullptr);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c->href);
    const auto again = parse(url->href());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href(), c->href);
  }
}

// The shared vectors carry no file URLs at all.
TEST(UrlFile, DriveLettersHostsAndRelativeReferences) {
  constexpr HrefCase kCases[] = {
      {"file:///C|/foo", "", "file:///C:/foo"},
      {"file://localhost/x", "", "file:///x"},
      {"file://LOCALHOST/x", "", "file:///x"},
      {"file://C|/", "", "file:///C:/"},  // a drive letter where the host would be
      {"file:/C|/", "", "file:///C:/"},
      {"file:///C:/../..", "", "file:///C:/"},  // ".." stops at the drive letter
      {"file://localhost//a//../..//", "", "file://///"},
      {"file:///./y:", "", "file:///y:"},
      {"file://example.net/C:/", "", "file://example.net/C:/"},
      {"file://1.2.3.4/C:/", "", "file://1.2.3.4/C:/"},
      {"file://[1::8]/C:/", "", "file://[1::8]/C:/"},
      {"file://EXAMPLE.net/a", "", "file://example.net/a"},
      {"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
      {"file:..", "file:///C:/", "file:///C:/"},
      {"..", "file:///C:/", "file:///C:/"},
      {"x", "file:///C:", "file:///C:/x"},
      {"/C|\\foo\\bar", "file:///tmp/mock/path", "file:///C:/foo/bar"},
      {"//C|/foo/bar", "file:///tmp/mock/path", "file:///C:/foo/bar"},
      {"\\\\server\\file", "file:///tmp/mock/path", "file://server/file"},
      {"C|", "file://host/dir/file", "file://host/C:"},
      {"C|#", "file://host/dir/file", "file://host/C:#"},
      {"/c:/foo/bar", "file://host/path", "file://host/c:/foo/bar"},
      {"/x", "file:///C:/dir/file", "file:///C:/x"},  // the base's drive letter is kept
      {"file:", "file:///test?test#test", "file:///test?test"},
      {"?x", "file:///test?test#test", "file:///test?x"},
  };
  expect_hrefs(std::begin(kCases), std::end(kCases));
}

TEST(UrlHosts, NumbersAddressesAndInternationalNames) {
  constexpr HrefCase kCases[] = {
      {"http://0x7f.1/", "", "http://127.0.0.1/"},
      {"http://0300.0250.1/", "", "http://192.168.0.1/"},
      {"http://4294967295/", "", "http://255.255.255.255/"},
      {"http://1.2.3.4./", "", "http://1.2.3.4/"},
      {"http://%31.%32/", "", "http://1.0.0.2/"},  // decoded before the number check
      {"sc://%31.%32/", "", "sc://%31.%32/"},      // opaque hosts are not numbers
      {"http://foo.09../", "", "http://foo.09../"},
      {"http://[0:0:0:0:0:ffff:1.2.3.4]/", "", "http://[::ffff:102:304]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "", "http://[1:0:0:2::3]/"},  // the longer run is compressed
      {"http://[1:0:0:0:2:0:0:3]/", "", "http://[1::2:0:0:3]/"},  // the first of equal runs
      {"http://[::]/", "", "http://[::]/"},
      {"http://[0:0:0:0:0:0:0:1]/", "", "http://[::1]/"},
      {"http://[1:2:3:4:5:6:7:0]/", "", "http://[1:2:3:4:5:6:7:0]/"},  // a single zero stays
      {"http://中文.Example/", "", "http://xn--fiq228c.example/"},
      {"http://a中/", "", "http://xn--a-lq6a/"},
      {"http://XN--FIQ228C/", "", "http://xn--fiq228c/"},
      {"http://%E4%B8%AD%E6%96%87/", "", "http://xn--fiq228c/"},
      {"sc://中文/", "", "sc://%E4%B8%AD%E6%96%87/"},
  };
  expect_hrefs(std::begin(kCases), std::end(kCases));
}

TEST(UrlInput, InvalidUtf8ReadsAsReplacementCharacters) {
  constexpr HrefCase kCases[] = {
      {"http://h/\xFF", "", "http://h/%EF%BF%BD"},
      {"http://h/\xE4\xB8", "", "http://h/%EF%BF%BD"},                        // a truncated sequence is one U+FFFD
      {"http://h/\xED\xA0\x80", "", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate
      {"http://h/?\xC0\xAF", "", "http://h/?%EF%BF%BD%EF%BF%BD"},
      {"sc:\xF4\x90\x80\x80", "", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  expect_hrefs(std::begin(kCases), std::end(kCases));
}

TEST(UrlOrigin, SerialisesTupleAndOpaqueOrigins) {
  struct Case {
    std::string_view input;
    std::string_view origin;
  };
  constexpr Case kCases[] = {
      {"HTTPS://Panel.Example:443/app", "https://panel.example"},
      {"https://panel.example:8443/", "https://panel.example:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ws://h:81/", "ws://h:81"},
      {"ftp://h:21/", "ftp://h"},
      {"https://user:pass@h/", "https://h"},
      {"blob:https://h:443/uuid", "https://h"},
      {"blob:http://h:80/x", "http://h"},
      {"blob:ftp://host/path", "null"},  // only http(s) blob URLs carry their origin
      {"blob:sc://h/x", "null"},
      {"blob:not a url", "null"},
      {"file:///C:/x", "null"},
      {"sc://h/", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto url = parse(c.input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->origin(), c.origin);
  }
}

// The pattern matcher reads the struct's members directly; their null and empty states differ.
TEST(UrlComponents, NullAndEmptyAreKeptApart) {
  const auto panel = parse("https://panel.example/app/voting?standalone=1");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->scheme, "https");
  EXPECT_EQ(panel->host, "panel.example");
  EXPECT_EQ(panel->port, std::nullopt);
  EXPECT_EQ(panel->path, "/app/voting");
  EXPECT_EQ(panel->query, "standalone=1");
  EXPECT_EQ(panel->fragment, std::nullopt);
  EXPECT_FALSE(panel->opaque_path);
  EXPECT_TRUE(panel->is_special());

  const auto default_port = parse("https://h:0443/?#");
  ASSERT_TRUE(default_port);
  EXPECT_EQ(default_port->port, std::nullopt);  // the scheme's own port reads as absent
  EXPECT_EQ(default_port->query, "");
  EXPECT_EQ(default_port->fragment, "");
  EXPECT_EQ(default_port->search(), "");
  EXPECT_EQ(default_port->href(), "https://h/?#");

  const auto other_port = parse("http://h:443/");
  ASSERT_TRUE(other_port);
  EXPECT_EQ(other_port->port, 443);
  EXPECT_EQ(other_port->host_and_port(), "h:443");

  const auto opaque = parse("mailto:a@b");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_EQ(opaque->path, "a@b");

  const auto empty_host = parse("sc:///x");
  ASSERT_TRUE(empty_host);
  EXPECT_EQ(empty_host->host, "");
  EXPECT_EQ(empty_host->href(), "sc:///x");

  // Without a host, a path that begins with an empty segment is written with "/." in front so
  // that it does not read back as an authority.
  const auto no_host = parse("sc:/a/..//b");
  ASSERT_TRUE(no_host);
  EXPECT_EQ(no_host->path, "//b");
  EXPECT_EQ(no_host->href(), "sc:/.//b");
}

}  // namespace
}  // namespace velko::url
