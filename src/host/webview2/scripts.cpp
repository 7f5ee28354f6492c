// The page scripts every document of the window gets before its own.
#include <memory>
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
  // Shared with the completion handlers: when one add fails at once, this function returns
  // while the runtime still owes the completions of the earlier ones.
  struct Adds {
    std::size_t pending = 0;
    HRESULT outcome = S_OK;
  };
  auto adds = std::make_shared<Adds>();
  for (const std::string& script : scripts) {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [adds](HRESULT error, LPCWSTR) {
          if (FAILED(error)) adds->outcome = error;
          --adds->pending;
          return S_OK;
        });
    ++adds->pending;
    HRESULT result = window.webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.Get());
    if (FAILED(result)) return fail("failed to add the page scripts: " + hresult_text(result));
  }
  // The first document must not start before every script is in place.
  pump_until([&] { return adds->pending == 0; });
  if (adds->pending != 0) return fail("the event loop ended while the page scripts were added");
  if (FAILED(adds->outcome)) return fail("failed to add the page scripts: " + hresult_text(adds->outcome));
  return ok();
}

}  // namespace velko::host::webview2
