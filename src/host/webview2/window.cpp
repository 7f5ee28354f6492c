// The WebView2 backend of the host: one Win32 window per webview, the environment and its
// controller, the page API and channel scripts, the application's own scheme and the exit
// request. This file: the window classes, the windows themselves and the end of the program.

#include "host/backend.hpp"
#include "host/webview2/dpi.hpp"
#include "host/webview2/hresult_text.hpp"
#include "host/webview2/runtime_rules.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {
namespace {

// The icon group the resources carry for the program.
constexpr WORD kIconResource = 32512;

std::string last_error_text() { return hresult_text(HRESULT_FROM_WIN32(GetLastError())); }

}  // namespace

Webview2App::~Webview2App() {
  if (com_initialised_) CoUninitialize();
}

Status Webview2App::init() {
  instance_ = this;
  // The webview's interfaces are apartment-threaded: the window's thread owns them.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) return fail("failed to initialise COM: " + hresult_text(result));
  com_initialised_ = true;

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = module;
  window_class.hIcon = LoadIconW(module, MAKEINTRESOURCEW(kIconResource));
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) return fail("failed to register the window class: " + last_error_text());

  WNDCLASSEXW message_class{};
  message_class.cbSize = sizeof message_class;
  message_class.lpfnWndProc = message_procedure;
  message_class.hInstance = module;
  message_class.lpszClassName = kMessageClass;
  if (!RegisterClassExW(&message_class)) return fail("failed to register the window class: " + last_error_text());
  // A message-only window rather than thread messages: those are lost while a modal loop (a
  // window being dragged or resized) runs.
  messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (!messages_) return fail("failed to create the message window: " + last_error_text());
  handle_ = std::make_shared<HandleBackend>(channel_, messages_);
  return ok();
}

Status Webview2App::create_window(const WindowSettings& settings) {
  auto env = environment();
  if (!env) return fail(env.error());

  Webview2Window& window = add_window(*this, settings.label);
  window.min_inner_ = {settings.min_inner_width, settings.min_inner_height};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const DWORD ex_style = 0;
  // Created hidden at the base DPI, then sized for the DPI of the monitor it landed on; shown
  // only once its webview exists, so a failure leaves no window behind.
  window.window_ = CreateWindowExW(ex_style, kWindowClass, to_wide(settings.title).c_str(), style, CW_USEDEFAULT,
                                   CW_USEDEFAULT, settings.inner_width, settings.inner_height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), &window);
  if (!window.window_) {
    forget_window(window);
    return fail("failed to create the window: " + last_error_text());
  }
  window.settings_ = settings;
  PostTask post = [backend = handle_](std::function<void()> task) {
    return backend->post_to_main_thread(std::move(task));
  };
  window.downloads_ = std::make_unique<DownloadGuard>(window.window_, post);
  window.navigations_ = std::make_unique<NavigationGuard>();
  window.frames_ = std::make_unique<FrameGuard>(window.window_, post);
  window.recovery_ = std::make_unique<CrashRecovery>(
      window.window_, settings.url, post,
      [this, &window](bool make_again) { return replace_webview(window, make_again); },
      [&window](ICoreWebView2* webview, const std::string& url) { window.navigations_->navigate(webview, url); },
      time_limits().long_hang);
  unsigned dpi = window_dpi(window.window_);
  Size outer = outer_size(scale_for_dpi(Size{settings.inner_width, settings.inner_height}, dpi),
                          frame_insets(style, ex_style, dpi));
  SetWindowPos(window.window_, nullptr, 0, 0, outer.width, outer.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (Status status = attach_webview(window, settings); !status) {
    // Gone without the steps of a window the user closed: the caller reports the failure, so
    // the last window's end must not end the program first (with status 0), and the window's
    // procedure must not meet its state after it was freed.
    HWND handle = window.window_;
    if (window.controller_) window.controller_->Close();
    SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
    DestroyWindow(handle);
    forget_window(window);
    return status;
  }
  open_window(window);
  ShowWindow(window.window_, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  // The first ShowWindow of a process takes the show state its starter asked for (a shortcut
  // says "normal"), whatever we pass; the second is ours.
  if (settings.maximized && !IsZoomed(window.window_)) ShowWindow(window.window_, SW_SHOWMAXIMIZED);
  UpdateWindow(window.window_);
  window.fit_to_client();
  window.navigations_->navigate(window.webview_.Get(), settings.url);
  return ok();
}

void Webview2App::quit(int exit_code) {
  for (Webview2Window& window : windows_) {
    if (window.controller_) window.controller_->Close();
  }
  run_before_exit();
  // Nothing is saved at exit; the webview's own processes end with their host.
  ExitProcess(static_cast<UINT>(exit_code));
}

void Webview2App::run() {
  PostMessageW(messages_, kSetupMessage, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  quit(static_cast<int>(message.wParam));
}

}  // namespace velko::host::webview2

namespace velko::host {

Result<std::unique_ptr<Application>> make_backend_application(config::AppConfig config, CommandHandler handler,
                                                              SetupStep setup, ExitStep before_exit) {
  auto app = std::make_unique<webview2::Webview2App>(std::move(config), std::move(handler), std::move(setup),
                                                     std::move(before_exit));
  if (Status status = app->init(); !status) return fail(status.error());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace velko::host
