/*
 * Pins which addresses the webview shows itself, decided by the scheme, through one table of
 * literal addresses.
 */
#include "host/external_schemes.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velko::host {
namespace {

TEST(ExternalSchemes, OnlyTheWebsAndTheApplicationsOwnSchemesStayInTheWebview) {
  struct Case {
    std::string_view url;
    bool shown;
  };
  const Case cases[] = {
      {"https://panel.velko.ir/app/voting?standalone=1", true},
      {"http://panel.velko.ir/plain", true},
      {"HTTPS://PANEL.VELKO.IR/", true},  // schemes are read without case
      {"about:blank", true},
      {"about:srcdoc", true},
      {"data:text/html,hello", true},
      {"blob:https://panel.velko.ir/0b6f3a0e-1c1f-4a52-9c31-2f8f5a1e2d10", true},
      {"app://localhost/index.html", true},
      {"velko-bulk://localhost/call", true},
      {"mailto:voter@velko.ir", false},
      {"MAILTO:voter@velko.ir", false},
      {"ms-settings:privacy", false},
      {"tel:+98210000", false},
      {"sms:+98210000", false},
      {"file:///etc/passwd", false},
      {"ftp://files.example/", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"velko-test-scheme:hand-off", false},
      {"https-evil:x", false},  // a scheme that only begins like the web's
      {"app-installer:x", false},
      {"", false},  // nothing to read
      {"no scheme at all", false},
      {"1http://x", false},  // a scheme cannot start with a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shown_by_webview(c.url), c.shown);
  }
}

}  // namespace
}  // namespace velko::host
