// The WebView2 environment: the runtime's loader, the runtime's version, the user data folder
// and the options the browser process starts with.
#include <shlobj.h>

#include <chrono>

#include "host/webview2/bulk_lane.hpp"
#include "host/webview2/environment_options.hpp"
#include "host/webview2/hresult_text.hpp"
#include "host/webview2/runtime_rules.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {
namespace {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using GetVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CompareVersionsFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, int*);

template <class F>
F loader_function(HMODULE loader, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(loader, name)));
}

std::string loader_missing(DWORD error) {
  return "the WebView2 runtime is not available: WebView2Loader.dll: " + hresult_text(HRESULT_FROM_WIN32(error));
}

// The installed runtime against the floor, before anything is asked of it: an older one would
// start and then fail wherever an interface it lacks is needed.
Status check_runtime(HMODULE loader) {
  auto get_version = loader_function<GetVersionFunction>(loader, "GetAvailableCoreWebView2BrowserVersionString");
  auto compare = loader_function<CompareVersionsFunction>(loader, "CompareBrowserVersions");
  if (!get_version || !compare) return fail(loader_missing(ERROR_PROC_NOT_FOUND));
  CoTaskString found;
  HRESULT result = get_version(nullptr, found.put());
  // An older loader reports a missing runtime as success with no version.
  if (FAILED(result) || !*found.get()) {
    std::string refusal = runtime_refusal("");
    if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      refusal += " (" + hresult_text(result) + ")";
    }
    return fail(refusal);
  }
  // The loader's own comparison: it knows the runtime's version format, channel names included.
  int order = 0;
  result = compare(found.get(), to_wide(kRuntimeFloor).c_str(), &order);
  if (FAILED(result) || order < 0) return fail(runtime_refusal(to_utf8(found.get())));
  return ok();
}

// One asynchronous creation, shared with its completion handler: the handler may still run
// after the caller stopped waiting for it.
struct Creation {
  bool finished = false;
  HRESULT outcome = E_FAIL;
  ComPtr<ICoreWebView2Environment> environment;
};

}  // namespace

Result<ComPtr<ICoreWebView2Environment>> Webview2App::environment() {
  if (environment_) return environment_;
  // The loader is found beside the program or in the system folder only, never in the
  // current folder or along the search path.
  if (!loader_) {
    loader_ = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader_) return fail(loader_missing(GetLastError()));
  }
  auto create = loader_function<CreateEnvironmentFunction>(loader_, "CreateCoreWebView2EnvironmentWithOptions");
  if (!create) return fail(loader_missing(GetLastError()));
  if (Status status = check_runtime(loader_); !status) return fail(status.error());

  // Cookies, storage and cache per user, in a folder named by the identifier.
  PWSTR local = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(result)) {
    CoTaskMemFree(local);
    return fail("failed to find the local application data folder: " + hresult_text(result));
  }
  std::wstring data_folder = std::wstring(local) + L"\\" + to_wide(config_.shell.identifier);
  CoTaskMemFree(local);

  std::vector<std::wstring> bulk_origins;
  for (const std::string& origin : bulk_allowed_origins(config_.policy)) bulk_origins.push_back(to_wide(origin));
  ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options(std::move(bulk_origins));
  BusyFolderRetry retry(BusyFolderRetry::Clock::now(), time_limits().busy_data_folder);
  for (;;) {
    auto creation = std::make_shared<Creation>();
    auto handler =
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [creation](HRESULT error, ICoreWebView2Environment* created) {
              creation->outcome = SUCCEEDED(error) && !created ? E_POINTER : error;
              if (SUCCEEDED(creation->outcome)) creation->environment = created;
              creation->finished = true;
              return S_OK;
            });
    result = create(nullptr, data_folder.c_str(), options.Get(), handler.Get());
    if (SUCCEEDED(result)) {
      pump_until([&] { return creation->finished; });
      if (!creation->finished) return fail("the event loop ended while the WebView2 environment was created");
      if (SUCCEEDED(creation->outcome)) {
        environment_ = creation->environment;
        return environment_;
      }
    }
    HRESULT error = FAILED(result) ? result : creation->outcome;
    // The old browser process lets go of the data folder once it has ended.
    if (auto pause = retry.after(error, BusyFolderRetry::Clock::now())) {
      if (!pump_for(*pause)) return fail("the event loop ended while the WebView2 environment was created");
      continue;
    }
    if (FAILED(result)) return fail("the WebView2 runtime is not available: " + hresult_text(result));
    return fail("failed to create the WebView2 environment: " + hresult_text(creation->outcome));
  }
}

bool Webview2App::pump_for(std::chrono::steady_clock::duration pause) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + pause;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
        WAIT_OBJECT_0) {
      continue;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Left for the loop that owns the thread.
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace velko::host::webview2
