// What the documents of the window may ask of the user: a frame of another origin than the top
// document's gets no script dialog and no HTTP authentication prompt, and the top document's
// dialogs are the window's own, titled with its origin. The same rules as the Linux window,
// where WebView2 tells the asking frame's address itself.
#pragma once

#include <windows.h>

#include <memory>

#include "host/webview2/com.hpp"
#include "host/webview2/web_guards.hpp"

namespace velko::host::webview2 {

class FrameGuard {
 public:
  FrameGuard(HWND owner, PostTask post);
  ~FrameGuard();
  // For every webview the window gets. Turns the webview's own script dialogs off, so that
  // every one comes to the guard; authentication is guarded where the runtime offers the event
  // (ICoreWebView2_10).
  HRESULT watch(ICoreWebView2* webview);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velko::host::webview2
