#include "host/app_scheme.hpp"

#include <gtest/gtest.h>

#include "config/app_config.hpp"

namespace velko::host {
namespace {

TEST(AppScheme, EveryPathOfTheOwnOriginAnswersThePage) {
  auto config = config::make_app_config();
  ASSERT_TRUE(config) << config.error();
  const std::string page = app_scheme_response(config->assets, "app://localhost/").body;
  ASSERT_TRUE(page.ends_with("<html><body></body></html>\n"));
  for (std::string_view address :
       {"app://localhost/", "app://localhost", "app://localhost/index.html", "app://localhost/index",
        "app://localhost/no/such/path?x=1#y", "app://localhost/%69ndex.html"}) {
    SCOPED_TRACE(std::string(address));
    AppSchemeResponse response = app_scheme_response(config->assets, address);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, page);
  }
  EXPECT_EQ(app_scheme_response(nullptr, "app://localhost/").status, 404);
}

// Every frame's requests reach the handler where the runtime has the filter form with source
// kinds, so the handler itself keeps the application's files from remote pages, as the local
// scheme does on Linux.
TEST(AppScheme, OnlyApplicationPagesGetItsFilesAndOnlyTheGuardDecidesDocuments) {
  struct Case {
    bool is_document;
    std::string_view top;
    bool served;
  };
  const Case cases[] = {
      {true, "https://panel.velko.ir/app/voting", true},  // the host's own navigation from the panel
      {true, "about:blank", true},                        // the first document of a new webview
      {false, "app://localhost/index.html", true},        // the application page's own image or script
      {false, "app://localhost/", true},
      {false, "https://panel.velko.ir/app/voting", false},  // the panel, or any frame in it
      {false, "https://evil.example/", false},
      {false, "about:blank", false},
      {false, "data:text/html,<img src=app://localhost/>", false},
      {false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.top) + (c.is_document ? " (document)" : ""));
    EXPECT_EQ(serves_app_content(c.is_document, c.top), c.served);
  }
  AppSchemeResponse refused = app_content_refused();
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body.empty());
}

}  // namespace
}  // namespace velko::host
