// The page scripts every document of the window gets before its own.
#include <vector>

#include "host/webview2/hresult_text.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {

Status Webview2App::add_page_scripts(Webview2Window& window, const WindowSettings& settings) {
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
    HRESULT result = window.webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.Get());
    if (FAILED(result)) return fail("failed to add the page scripts: " + hresult_text(result));
  }
  // The first document must not start before every script is in place.
  pump_until([&] { return pending == 0; });
  if (pending != 0) return fail("the event loop ended while the page scripts were added");
  if (FAILED(script_outcome)) return fail("failed to add the page scripts: " + hresult_text(script_outcome));
  return ok();
}

}  // namespace velko::host::webview2
