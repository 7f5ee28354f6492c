// A bulk-lane request's body as WebView2 hands it over: a COM stream, read where it lies.
// Apart from the webview, so that it runs under Wine with a real stream.
#pragma once

#include <objidl.h>

#include "host/core.hpp"

namespace velko::host::webview2 {

// Reads `request`'s body from `body` (null: there is none) and starts it again by seeking to its
// first byte. The stream must outlive the request.
void read_body_from(BulkRequest& request, IStream* body);

}  // namespace velko::host::webview2
