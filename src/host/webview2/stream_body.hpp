// A bulk-lane request's body as WebView2 hands it over: a COM stream, read where it lies.
// Apart from the webview, so that it runs under Wine with a real stream.
#pragma once

#include <objidl.h>

#include <functional>

#include "host/command_channel.hpp"

namespace velko::host::webview2 {

// Reads `request`'s body from the stream `open` gives (null: there is none), asked for when the
// body is first read, so that a request refused on its headers never has its body touched; it
// starts again by seeking to the first byte. What `open` gives must outlive the request.
void read_body_from(BulkRequest& request, std::function<IStream*()> open);

}  // namespace velko::host::webview2
