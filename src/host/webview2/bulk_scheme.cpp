/*
 * Recognises requests to the lane's scheme and answers them through the command channel.
 * serve_bulk_lane copies the method and headers out of the webview's request, lets the channel
 * decide, and passes the result to respond, which builds the webview's own response object. A
 * request that cannot be read is still answered, with a default BulkResponse.
 */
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
    // SHCreateMemStream copies the bytes and returns a stream with one reference, which Attach
    // takes over without adding another. An empty body leaves the stream null, which makes a
    // response without content.
    stream.Attach(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), answer.status,
                                                       to_wide(bulk_status_reason(answer.status)).c_str(),
                                                       to_wide(bulk_header_lines(answer)).c_str(), &response))) {
    args->put_Response(response.Get());
  }
}

}  // namespace

std::wstring bulk_filter() { return to_wide(std::string(kBulkScheme) + "://*"); }

// A request or address that cannot be read counts as not the lane's.
bool is_bulk_lane_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return false;
  CoTaskString uri;
  if (FAILED(request->get_Uri(uri.put()))) return false;
  // The webview gives the address normalised, its scheme in lower case.
  const std::string address = os::narrow(uri.get());
  return address.starts_with(kBulkScheme) && address.substr(kBulkScheme.size()).starts_with(":");
}

void serve_bulk_lane(CommandChannel& channel, WebviewPort* webview, App& app, ICoreWebView2Environment* environment,
                     ICoreWebView2WebResourceRequestedEventArgs* args) {
  // Stays as it is when `webview` is null or the request cannot be read; the channel is not called
  // then.
  BulkResponse answer;
  try {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (webview && SUCCEEDED(args->get_Request(&request))) {
      CoTaskString method;
      if (FAILED(request->get_Method(method.put()))) return respond(environment, args, answer);
      ComPtr<ICoreWebView2HttpRequestHeaders> headers;
      if (FAILED(request->get_Headers(&headers))) return respond(environment, args, answer);
      // Named locals, so the texts live until handle_bulk has returned. A header the request lacks
      // arrives as an empty text.
      const std::string method_text = os::narrow(method.get());
      const std::string origin = header_value(headers.Get(), L"Origin");
      const std::string content_type = header_value(headers.Get(), L"Content-Type");
      const std::string head = header_value(headers.Get(), to_wide(kBulkHeader).c_str());
      const std::string preflight_method = header_value(headers.Get(), L"Access-Control-Request-Method");
      const std::string preflight_headers = header_value(headers.Get(), L"Access-Control-Request-Headers");
      BulkRequest bulk{.method = method_text,
                       .origin = origin,
                       .content_type = content_type,
                       .head = head,
                       .preflight_method = preflight_method,
                       .preflight_headers = preflight_headers,
                       .read_body = {},
                       .rewind_body = {}};
      // The content is asked for only when the channel reads the body, after every check. No
      // content is a request without a body.
      ComPtr<IStream> body;
      // The function holds `request` and `body` by reference, so `bulk` must not be read from
      // after this block. The pointer it returns is borrowed: `body` keeps the reference.
      read_body_from(bulk, [&request, &body]() -> IStream* {
        if (FAILED(request->get_Content(&body))) body.Reset();
        return body.Get();
      });
      answer = channel.handle_bulk(*webview, app, bulk);
    }
  } catch (...) {
    // Whatever the command did is not known: nothing the page could take for its answer.
    answer = BulkResponse{.status = 500, .allow_origin = {}, .preflight = false, .body = {}};
  }
  respond(environment, args, answer);
}

}  // namespace velko::host::webview2
