// The loader's exports: what the program finds in WebView2Loader.dll.
#include "webview.hpp"

namespace standin {
namespace {

// The runtime the stand-in claims to be (VELKO_WV2_VERSION, "none": not installed; by default
// the one the SDK's interfaces were made for) and how much of the SDK its webview answers
// (VELKO_WV2_INTERFACES).
bool installed() {
  static const bool present = [] {
    std::wstring version = switch_text(L"VELKO_WV2_VERSION");
    runtime().version = version.empty() ? std::wstring(VELKO_WEBVIEW2_TARGET_VERSION) : version;
    runtime().webview_interfaces = static_cast<unsigned>(switch_number(L"VELKO_WV2_INTERFACES", 22));
    return version != L"none";
  }();
  return present;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log("CreateCoreWebView2EnvironmentWithOptions browser folder " + narrow(browser_folder) + ", user data folder " +
      narrow(user_data_folder));
  // The calling thread must be a single-threaded apartment, and the one every later call comes from.
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) {
    violation("environment creation on a thread without COM: CO_E_NOTINITIALIZED");
    return CO_E_NOTINITIALIZED;
  }
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) {
    violation("environment creation on a thread that is not a single-threaded apartment: RPC_E_CHANGED_MODE");
    return RPC_E_CHANGED_MODE;
  }
  if (ui_thread() != 0 && ui_thread() != GetCurrentThreadId()) {
    violation("environment creation on another thread than the first");
  }
  set_ui_thread();
  log(std::string("  apartment: ") + (type == APTTYPE_MAINSTA ? "the main STA" : "an STA") + ", thread " +
      std::to_string(GetCurrentThreadId()));
  if (!installed()) {
    log("  no runtime installed (VELKO_WV2_VERSION=none)");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (!handler) return E_POINTER;
  return create_environment(user_data_folder, options, handler);
}

extern "C" HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browser_folder, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  bool present = installed();
  log("GetAvailableCoreWebView2BrowserVersionString browser folder " + narrow(browser_folder) + ": " +
      (present ? narrow(runtime().version) : "none installed"));
  if (!present) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return co_string(runtime().version, version);
}

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  return GetAvailableCoreWebView2BrowserVersionStringWithOptions(browser_folder, nullptr, version);
}

extern "C" HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
  if (!first || !second || !result) return E_INVALIDARG;
  unsigned a[4] = {}, b[4] = {};
  swscanf(first, L"%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
  swscanf(second, L"%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]);
  *result = 0;
  for (int i = 0; i < 4 && *result == 0; ++i) *result = a[i] < b[i] ? -1 : a[i] > b[i] ? 1 : 0;
  log("CompareBrowserVersions " + narrow(first) + " " + narrow(second) + ": " + std::to_string(*result));
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The last line of a run: the log is complete when it is there.
  if (reason == DLL_PROCESS_DETACH) log_process_exit();
  return TRUE;
}
