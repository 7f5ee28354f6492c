// The WebView2 environment: the runtime's loader, the user data folder and the options the
// browser process starts with.
#include <shlobj.h>

#include "host/webview2/bulk_lane.hpp"
#include "host/webview2/environment_options.hpp"
#include "host/webview2/hresult_text.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {
namespace {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace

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
  std::vector<std::wstring> bulk_origins;
  for (const std::string& origin : bulk_allowed_origins(config_.policy)) bulk_origins.push_back(to_wide(origin));
  ComPtr<ICoreWebView2EnvironmentOptions> options = make_environment_options(std::move(bulk_origins));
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
  result = create(nullptr, data_folder.c_str(), options.Get(), handler.Get());
  if (FAILED(result)) return fail("the WebView2 runtime is not available: " + hresult_text(result));
  pump_until([&] { return finished; });
  if (!finished) return fail("the event loop ended while the WebView2 environment was created");
  if (FAILED(outcome)) return fail("failed to create the WebView2 environment: " + hresult_text(outcome));
  return environment_;
}

}  // namespace velko::host::webview2
