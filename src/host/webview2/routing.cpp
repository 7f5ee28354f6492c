// What reaches the host from the page: the channel's messages, the documents that replace each
// other, and requests for the application's own content and the bulk lane.
#include <shlwapi.h>

#include "host/app_scheme.hpp"
#include "host/webview2/bulk_scheme.hpp"
#include "host/webview2/hresult_text.hpp"
#include "host/webview2/webview2_app.hpp"

namespace velko::host::webview2 {
namespace {

constexpr wchar_t kAppFilter[] = L"app://localhost/*";

// The form with request source kinds raises the event for the requests of every frame; the
// deprecated one, all a runtime before ICoreWebView2_22 has, only for the main frame and the
// frames of its origin. The handlers decide the same either way.
HRESULT add_resource_filter(ICoreWebView2* webview, const wchar_t* uri) {
  if (auto webview22 = query<ICoreWebView2_22>(webview, IID_ICoreWebView2_22)) {
    // Documents, frames and their dedicated workers; no service or shared worker, which no
    // document of ours starts and whose requests no webview would own.
    return webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  }
  return webview->AddWebResourceRequestedFilter(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

}  // namespace

Status Webview2App::route_page(Webview2Window& window) {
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
            channel_.document_changed(&window);
            return S_OK;
          })
          .Get(),
      &token);
  HRESULT result = add_resource_filter(window.webview_.Get(), kAppFilter);
  if (FAILED(result)) return fail("failed to serve the application's content: " + hresult_text(result));
  result = add_resource_filter(window.webview_.Get(), bulk_filter().c_str());
  if (FAILED(result)) return fail("failed to set up the command channel: " + hresult_text(result));
  window.webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (is_bulk_lane_request(args)) {
              serve_bulk_lane(channel_, window_of(sender), *this, environment_.Get(), args);
            } else {
              serve_app_scheme(sender, args);
            }
            return S_OK;
          })
          .Get(),
      &token);
  return ok();
}

void Webview2App::on_web_message(Webview2Window& window, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString text;
  // Only strings: the channel script sends nothing else, and a structured value would lose
  // the exactness the commands rely on.
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
  std::string message = to_utf8(text.get());
  // This event carries the top-level document's messages only, so frames never get the secret;
  // it is the secret of the document the webview shows now, and goes to no later one.
  if (window.link_->answer_secret_request(message, [this, &window] { return channel_.bulk_secret(window); })) return;
  // Likewise only the top-level document's word: a frame cannot make its data: downloads the
  // document's.
  if (auto link = split_data_link(message)) return window.downloads_->note_data_link(*link);
  CoTaskString source;
  if (FAILED(args->get_Source(source.put()))) return;

  window.link_->receive(message, to_utf8(source.get()), [this, &window](std::string_view text, Responder& responder) {
    channel_.handle(window, *this, text, responder);
  });
}

void Webview2App::serve_app_scheme(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return;
  CoTaskString uri;
  if (FAILED(request->get_Uri(uri.put()))) return;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  CoTaskString top;
  bool readable = SUCCEEDED(args->get_ResourceContext(&context)) && SUCCEEDED(sender->get_Source(top.put()));
  AppSchemeResponse answer =
      readable && serves_app_content(context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, to_utf8(top.get()))
          ? app_scheme_response(config_.assets, to_utf8(uri.get()))
          : app_content_refused();

  ComPtr<IStream> stream;
  if (answer.status == 200) {
    stream.Attach(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(
          stream.Get(), answer.status, to_wide(answer.reason).c_str(),
          to_wide(answer.content_type.empty() ? "" : "Content-Type: " + answer.content_type).c_str(), &response))) {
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

}  // namespace velko::host::webview2
