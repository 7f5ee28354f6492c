/*
 * Checks the built application configuration, the build settings behind it and the version parser.
 * The configuration tests compare fixed identity values and then put page addresses through the
 * admission policy, with expectations derived from the configured host and domain so that they
 * hold for other builds too. The SemVer tests pair accepted texts with their parsed parts and list
 * texts that must be refused.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "url/url.hpp"

namespace velko::config {
namespace {

TEST(AppConfig, CarriesTheApplicationIdentity) {
  auto config = make_app_config_on_large_stack();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->shell.product_name, "Velko-voting");
  EXPECT_EQ(config->shell.version, "1.0.0");
  EXPECT_EQ(config->shell.identifier, std::string(settings::kIdPrefix) + ".desktop.voting");
  // The length is known only for this prefix: 8 characters plus the 15 of ".desktop.voting" make
  // 23.
  if (settings::kIdPrefix == "ir.velko") {
    EXPECT_EQ(config->shell.identifier.size(), 23u);
  }
  EXPECT_EQ(config->package.name, "Velko-voting");
  EXPECT_EQ(config->package.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(config->package.authors, "Velko");
  EXPECT_EQ(config->package.description, "Velko desktop standalone \xE2\x80\x94 voting");
  // Counts bytes, not characters: the dash takes three in UTF-8, so 25 before it, 3 and 7 after it
  // make 35.
  EXPECT_EQ(config->package.description.size(), 35u);
  EXPECT_EQ(config->package.package_name, "velko_voting");
  EXPECT_TRUE(config->shell.app.global_page_api);
  EXPECT_TRUE(config->shell.app.windows.empty());
  EXPECT_FALSE(config->shell.app.security.freeze_prototype);
  EXPECT_FALSE(config->shell.app.security.content_security_policy.has_value());
  EXPECT_EQ(config->shell.build.frontend_dist, "../dist-stub");
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                          "icons/icon.png", "icons/icon.ico"};
  EXPECT_EQ(config->shell.bundle.icons, icons);
}

// The settings are whatever this tree was configured with (the README recommends
// -DVELKO_PANEL_HOST=... and friends): they must reach the program as given, and the program
// must trust the panel and the web domain they name, not the shipped defaults.
TEST(AppConfig, CarriesTheConfiguredSettings) {
  // The macros carry the configured values separately from the generated constants, so a setting
  // lost on the way shows up as a difference.
  EXPECT_EQ(settings::kPanelHost, VELKO_CONFIGURED_PANEL_HOST);
  EXPECT_EQ(settings::kWebDomain, VELKO_CONFIGURED_WEB_DOMAIN);
  EXPECT_EQ(settings::kPanelUrl, VELKO_CONFIGURED_PANEL_URL);
  EXPECT_EQ(settings::kIdPrefix, VELKO_CONFIGURED_ID_PREFIX);
}

TEST(AppConfig, TrustsThePanelAndWebDomainOfTheBuild) {
  auto config = make_app_config_on_large_stack();
  ASSERT_TRUE(config) << config.error();
  const std::string host(settings::kPanelHost), domain(settings::kWebDomain);
  struct Case {
    std::string url;
    bool admitted;
  };
  // The refused addresses each differ from a trusted one in a single respect: port, scheme, or a
  // name that merely contains the trusted one. Putting "evil" directly before the domain, without
  // a dot, shows that a subdomain must end at a label boundary.
  const Case cases[] = {
      {"https://" + host + "/app/voting?standalone=1", true},
      {"https://sub." + domain + "/", true},
      {"https://a.b." + domain + "/x", true},
      {"https://a.b." + domain + ":8443/x", false},  // the patterns name no port: the default only
      {"http://" + host + "/", false},
      {"https://" + host + ".evil.example/", false},
      {"https://evil" + domain + "/", false},
      {"https://" + domain + ".evil.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed) << parsed.error();
    // The call keeps a pointer to parsed, which must outlive the check. Everything but the address
    // is the same in each case, so the address alone decides the outcome.
    const CallSite call{"plugin:app|version", "main", "main", &*parsed, false};
    // check_admission returns a value when it refuses, hence the negation.
    EXPECT_EQ(!check_admission(config->policy, call).has_value(), c.admitted);
  }
}

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    std::string_view text;
    SemVer expected;
  };
  // Only the first hyphen after the numbers separates the pre-release; later ones belong to it. A
  // lone 0 is a valid numeric identifier, and the last case is the largest 64-bit unsigned number.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", {1, 2, 3, "0.3.7", ""}},
      {"1.2.3-x-y-z.--", {1, 2, 3, "x-y-z.--", ""}},
      {"1.2.3+build.001", {1, 2, 3, "", "build.001"}},  // leading zeros are fine in build metadata
      {"1.2.3-rc.1+exp.sha.5114f85", {1, 2, 3, "rc.1", "exp.sha.5114f85"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_semver(c.text);
    // Stops the whole test here, since reading the result below needs a parsed version.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// The near misses mirror the accepted forms: "1.0.0-01" has a leading zero that build metadata may
// have but a numeric pre-release identifier may not, and 18446744073709551616 is one more than 64
// bits hold. Surrounding spaces are not trimmed.
TEST(SemVer, RefusesInvalidVersions) {
  for (std::string_view text :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b",
        "v1.0.0", " 1.0.0", "1.0.0 ", "1.-1.0", "1..0", "18446744073709551616.0.0", "1.0.x", "1.0.0+a+b"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semver(text));
  }
}

}  // namespace
}  // namespace velko::config
