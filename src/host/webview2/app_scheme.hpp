// What the application's own origin (app://localhost) answers for a request address. Pure, so
// the answers are tested without a webview.
#pragma once

#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace velko::host::webview2 {

struct AppSchemeResponse {
  int status = 404;
  std::string reason = "Not Found";
  // The response's header lines as WebView2 takes them ("Name: value", CR LF between); no
  // content security policy.
  std::string headers;
  std::string body;
};

AppSchemeResponse app_scheme_response(const config::AssetTable* assets, std::string_view request_url);

}  // namespace velko::host::webview2
