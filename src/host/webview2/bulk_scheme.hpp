// The bulk lane's scheme on WebView2: requests to it are answered here, by the channel, for the
// webview that raised the event.
#pragma once

#include "host/command_channel.hpp"
#include "host/webview2/com.hpp"

namespace velko::host::webview2 {

// "velko-bulk://*", as the resource filter takes it.
std::wstring bulk_filter();

// True when `args` is a request to the lane's scheme, which serve_bulk_lane then answers.
bool is_bulk_lane_request(ICoreWebView2WebResourceRequestedEventArgs* args);

// Answers one request to the lane. `webview` is the one the event's sender is, or null when the
// sender is none of ours; the request itself names no webview that is believed.
void serve_bulk_lane(CommandChannel& channel, WebviewPort* webview, App& app, ICoreWebView2Environment* environment,
                     ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace velko::host::webview2
