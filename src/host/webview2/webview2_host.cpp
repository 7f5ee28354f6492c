// The WebView2 backend of the host: one Win32 window per webview, the environment and its
// controller, the page API and channel scripts, the application's own scheme and the exit
// request.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <array>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/backend.hpp"
#include "host/core.hpp"
#include "host/host.hpp"
#include "host/webview2/app_scheme.hpp"
#include "host/webview2/bulk_lane.hpp"
#include "host/webview2/bulk_scheme.hpp"
#include "host/webview2/com.hpp"
#include "host/webview2/page_channel.hpp"
#include "host/webview2/web_guards.hpp"
#include "host/webview2/window_metrics.hpp"
#include "os/win32.hpp"

namespace velko::host {
extern const std::string_view kPageApiScript;
namespace webview2 {
extern const std::string_view kChannelScript;
}
}  // namespace velko::host

namespace velko::host::webview2 {
namespace {

constexpr wchar_t kWindowClass[] = L"velko-voting-window";
constexpr wchar_t kMessageClass[] = L"velko-voting-messages";
// Posted to the message window: run the setup step, end the application.
constexpr UINT kSetupMessage = WM_APP + 1;
constexpr UINT kExitMessage = WM_APP + 2;
// Work handed to the window's thread; the message's WPARAM owns a std::function<void()>.
constexpr UINT kTaskMessage = WM_APP + 3;
// The icon group the resources carry for the program.
constexpr WORD kIconResource = 32512;
constexpr wchar_t kAppScheme[] = L"app";
constexpr wchar_t kAppFilter[] = L"app://localhost/*";

std::string to_utf8(std::wstring_view text) { return os::narrow(text); }

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : to_utf8(text) + " (" + code + ")";
}

// --- DPI: looked up at run time, so the program still starts where a function is missing. ---

template <class F>
F user32_function(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

void become_dpi_aware() {
  // The manifest declares no DPI awareness; without this the system would stretch a 96-DPI
  // bitmap of the page on every scaled monitor.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = user32_function<SetContext>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set_aware = user32_function<SetAware>("SetProcessDPIAware")) set_aware();
}

unsigned window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get_dpi = user32_function<GetDpi>("GetDpiForWindow");
  if (get_dpi) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC dc = GetDC(window);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

FrameInsets frame_insets(DWORD style, DWORD ex_style, unsigned dpi) {
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<Adjust>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, 0, 0};
  if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return {.left = -rect.left, .top = -rect.top, .right = rect.right, .bottom = rect.bottom};
}

class Webview2App;

// The options object the environment reads: only the application's schemes are registered; no
// browser arguments, language or proxy of ours.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> allowed_origins)
      : ComObject({IID_ICoreWebView2CustomSchemeRegistration}),
        name_(std::move(name)),
        allowed_origins_(std::move(allowed_origins)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_task_copy(name_, name); }
  // A secure context, as pages of the application's own origin are on Linux; https pages may
  // fetch from it without a mixed-content block.
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return value ? (*value = TRUE, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // Requests that carry an Origin header (every POST does) are sent only from these origins.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * allowed_origins_.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
      if (HRESULT copied = co_task_copy(allowed_origins_[i], &list[i]); FAILED(copied)) {
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return copied;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  // "app://localhost/..." has a host, so the origin is "app://localhost".
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    return value ? (*value = TRUE, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::wstring name_;
  std::vector<std::wstring> allowed_origins_;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // The application's own scheme takes no request with an origin; the bulk lane's takes those
  // of the pages the policy may let use it.
  explicit EnvironmentOptions(std::vector<std::wstring> bulk_origins)
      : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}) {
    schemes_[0].Attach(new SchemeRegistration(kAppScheme, {}));
    schemes_[1].Attach(new SchemeRegistration(to_wide(kBulkScheme), std::move(bulk_origins)));
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return co_task_copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_task_copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  // The runtime refuses to start when it is older than the interfaces this build uses.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(VELKO_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return value ? (*value = FALSE, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    if (!count || !out) return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * schemes_.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].Get();
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *out = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  std::array<ComPtr<ICoreWebView2CustomSchemeRegistration>, 2> schemes_;
};

class Webview2Window final : public WebviewPort {
 public:
  Webview2Window(Webview2App& app, std::string label) : app_(app), label_(std::move(label)) {}

  std::string_view label() const override { return label_; }
  std::string_view window_label() const override { return label_; }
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
  std::string label_;
  HWND window_ = nullptr;
  Size min_inner_;  // logical pixels
  // Kept for a webview made again after its browser process ended.
  WindowSettings settings_;
  std::unique_ptr<DownloadGuard> downloads_;
  std::unique_ptr<NavigationGuard> navigations_;
  std::unique_ptr<CrashRecovery> recovery_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  // Posts to whatever document is current; the link keeps answers to the one that asked.
  std::shared_ptr<PageLink> link_ = PageLink::make([this](const std::string& text) {
    if (webview_) webview_->PostWebMessageAsString(to_wide(text).c_str());
  });
};

class Webview2App final : public App, public Application {
 public:
  Webview2App(config::AppConfig config, CommandHandler handler, SetupStep setup, ExitStep before_exit)
      : config_(std::move(config)),
        core_(config_, std::move(handler)),
        setup_(std::move(setup)),
        before_exit_(std::move(before_exit)) {}
  ~Webview2App() override;

  Status init();

  const config::AppConfig& config() const override { return config_; }
  AppHandle handle() override { return AppHandle(handle_backend_); }
  Status create_window(const WindowSettings& settings) override;
  [[noreturn]] void run() override;

 private:
  struct HandleBackend final : AppHandle::Backend {
    explicit HandleBackend(HWND messages) : messages(messages) {}
    bool emit(const std::string& event, const std::string& payload_json) override {
      instance()->core_.emit(event, payload_json);
      return true;
    }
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
  // The browser process is gone, and the window's webview with it.
  ComPtr<ICoreWebView2> replace_webview(Webview2Window& window, bool make_again);
  void close_webview(Webview2Window& window);
  void on_web_message(Webview2Window& window, ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve_app_scheme(ICoreWebView2WebResourceRequestedEventArgs* args);
  Webview2Window* window_of(ICoreWebView2* sender);
  // Runs the message loop until `done` holds; window creation waits for the webview's
  // asynchronous steps this way, so the setup step gets their outcome.
  template <class Predicate>
  void pump_until(Predicate done);
  [[noreturn]] void quit(int exit_code);

  static inline Webview2App* instance_ = nullptr;

  config::AppConfig config_;
  HostCore core_;
  SetupStep setup_;
  ExitStep before_exit_;
  HWND messages_ = nullptr;
  std::shared_ptr<HandleBackend> handle_backend_;
  bool com_initialised_ = false;
  HMODULE loader_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  std::list<Webview2Window> windows_;
};

Webview2App::~Webview2App() {
  if (com_initialised_) CoUninitialize();
}

Status Webview2App::init() {
  instance_ = this;
  become_dpi_aware();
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
  window_class.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                       LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) return fail("failed to register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));

  WNDCLASSEXW message_class{};
  message_class.cbSize = sizeof message_class;
  message_class.lpfnWndProc = message_procedure;
  message_class.hInstance = module;
  message_class.lpszClassName = kMessageClass;
  if (!RegisterClassExW(&message_class)) return fail("failed to register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  // A message-only window rather than thread messages: those are lost while a modal loop (a
  // window being dragged or resized) runs.
  messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (!messages_) return fail("failed to create the message window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  handle_backend_ = std::make_shared<HandleBackend>(messages_);
  return ok();
}

template <class Predicate>
void Webview2App::pump_until(Predicate done) {
  MSG message;
  while (!done()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Result<ComPtr<ICoreWebView2Environment>> Webview2App::environment() {
  if (environment_) return environment_;
  // The loader is found beside the program or in the system folder only, never in the
  // current folder or along the search path.
  if (!loader_) {
    loader_ = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader_) {
      return fail("the WebView2 runtime is not available: WebView2Loader.dll: " +
                  hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
  }
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    return fail("the WebView2 runtime is not available: WebView2Loader.dll: " +
                hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }

  // Cookies, storage and cache per user, in a folder named by the identifier.
  PWSTR local = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(result)) {
    CoTaskMemFree(local);
    return fail("failed to find the local application data folder: " + hresult_text(result));
  }
  std::wstring data_folder = std::wstring(local) + L"\\" + to_wide(config_.shell.identifier);
  CoTaskMemFree(local);

  bool finished = false;
  HRESULT outcome = E_FAIL;
  ComPtr<EnvironmentOptions> options;
  std::vector<std::wstring> bulk_origins;
  for (const std::string& origin : bulk_allowed_origins(config_.policy)) bulk_origins.push_back(to_wide(origin));
  options.Attach(new EnvironmentOptions(std::move(bulk_origins)));
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, &finished, &outcome](HRESULT error, ICoreWebView2Environment* created) {
        outcome = error;
        if (SUCCEEDED(error) && created) environment_ = created;
        if (SUCCEEDED(error) && !created) outcome = E_POINTER;
        finished = true;
        return S_OK;
      });
  result = create(nullptr, data_folder.c_str(), static_cast<ICoreWebView2EnvironmentOptions*>(options.Get()),
                  handler.Get());
  if (FAILED(result)) return fail("the WebView2 runtime is not available: " + hresult_text(result));
  pump_until([&] { return finished; });
  if (!finished) return fail("the event loop ended while the WebView2 environment was created");
  if (FAILED(outcome)) return fail("failed to create the WebView2 environment: " + hresult_text(outcome));
  return environment_;
}

Status Webview2App::create_window(const WindowSettings& settings) {
  auto env = environment();
  if (!env) return fail(env.error());

  Webview2Window& window = windows_.emplace_back(*this, settings.label);
  window.min_inner_ = {settings.min_inner_width, settings.min_inner_height};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const DWORD ex_style = 0;
  // Created hidden at the base DPI, then sized for the DPI of the monitor it landed on; shown
  // only once its webview exists, so a failure leaves no window behind.
  window.window_ = CreateWindowExW(ex_style, kWindowClass, to_wide(settings.title).c_str(), style, CW_USEDEFAULT,
                                   CW_USEDEFAULT, settings.inner_width, settings.inner_height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), &window);
  if (!window.window_) {
    windows_.pop_back();
    return fail("failed to create the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  window.settings_ = settings;
  PostTask post = [backend = handle_backend_](std::function<void()> task) {
    return backend->post_to_main_thread(std::move(task));
  };
  window.downloads_ = std::make_unique<DownloadGuard>(window.window_, post);
  window.navigations_ = std::make_unique<NavigationGuard>();
  window.recovery_ = std::make_unique<CrashRecovery>(
      window.window_, settings.url, post,
      [this, &window](bool make_again) { return replace_webview(window, make_again); },
      [&window](ICoreWebView2* webview, const std::string& url) { window.navigations_->navigate(webview, url); });
  unsigned dpi = window_dpi(window.window_);
  Size outer = outer_size(scale_for_dpi(Size{settings.inner_width, settings.inner_height}, dpi),
                          frame_insets(style, ex_style, dpi));
  SetWindowPos(window.window_, nullptr, 0, 0, outer.width, outer.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (Status status = attach_webview(window, settings); !status) {
    HWND handle = window.window_;
    windows_.pop_back();
    DestroyWindow(handle);
    return status;
  }
  core_.add_webview(&window);
  ShowWindow(window.window_, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  // The first ShowWindow of a process takes the show state its starter asked for (a shortcut
  // says "normal"), whatever we pass; the second is ours.
  if (settings.maximized && !IsZoomed(window.window_)) ShowWindow(window.window_, SW_SHOWMAXIMIZED);
  UpdateWindow(window.window_);
  window.fit_to_client();
  window.navigations_->navigate(window.webview_.Get(), settings.url);
  return ok();
}

Status Webview2App::attach_webview(Webview2Window& window, const WindowSettings& settings) {
  bool finished = false;
  HRESULT outcome = E_FAIL;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [&](HRESULT error, ICoreWebView2Controller* controller) {
        outcome = SUCCEEDED(error) && !controller ? E_POINTER : error;
        if (SUCCEEDED(outcome)) window.controller_ = controller;
        finished = true;
        return S_OK;
      });
  HRESULT result = environment_->CreateCoreWebView2Controller(window.window_, handler.Get());
  if (SUCCEEDED(result)) pump_until([&] { return finished; });
  if (SUCCEEDED(result) && !finished) return fail("the event loop ended while the webview was created");
  if (FAILED(result) || FAILED(outcome)) {
    return fail("failed to create the webview: " + hresult_text(FAILED(result) ? result : outcome));
  }
  result = window.controller_->get_CoreWebView2(&window.webview_);
  if (FAILED(result)) return fail("failed to create the webview: " + hresult_text(result));

  // Scripts run in the order added, before the document's own: the channel, the page API,
  // then the window's own scripts.
  std::vector<std::string> scripts;
  scripts.push_back(guard_top_frame(kChannelScript));
  if (config_.shell.app.global_page_api) {
    for (std::string_view script : config_.page_api_scripts) scripts.push_back(guard_top_frame(script));
  }
  for (const InitScript& script : settings.init_scripts) {
    scripts.emplace_back(script.top_frame_only ? guard_top_frame(script.source) : std::string(script.source));
  }
  std::size_t pending = scripts.size();
  HRESULT script_outcome = S_OK;
  for (const std::string& script : scripts) {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&](HRESULT error, LPCWSTR) {
          if (FAILED(error)) script_outcome = error;
          --pending;
          return S_OK;
        });
    result = window.webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.Get());
    if (FAILED(result)) return fail("failed to add the page scripts: " + hresult_text(result));
  }
  // The first document must not start before every script is in place.
  pump_until([&] { return pending == 0; });
  if (pending != 0) return fail("the event loop ended while the page scripts were added");
  if (FAILED(script_outcome)) return fail("failed to add the page scripts: " + hresult_text(script_outcome));

  EventRegistrationToken token{};
  // Only the top-level document's messages: no frame gets a handler of its own.
  window.webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                   ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this, &window](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            on_web_message(window, args);
            return S_OK;
          })
          .Get(),
      &token);
  // Raised before any script of the new document runs: answers still owed to the old one are
  // dropped from here on, and its event listeners are gone.
  window.webview_->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this, &window](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            window.link_->document_changed();
            core_.document_changed(&window);
            return S_OK;
          })
          .Get(),
      &token);
  result = window.webview_->AddWebResourceRequestedFilter(kAppFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return fail("failed to serve the application's content: " + hresult_text(result));
  result = window.webview_->AddWebResourceRequestedFilter(bulk_filter().c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return fail("failed to set up the command channel: " + hresult_text(result));
  window.webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (is_bulk_lane_request(args)) {
              serve_bulk_lane(core_, window_of(sender), *this, environment_.Get(), args);
            } else {
              serve_app_scheme(args);
            }
            return S_OK;
          })
          .Get(),
      &token);
  result = window.navigations_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's navigations: " + hresult_text(result));
  result = window.downloads_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's downloads: " + hresult_text(result));
  result = window.recovery_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to watch the webview's processes: " + hresult_text(result));
  return ok();
}

