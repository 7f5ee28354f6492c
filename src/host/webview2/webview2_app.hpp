// The WebView2 backend's application and its windows, shared by the files that make it up:
// the window and its class (window.cpp), the environment (environment.cpp), the webview and
// its handlers (webview.cpp), the page scripts (scripts.cpp), what the page sends and asks for
// (routing.cpp) and the window procedures (window_procedure.cpp).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/command_channel.hpp"
#include "host/host.hpp"
#include "host/shell_app.hpp"
#include "host/webview2/com.hpp"
#include "host/webview2/crash_recovery.hpp"
#include "host/webview2/frame_guards.hpp"
#include "host/webview2/page_channel.hpp"
#include "host/webview2/web_guards.hpp"
#include "host/webview2/window_metrics.hpp"

namespace velko::host {
namespace webview2 {
extern const std::string_view kChannelScript;
}
}  // namespace velko::host

namespace velko::host::webview2 {

inline constexpr wchar_t kWindowClass[] = L"velko-voting-window";
inline constexpr wchar_t kMessageClass[] = L"velko-voting-messages";
// Posted to the message window: run the setup step, end the application.
inline constexpr UINT kSetupMessage = WM_APP + 1;
inline constexpr UINT kExitMessage = WM_APP + 2;
// Work handed to the window's thread; the message's WPARAM owns a std::function<void()>.
inline constexpr UINT kTaskMessage = WM_APP + 3;

inline std::string to_utf8(std::wstring_view text) { return os::narrow(text); }

class Webview2App;

class Webview2Window final : public ShellWindow {
 public:
  Webview2Window(Webview2App& app, std::string label) : ShellWindow(std::move(label)), app_(app) {}

  std::string current_url() const override {
    if (!webview_) return "";
    CoTaskString source;
    if (FAILED(webview_->get_Source(source.put()))) return "";
    return to_utf8(source.get());
  }
  std::string window_title() const override {
    int length = GetWindowTextLengthW(window_);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window_, title.data(), length + 1)));
    return to_utf8(title);
  }
  bool window_is_maximized() const override { return IsZoomed(window_) != FALSE; }
  std::pair<int, int> window_inner_size() const override {
    RECT rect{};
    GetClientRect(window_, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
  }
  void deliver_event(const std::string& event_json) override { link_->send_event(event_json); }
  void fit_to_client() {
    if (!controller_) return;
    RECT rect{};
    GetClientRect(window_, &rect);
    controller_->put_Bounds(rect);
  }

  Webview2App& app_;
  HWND window_ = nullptr;
  Size min_inner_;  // logical pixels
  // Kept for a webview made again after its browser process ended.
  WindowSettings settings_;
  std::unique_ptr<DownloadGuard> downloads_;
  std::unique_ptr<NavigationGuard> navigations_;
  std::unique_ptr<FrameGuard> frames_;
  std::unique_ptr<CrashRecovery> recovery_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  // Posts to whatever document is current; the link keeps answers to the one that asked.
  std::shared_ptr<PageLink> link_ = PageLink::make([this](const std::string& text) {
    if (webview_) webview_->PostWebMessageAsString(to_wide(text).c_str());
  });
};

class Webview2App final : public ShellApp<Webview2Window> {
 public:
  Webview2App(config::AppConfig config, CommandHandler handler, SetupStep setup, ExitStep before_exit)
      : ShellApp(std::move(config), std::move(handler), std::move(setup), std::move(before_exit)) {}
  ~Webview2App() override;

  Status init();

  Status create_window(const WindowSettings& settings) override;
  [[noreturn]] void run() override;

 private:
  struct HandleBackend final : LoopHandle {
    HandleBackend(CommandChannel& channel, HWND messages) : LoopHandle(channel), messages(messages) {}
    // The window's thread must be the one that ends the process; a posted message gets there
    // from any thread.
    bool request_exit(int exit_code) override {
      return PostMessageW(messages, kExitMessage, static_cast<WPARAM>(exit_code), 0) != FALSE;
    }
    bool post_to_main_thread(std::function<void()> task) override {
      auto* owned = new std::function<void()>(std::move(task));
      if (PostMessageW(messages, kTaskMessage, reinterpret_cast<WPARAM>(owned), 0)) return true;
      delete owned;
      return false;
    }
    HWND messages;
  };

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static Webview2App* instance() { return instance_; }

  Result<ComPtr<ICoreWebView2Environment>> environment();
  Status attach_webview(Webview2Window& window, const WindowSettings& settings);
  Status add_page_scripts(Webview2Window& window, const WindowSettings& settings);
  // The channel's messages, the document changes it follows and the resources the host serves.
  Status route_page(Webview2Window& window);
  // The browser process is gone, and the window's webview with it.
  ComPtr<ICoreWebView2> replace_webview(Webview2Window& window, bool make_again);
  void close_webview(Webview2Window& window);
  void on_web_message(Webview2Window& window, ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve_app_scheme(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args);
  Webview2Window* window_of(ICoreWebView2* sender);
  // Runs the message loop until `done` holds; window creation waits for the webview's
  // asynchronous steps this way, so the setup step gets their outcome.
  template <class Predicate>
  void pump_until(Predicate done) {
    MSG message;
    while (!done()) {
      BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Waits `pause` with the messages of the thread handled meanwhile; false when the event loop
  // was asked to end.
  bool pump_for(std::chrono::steady_clock::duration pause);
  [[noreturn]] void quit(int exit_code);

  static inline Webview2App* instance_ = nullptr;

  HWND messages_ = nullptr;
  bool com_initialised_ = false;
  HMODULE loader_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace velko::host::webview2
