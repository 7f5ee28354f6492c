// The options object the environment reads: only the application's schemes are registered; no
// browser arguments, language or proxy of ours.
#pragma once

#include <string>
#include <vector>

#include "host/webview2/com.hpp"

namespace velko::host::webview2 {

// The application's own scheme takes no request with an origin; the bulk lane's takes those of
// `bulk_origins`, the pages the policy may let use it.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::vector<std::wstring> bulk_origins);

}  // namespace velko::host::webview2