void Webview2App::close_webview(Webview2Window& window) {
  if (window.controller_) window.controller_->Close();
  window.controller_.Reset();
  window.webview_.Reset();
  // Answers still owed to the dead document are dropped, as after a navigation.
  window.link_->document_changed();
  core_.document_changed(&window);
}

ComPtr<ICoreWebView2> Webview2App::replace_webview(Webview2Window& window, bool make_again) {
  close_webview(window);
  if (!make_again) return nullptr;
  // The start-up steps again, on the same environment, which binds a new browser process.
  Status status = attach_webview(window, window.settings_);
  if (!status) {
    // The environment may have gone with its browser: one more try with a new one.
    close_webview(window);
    environment_.Reset();
    auto env = environment();
    status = env ? attach_webview(window, window.settings_) : fail(env.error());
  }
  if (!status) {
    close_webview(window);
    std::fprintf(stderr, "the webview could not be made again: %s\n", status.error().c_str());
    return nullptr;
  }
  window.fit_to_client();
  return window.webview_;
}

void Webview2App::on_web_message(Webview2Window& window, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString text;
  // Only strings: the channel script sends nothing else, and a structured value would lose
  // the exactness the commands rely on.
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
  std::string message = to_utf8(text.get());
  // This event carries the top-level document's messages only, so frames never get the secret;
  // it is the secret of the document the webview shows now, and goes to no later one.
  if (window.link_->answer_secret_request(message, [this, &window] { return core_.bulk_secret(window); })) return;
  CoTaskString source;
  if (FAILED(args->get_Source(source.put()))) return;

  window.link_->receive(message, to_utf8(source.get()), [this, &window](std::string_view text, Responder& responder) {
    core_.handle(window, *this, text, responder);
  });
}

