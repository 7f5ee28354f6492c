// What stands between web content and the user's machine where WebKit's defaults leave the
// door open: files saved without asking, a window left dead by its web process, remote pages
// reaching the application's own origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace velko::host::gtk {

// Keeps pages of every other scheme from loading `scheme` in frames or navigating to it; the
// host's own loads still reach it.
void guard_local_scheme(WebKitWebContext* context, const char* scheme);

// Every download a page starts is judged by the host's rules and, if allowed, goes through a
// save dialog over the window it came from.
void guard_downloads(WebKitWebContext* context);

// Shows each context menu to the observer of a test build (menu_observer.hpp).
void guard_context_menus(WebKitWebView* view);

// Loads the view's last address again when its web process dies, within a budget; then shows
// a plain message instead.
void recover_from_crashes(WebKitWebView* view, const std::string& first_url);

}  // namespace velko::host::gtk
