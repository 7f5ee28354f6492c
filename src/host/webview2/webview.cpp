// The window's webview: made at start-up and again after its browser process ended, with the
// same scripts, handlers and guards each time.
#include <cstdio>
#include <memory>

#include "build_settings.hpp"
#include "host/webview2/browser_features.hpp"
#include "host/webview2/hresult_text.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {

Status Webview2App::attach_webview(Webview2Window& window, const WindowSettings& settings) {
  // Shared with the completion handler, which may run after this function stopped waiting.
  struct Creation {
    bool finished = false;
    HRESULT outcome = E_FAIL;
    ComPtr<ICoreWebView2Controller> controller;
  };
  auto creation = std::make_shared<Creation>();
  auto handler =
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [creation](HRESULT error, ICoreWebView2Controller* controller) {
            creation->outcome = SUCCEEDED(error) && !controller ? E_POINTER : error;
            if (SUCCEEDED(creation->outcome)) creation->controller = controller;
            creation->finished = true;
            return S_OK;
          });
  HRESULT result = environment_->CreateCoreWebView2Controller(window.window_, handler.Get());
  if (SUCCEEDED(result)) pump_until([&] { return creation->finished; });
  if (SUCCEEDED(result) && !creation->finished) return fail("the event loop ended while the webview was created");
  if (FAILED(result) || FAILED(creation->outcome)) {
    return fail("failed to create the webview: " + hresult_text(FAILED(result) ? result : creation->outcome));
  }
  window.controller_ = creation->controller;
  result = window.controller_->get_CoreWebView2(&window.webview_);
  if (FAILED(result)) return fail("failed to create the webview: " + hresult_text(result));

  // Before anything can reach the page: the first document must not see a browser's defaults.
  const DeveloperTools tools = velko::settings::kDeveloperTools ? DeveloperTools::kOn : DeveloperTools::kOff;
  result = restrict_settings(window.webview_.Get(), tools);
  if (FAILED(result)) return fail("failed to set up the webview: " + hresult_text(result));
  if (tools == DeveloperTools::kOn) {
    result = open_developer_tools_on_keys(window.controller_.Get());
    if (FAILED(result)) return fail("failed to set up the webview: " + hresult_text(result));
  }

  if (Status status = add_page_scripts(window, settings); !status) return status;
  if (Status status = route_page(window); !status) return status;
  result = window.navigations_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's navigations: " + hresult_text(result));
  result = window.downloads_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's downloads: " + hresult_text(result));
  result = window.frames_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's dialogs: " + hresult_text(result));
  result = window.recovery_->watch(window.webview_.Get());
  if (FAILED(result)) return fail("failed to watch the webview's processes: " + hresult_text(result));
  result = guard_context_menus(window.webview_.Get(), tools);
  if (FAILED(result)) return fail("failed to guard the webview's context menu: " + hresult_text(result));
  result = guard_permissions(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's permissions: " + hresult_text(result));
  result = guard_external_schemes(window.webview_.Get());
  if (FAILED(result)) return fail("failed to guard the webview's external schemes: " + hresult_text(result));
  return ok();
}

void Webview2App::close_webview(Webview2Window& window) {
  if (window.controller_) window.controller_->Close();
  window.controller_.Reset();
  window.webview_.Reset();
  // Answers still owed to the dead document are dropped, as after a navigation.
  window.link_->document_changed();
  channel_.document_changed(&window);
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

}  // namespace velko::host::webview2