void Webview2App::serve_app_scheme(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return;
  CoTaskString uri;
  if (FAILED(request->get_Uri(uri.put()))) return;
  AppSchemeResponse answer = app_scheme_response(config_.assets, to_utf8(uri.get()));

  ComPtr<IStream> stream;
  if (answer.status == 200) {
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.Get(), answer.status, to_wide(answer.reason).c_str(),
                                                        to_wide(answer.headers).c_str(), &response))) {
    args->put_Response(response.Get());
  }
}

Webview2Window* Webview2App::window_of(ICoreWebView2* sender) {
  // Compared as COM objects: the same webview may come as another pointer of the interface.
  ComPtr<IUnknown> identity;
  if (!sender || FAILED(sender->QueryInterface(IID_PPV_ARGS(&identity)))) return nullptr;
  for (Webview2Window& window : windows_) {
    ComPtr<IUnknown> candidate;
    if (window.webview_ && SUCCEEDED(window.webview_->QueryInterface(IID_PPV_ARGS(&candidate))) &&
        candidate == identity) {
      return &window;
    }
  }
  return nullptr;
}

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
      app.core_.remove_webview(window);
      app.windows_.remove_if([window](const Webview2Window& w) { return &w == window; });
      if (app.windows_.empty()) app.quit(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

LRESULT CALLBACK Webview2App::message_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  Webview2App* app = instance();
  if (app && message == kSetupMessage) {
    // The configuration declares no windows, so the setup step comes first.
    Status status = ok();
    try {
      status = app->setup_ ? app->setup_(*app) : ok();
    } catch (const std::exception& e) {
      status = fail(e.what());
    }
    if (!status) fatal("Failed to setup app: " + status.error());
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

void Webview2App::quit(int exit_code) {
  for (Webview2Window& window : windows_) {
    if (window.controller_) window.controller_->Close();
  }
  try {
    if (before_exit_) before_exit_();
  } catch (...) {
    // The process ends all the same.
  }
  std::fflush(stdout);
  std::fflush(stderr);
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

}  // namespace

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
