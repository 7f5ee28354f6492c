#include "host/webview2/bulk_scheme.hpp"

#include <shlwapi.h>

#include "host/webview2/bulk_lane.hpp"
#include "host/webview2/stream_body.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {
namespace {

void respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
             const BulkResponse& answer) {
  ComPtr<IStream> stream;
  if (!answer.body.empty()) {
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), answer.status,
                                                       to_wide(bulk_status_reason(answer.status)).c_str(),
                                                       to_wide(bulk_response_headers(answer)).c_str(), &response))) {
    args->put_Response(response.Get());
  }
}

}  // namespace

std::wstring bulk_filter() { return to_wide(std::string(kBulkScheme) + "://*"); }

bool is_bulk_lane_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return false;
  CoTaskString uri;
  if (FAILED(request->get_Uri(uri.put()))) return false;
  // The webview gives the address normalised, its scheme in lower case.
  const std::string address = os::narrow(uri.get());
  return address.starts_with(kBulkScheme) && address.substr(kBulkScheme.size()).starts_with(":");
}

void serve_bulk_lane(HostCore& core, WebviewPort* webview, App& app, ICoreWebView2Environment* environment,
                     ICoreWebView2WebResourceRequestedEventArgs* args) {
  BulkResponse answer;
  try {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (webview && SUCCEEDED(args->get_Request(&request))) {
      CoTaskString method;
      if (FAILED(request->get_Method(method.put()))) return respond(environment, args, answer);
      ComPtr<ICoreWebView2HttpRequestHeaders> headers;
      if (FAILED(request->get_Headers(&headers))) return respond(environment, args, answer);
      // No content is a request without a body, which the core refuses.
      ComPtr<IStream> body;
      if (FAILED(request->get_Content(&body))) body.Reset();
      const std::string method_text = os::narrow(method.get());
      const std::string origin = header_value(headers.Get(), L"Origin");
      BulkRequest bulk{.method = method_text, .origin = origin, .read_body = {}, .rewind_body = {}};
      read_body_from(bulk, body.Get());
      answer = core.handle_bulk(*webview, app, bulk);
    }
  } catch (...) {
    // Whatever the command did is not known: nothing the page could take for its answer.
    answer = BulkResponse{.status = 500, .allow_origin = {}, .body = {}};
  }
  respond(environment, args, answer);
}

}  // namespace velko::host::webview2
