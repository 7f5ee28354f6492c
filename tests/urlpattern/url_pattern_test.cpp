/*
 * Checks how pattern text becomes one pattern string per URL component, and how those strings are
 * matched against parsed URLs. Text goes through compile, which applies the policy's defaults, or
 * through create, which does not; either result must be tested before its pattern or error is
 * read. URLs come from url::parse, so the host is already normalised when matching starts. The
 * table of match cases puts each question to both matches and exec, and exec alone supplies the
 * captures. Arrays are indexed by component number, so their rows must keep the enum's order.
 */
#include "urlpattern/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velko::urlpattern {
namespace {

using C = Component;

// Gathers the components into one array so that a table row can be compared in a single
// expectation.
std::array<std::string, kComponentCount> pattern_strings(const UrlPattern& pattern) {
  std::array<std::string, kComponentCount> out;
  for (std::size_t i = 0; i < kComponentCount; ++i) out[i] = pattern.pattern_string(static_cast<C>(i));
  return out;
}

// The port is the exception to the wildcard default: left out, it becomes the empty string, which
// stands for the scheme's default port, while ":*" has to be written to accept others.
TEST(UrlPatternCompile, PolicyDefaultsWildcardEverythingTheTextLeavesOut) {
  struct Case {
    std::string_view text;
    std::array<std::string, kComponentCount> expected;  // protocol .. hash
  };
  const Case cases[] = {
      {"https://panel.velko.ir", {"https", "*", "*", "panel.velko.ir", "", "*", "*", "*"}},
      {"https://*.velko.ir", {"https", "*", "*", "*.velko.ir", "", "*", "*", "*"}},
      // Literal host text is read like a URL's host: lower-cased.
      {"https://Panel.VELKO.ir", {"https", "*", "*", "panel.velko.ir", "", "*", "*", "*"}},
      // A path of exactly "/" and empty query and fragment count as not given.
      {"https://panel.velko.ir/?#", {"https", "*", "*", "panel.velko.ir", "", "*", "*", "*"}},
      {"https://panel.velko.ir/app", {"https", "*", "*", "panel.velko.ir", "", "/app", "*", "*"}},
      {"https://panel.velko.ir/app?a=1#top", {"https", "*", "*", "panel.velko.ir", "", "/app", "a=1", "top"}},
      // The scheme's default port written out is the default port.
      {"https://panel.velko.ir:443", {"https", "*", "*", "panel.velko.ir", "", "*", "*", "*"}},
      {"https://panel.velko.ir:8443", {"https", "*", "*", "panel.velko.ir", "8443", "*", "*", "*"}},
      {"https://panel.velko.ir:*", {"https", "*", "*", "panel.velko.ir", "*", "*", "*", "*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pattern = UrlPattern::compile(c.text);
    // ASSERT and not EXPECT, since the next line dereferences the result.
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern_strings(*pattern), c.expected);
  }
}

TEST(UrlPatternCompile, StandardConstructorKeepsAnExplicitEmptyPath) {
  // Without the policy's defaults the same texts are exact where they speak.
  auto root = UrlPattern::create("https://panel.velko.ir/");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->pattern_string(C::Pathname), "/");
  // The bare '?' gives an empty search pattern here, whereas compile turns it into "*", as the
  // "/?#" row above shows.
  auto empty_query = UrlPattern::create("https://panel.velko.ir/app?");
  ASSERT_TRUE(empty_query) << empty_query.error();
  EXPECT_EQ(empty_query->pattern_string(C::Search), "");
}

TEST(UrlPatternCompile, RefusesSyntaxBeyondLiteralsAndWildcards) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"https://:sub.velko.ir", "unsupported: named group in the hostname"},
      {"https://(a|b).velko.ir", "unsupported: regexp group in the hostname"},
      {"https://{www.}?velko.ir", "unsupported: group '{...}' in the hostname"},
      {"https://velko.ir/app/*?", "unsupported: modifier after a wildcard in the pathname"},
      {"https://velko.ir/:page", "unsupported: named group in the pathname"},
      {"http{s}?://velko.ir", "unsupported: group '{...}' in the protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pattern = UrlPattern::compile(c.text);
    ASSERT_FALSE(pattern);
    EXPECT_EQ(pattern.error(), c.error);
  }
}

