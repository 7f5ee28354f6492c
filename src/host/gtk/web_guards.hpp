// What stands between web content and the user's machine where WebKit's defaults leave the
// door open: files saved without asking, a window left dead by its web process, remote pages
// reaching the application's own origin, permissions, other programs and a browser's menu.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/result.hpp"
#include "host/context_menu.hpp"

namespace velko::host::gtk {

// Keeps pages of every other scheme from loading `scheme` in frames or navigating to it; the
// host's own loads still reach it.
void guard_local_scheme(WebKitWebContext* context, const char* scheme);

// Every download a page starts is judged by the host's rules and, if allowed, goes through a
// save dialog over the window it came from: at most one for each gesture of the view's top
// document (see guard_frames).
void guard_downloads(WebKitWebContext* context);

// Frames of another origin than the top document's get no script dialog, print dialog or
// HTTP authentication dialog; the top document's dialogs name its origin. The scripts of
// frame_scripts() must be in every frame of the view, and `content` must be its user content
// manager. Also records the top document's gestures and data: links for guard_downloads.
struct FrameScripts {
  std::string isolated;  // for the world kFramesWorld
  std::string page;      // for the page's own world
};
inline constexpr const char* kFramesWorld = "velko-frames";
FrameScripts frame_scripts();
bool guard_frames(WebKitWebView* view, WebKitUserContentManager* content);

// No inspector (unless `tools` is on) and no history gestures. WebKit binds no keys of a
// browser (reload, print, history, zoom) by itself, so there are none to take away.
void restrict_settings(WebKitWebView* view, DeveloperTools tools);

// The context menu offers editing and copying only: nothing that navigates, saves, opens a
// window or inspects the page (unless `tools` is on). A menu with nothing left is not shown.
void guard_context_menus(WebKitWebView* view, DeveloperTools tools);

// Every permission a page asks for is refused at once, and every query of one reads
// "denied"; nothing is remembered.
void guard_permissions(WebKitWebView* view);

// No address that only another program opens (mailto:, tel:, ...) is followed or handed on,
// from the page or any frame.
void guard_external_schemes(WebKitWebView* view);

// Loads the view's last address again when its web process dies, within a budget; then shows
// a plain message instead.
void recover_from_crashes(WebKitWebView* view, const std::string& first_url);

struct UserContentFilterUnref {
  void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
};
using UserContentFilterPtr = std::unique_ptr<WebKitUserContentFilter, UserContentFilterUnref>;

// Rules that end, in the web process, every request a frame makes to `scheme` and every load of
// it as a document: such a request's body would otherwise reach this process whole before the
// host could refuse it. Compiled into `folder` and waited for, so that it is in place before
// the first page loads; every window's content manager takes it.
Result<UserContentFilterPtr> make_frame_filter(const std::string& folder, std::string_view scheme);

}  // namespace velko::host::gtk
