// The bulk lane's rules on WebView2 that need no webview: which origins the lane's scheme lets
// in before the channel has looked at a request, and its answers' headers in the webview's form.
// Pure, so they are tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/access_policy.hpp"
#include "host/command_channel.hpp"

namespace velko::host::webview2 {

// The origins the scheme registration allows to send requests to the lane: those of the grants
// under which the policy could admit a bulk command, as origin patterns ("*" for any run of
// characters). A grant whose address pattern does not start with a plain origin adds none, so
// its pages cannot reach the lane at all; the channel still checks every request against the full
// patterns.
std::vector<std::string> bulk_allowed_origins(const config::AccessPolicy& policy);

// The response's header lines as WebView2 takes them ("Name: value", CR LF between).
std::string bulk_header_lines(const BulkResponse& response);

}  // namespace velko::host::webview2
