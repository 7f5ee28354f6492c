// What the application's own origin (app://localhost) answers for a request address, the same
// for every backend: the asset found for its path (any path falls back to the page),
// decompressed, with its MIME type. Backends only turn the answer into their webview's response.
#pragma once

#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace velko::host {

struct AppSchemeResponse {
  int status = 404;
  std::string reason = "Not Found";
  // Empty unless the asset was found. No content security policy: the page's own markup has it.
  std::string content_type;
  std::string body;
};

AppSchemeResponse app_scheme_response(const config::AssetTable* assets, std::string_view request_url);

// Whether a request for the application's content gets it, where the webview cannot keep the
// scheme local (WebView2). A document does: the navigation
// guard has already cancelled every navigation to it that may not start. Anything else (an
// image, a script, a fetch) only while the top-level document is an application page, so a
// remote page or its frames can no more embed or read the application's files than on Linux,
// where the scheme is local. The webview tells no frame apart, so a frame inside an
// application page gets them too.
bool serves_app_content(bool is_document, std::string_view top_document_url);

// The answer to a request serves_app_content refuses.
AppSchemeResponse app_content_refused();

}  // namespace velko::host
