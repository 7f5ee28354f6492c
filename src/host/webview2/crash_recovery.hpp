// A window left dead by its web processes: the page loaded again, a new webview made, or the
// message shown.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/webview2/com.hpp"
#include "host/webview2/web_guards.hpp"

namespace velko::host::webview2 {

// Loads the window's last address again when the page's process dies, within the host's
// budget; then shows the message and leaves the window as it is. A page that hangs is left
// alone until the user, asked after a long hang, chooses to load it again.
class CrashRecovery {
 public:
  // Called on the window's thread once the browser process is gone: closes the dead webview
  // and, when `make_again`, makes a new one as at start-up. Gives the new one, or null.
  using ReplaceWebview = std::function<ComPtr<ICoreWebView2>(bool make_again)>;
  // The host's own navigation (NavigationGuard::navigate): the last address may be an
  // application page.
  using Navigate = std::function<void(ICoreWebView2* webview, const std::string& url)>;

  // A page that hangs for `long_hang` gets the offer to load it again.
  CrashRecovery(HWND window, std::string first_url, PostTask post, ReplaceWebview replace, Navigate navigate,
                std::chrono::milliseconds long_hang);
  ~CrashRecovery();
  HRESULT watch(ICoreWebView2* webview);
  // The message without a webview to show it in: the window paints it itself (WM_PAINT).
  // False while there is nothing of ours to paint.
  bool paint(unsigned dpi);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velko::host::webview2
