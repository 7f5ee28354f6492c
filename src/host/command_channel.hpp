// The part of the host that holds on every platform: reading a channel message, the admission
// check on both the calling document and the webview, the host's own commands and the hand-off
// to the application's command handler. Backends feed it messages and give it their webviews.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "host/bulk_protocol.hpp"
#include "host/host.hpp"

namespace velko::host {

// A webview as the channel needs it; implemented by each backend.
class WebviewPort {
 public:
  virtual ~WebviewPort() = default;
  virtual std::string_view label() const = 0;
  virtual std::string_view window_label() const = 0;
  virtual std::string current_url() const = 0;
  virtual std::string window_title() const = 0;
  virtual bool window_is_maximized() const = 0;
  // Physical pixels of the client area.
  virtual std::pair<int, int> window_inner_size() const = 0;
  // Delivers an event text ({"event":...,"payload":...}) to the page's listeners.
  virtual void deliver_event(const std::string& event_json) = 0;
};

// A call as the page's half of the channel sends it: "<document url>\n<json>".
struct ChannelCall {
  std::string document_url;
  std::string command;
  Arguments arguments;
};
Result<ChannelCall> parse_channel_call(std::string_view text);

// The answer to a call as the page's half of the channel reads it: [true,<json>] or
// [false,"<error>"], one string, so the value arrives exactly as the command made it.
std::string answer_text(bool ok, std::string_view json_or_error);

// True when `url` is on the application's own content origin.
bool is_app_origin(const url::Url& url);

// The origin of a document at `address` as the webviews serialise it: "app://localhost" for
// the application's own pages (whose scheme the URL Standard gives an opaque origin), "null"
// for an opaque origin or an address that does not parse.
std::string document_origin(std::string_view address);

// Commands that may take their argument through the bulk lane, and the key it stands for. Each
// such argument is Base64 text, which may also come decoded, as the bytes of a canonical text
// (padded, nothing but the alphabet): every decoder makes exactly those bytes of such a text,
// so the command need not see it, and the page's own decoder does the work at a fraction of
// the cost of turning the text into a request body.
struct BulkCommand {
  std::string_view command;
  std::string_view key;
};
inline constexpr BulkCommand kBulkCommands[] = {{"velko_update_chunk", "data"}};

// One script a new top-level document gets before its own.
struct PageScript {
  std::string_view source;
  bool top_frame_only = true;
  // The channel's half, in a world of its own where the webview has isolated worlds.
  bool channel_world = false;
};

// Every script each new document of a window gets, in the order they must run: the channel's
// half (`channel_script`, the backend's own), the page API when the configuration gives pages
// the global API, then the window's own scripts.
std::vector<PageScript> page_scripts(const config::AppConfig& config, std::string_view channel_script,
                                     const std::vector<InitScript>& window_scripts);

class CommandChannel {
 public:
  CommandChannel(const config::AppConfig& config, CommandHandler handler)
      : config_(config), handler_(std::move(handler)) {}

  // Handles one call from `webview`; answers through `responder` exactly once.
  void handle(WebviewPort& webview, App& app, std::string_view message, Responder& responder);

  // Handles one bulk-lane request from `webview` (bulk_protocol.hpp): its body is read only
  // when the request has passed every check. Every call that is let in gets exactly one answer
  // in the response.
  BulkResponse handle_bulk(WebviewPort& webview, App& app, const BulkRequest& request);
  // The bulk lane's secret of the document now in `webview`, made when first asked for. Only
  // the channel's isolated half may be given it; a new document gets a new one.
  std::string bulk_secret(WebviewPort& webview);

  // Sends an event to every webview that listens for it.
  void emit(const std::string& event, const std::string& payload_json);

  void add_webview(WebviewPort* webview) { listeners_[webview]; }
  void remove_webview(WebviewPort* webview) {
    listeners_.erase(webview);
    bulk_documents_.erase(webview);
  }
  // A new document has no listeners yet, and no bulk-lane secret: calls of the old one that
  // are still on their way are dropped.
  void document_changed(WebviewPort* webview) {
    listeners_[webview].clear();
    auto& document = bulk_documents_[webview];
    document.secret.clear();
    ++document.generation;
  }

 private:
  // Checks the call's document address and the webview's current one against the policy;
  // gives the refusal text, or nothing and the grants of the key.
  std::optional<std::string> admit(WebviewPort& webview, std::string_view command, const std::string& document_url,
                                   std::vector<const config::CommandGrant*>& grants) const;
  // Hands an admitted call to the application's handler and makes sure it is answered.
  void run_command(std::string_view command, const Arguments& arguments, Responder& responder,
                   std::vector<const config::CommandGrant*> grants, App& app);
  bool handle_host_command(WebviewPort& webview, std::string_view command, const Arguments& args, Responder& responder);

  const config::AppConfig& config_;
  CommandHandler handler_;
  std::map<WebviewPort*, std::multimap<std::string, std::uint64_t, std::less<>>> listeners_;
  std::uint64_t next_listener_id_ = 1;
  struct BulkDocument {
    std::string secret;
    std::uint64_t generation = 0;
  };
  std::map<WebviewPort*, BulkDocument> bulk_documents_;
};

}  // namespace velko::host
