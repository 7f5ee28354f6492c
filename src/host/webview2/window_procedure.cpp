// What the window system sends the program's windows: sizes, DPI, focus, paint and the end of
// a window; the message window runs the setup step, posted work and the exit request.
#include "host/webview2/dpi.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {

LRESULT CALLBACK Webview2App::window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Webview2Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (!window) return DefWindowProcW(handle, message, wparam, lparam);
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The minimum holds for the client area, in logical pixels of the monitor the window is on.
      unsigned dpi = window_dpi(handle);
      Size outer = outer_size(scale_for_dpi(window->min_inner_, dpi),
                              frame_insets(static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                                           static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (window->min_inner_.width > 0) info->ptMinTrackSize.x = outer.width;
      if (window->min_inner_.height > 0) info->ptMinTrackSize.y = outer.height;
      return 0;
    }
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      window->fit_to_client();
      // The message painted in place of the webview is laid out again.
      if (!window->controller_) InvalidateRect(handle, nullptr, TRUE);
      break;
    case WM_PAINT:
      if (window->recovery_ && window->recovery_->paint(window_dpi(handle))) return 0;
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (window->controller_) window->controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (window->controller_) window->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_DESTROY: {
      Webview2App& app = window->app_;
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      window->link_->close();
      if (window->controller_) window->controller_->Close();
      if (app.forget_window(*window)) app.quit(0);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

LRESULT CALLBACK Webview2App::message_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  Webview2App* app = instance();
  if (app && message == kSetupMessage) {
    app->run_setup();
    return 0;
  }
  if (message == kTaskMessage) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(wparam));
    try {
      (*task)();
    } catch (...) {
      // Nothing may escape into the window system's dispatch.
    }
    return 0;
  }
  if (app && message == kExitMessage) app->quit(static_cast<int>(wparam));
  return DefWindowProcW(handle, message, wparam, lparam);
}

}  // namespace velko::host::webview2
