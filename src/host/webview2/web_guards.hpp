// What stands between web content and the user's machine where the webview's defaults leave
// the door open: files saved without asking, pages that reach the application's own, and
// popups (a window left dead by its web processes is crash_recovery's). The same rules as the
// Linux window, in the terms WebView2 offers.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/webview2/com.hpp"

namespace velko::host::webview2 {

// Runs a task on the window's thread once the event handler that asked has returned: dialogs
// and new webviews must not be made inside the webview's own callbacks.
using PostTask = std::function<bool(std::function<void()>)>;

// Every download a page of the window starts is judged by the host's rules and, if allowed,
// goes through a save dialog over the window. The webview's own download flyout never shows.
class DownloadGuard {
 public:
  DownloadGuard(HWND owner, PostTask post);
  ~DownloadGuard();
  // For every webview the window gets: the first, and each one made after a crash. Fails
  // where the runtime offers no way to decide downloads, so that none is saved unasked.
  HRESULT watch(ICoreWebView2* webview);
  // A data: link that the top-level document followed, as its channel script reports.
  void note_data_link(std::string_view url);

  // Shared with the webview's handlers, which hold it weakly: once the window is gone they do
  // nothing.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Only the host opens the application's own pages, and no page opens a window: a popup would be
// the webview's own, without the channel or the download guard. One per window; the expectation
// of the host's navigation outlives a webview made again after a crash.
class NavigationGuard {
 public:
  NavigationGuard();
  ~NavigationGuard();
  // For every webview the window gets, before its first navigation.
  HRESULT watch(ICoreWebView2* webview);
  // Every navigation the host starts itself goes through here: the guard lets exactly that one
  // reach the application's pages.
  HRESULT navigate(ICoreWebView2* webview, std::string_view url);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velko::host::webview2