TEST(UrlPatternCompile, MalformedTextFailsWithReason) {
  // The first two texts have no scheme, and compile is given no base to take one from. The port
  // 99999 is above the 65535 limit, and the '+' is refused although a plain URL path may contain
  // it.
  for (std::string_view text : {"velko.ir", "/app", "https://bad host.velko.ir", "https://velko.ir:99999",
                                "https://a<b.velko.ir", "https://velko.ir/a+b"}) {
    SCOPED_TRACE(text);
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern);
    // Only the prefix is checked, leaving the rest of the message free to change.
    EXPECT_TRUE(pattern.error().starts_with("malformed pattern")) << pattern.error();
  }
}

TEST(UrlPatternMatch, ComponentsMatchCaseSensitivelyAndWildcardsGreedily) {
  struct Case {
    std::string_view pattern;
    std::string_view url;
    bool expected;
  };
  // The dot in "*.velko.ir" is literal, so neither "velko.ir" nor "evilvelko.ir" matches, while
  // the wildcard itself may span dots, as in "a.b.c". In "u\\:p" the pattern text holds one
  // backslash, which keeps ":p" from being read as a named group.
  const Case cases[] = {
      {"https://*.velko.ir", "https://a.velko.ir/", true},
      {"https://*.velko.ir", "https://a.b.c.velko.ir/x?y#z", true},
      {"https://*.velko.ir", "https://velko.ir/", false},
      {"https://*.velko.ir", "https://evilvelko.ir/", false},
      {"https://*.velko.ir", "https://a.velko.ir.evil.example/", false},
      {"https://*.velko.ir", "https://a.velko.ir:444/", false},
      {"https://*.velko.ir", "http://a.velko.ir/", false},
      {"https://*.velko.ir", "wss://a.velko.ir/", false},
      // The URL parser lower-cases the host before the case-sensitive comparison.
      {"https://*.velko.ir", "https://A.VELKO.IR/", true},
      {"https://panel.velko.ir/app/*", "https://panel.velko.ir/app/voting", true},
      {"https://panel.velko.ir/app/*", "https://panel.velko.ir/App/voting", false},
      {"https://panel.velko.ir/app/*", "https://panel.velko.ir/app", false},
      {"https://panel.velko.ir/*/voting/*", "https://panel.velko.ir/a/voting/voting/b", true},
      {"https://panel.velko.ir/*/voting/*", "https://panel.velko.ir/a/votin/b", false},
      {"https://panel.velko.ir?standalone=*", "https://panel.velko.ir/x?standalone=1", true},
      {"https://panel.velko.ir?standalone=*", "https://panel.velko.ir/x?Standalone=1", false},
      {"https://u\\:p@panel.velko.ir", "https://u:p@panel.velko.ir/", true},
      {"https://u\\:p@panel.velko.ir", "https://u:q@panel.velko.ir/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.url));
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto url = url::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(pattern->matches(*url), c.expected);
    // The same URL, split into component strings, must get the same answer from exec as from
    // matches.
    EXPECT_EQ(pattern->exec(components_of(*url)).has_value(), c.expected);
  }
}

// For "/a-b-c-d" the first wildcard gives back text until two dashes are left for the rest of the
// pattern, so it keeps "a-b" and the others get "c" and "d".
TEST(UrlPatternMatch, CapturesFollowTheGreedyRegularExpression) {
  // "*" is ".*": the first wildcard takes as much as the rest allows.
  auto pattern = UrlPattern::create(PatternInit{{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                 std::string("/*-*-*"), std::nullopt, std::nullopt},
                                                std::nullopt});
  ASSERT_TRUE(pattern) << pattern.error();
  // Only the pathname is filled in; the other components must still match for exec to return a
  // result.
  ComponentStrings input;
  input[static_cast<std::size_t>(C::Pathname)] = "/a-b-c-d";
  auto match = pattern->exec(input);
  ASSERT_TRUE(match);
  const auto& groups = (*match)[static_cast<std::size_t>(C::Pathname)].groups;
  // Stops the test here on a wrong count, because the lines below index three groups.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].second, "a-b");
  EXPECT_EQ(groups[1].second, "c");
  EXPECT_EQ(groups[2].second, "d");
}

// A pattern that was never compiled must refuse even an ordinary URL, so that an unset one cannot
// act as a wildcard for everything.
TEST(UrlPatternMatch, DefaultConstructedPatternMatchesNothing) {
  auto url = url::parse("https://panel.velko.ir/");
  ASSERT_TRUE(url);
  EXPECT_FALSE(UrlPattern{}.matches(*url));
}

}  // namespace
}  // namespace velko::urlpattern
