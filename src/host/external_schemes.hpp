// Addresses that only another program of the machine opens (mail, settings, telephone, any
// scheme the webview does not show itself). The window hands none of them on: a page cannot
// start a program, and the panel stays where it is.
#pragma once

#include <string_view>

namespace velko::host {

// Whether the webview shows `url` itself: the web's own schemes and the application's. An
// address whose scheme cannot be read counts as another program's.
bool shown_by_webview(std::string_view url);

}  // namespace velko::host
