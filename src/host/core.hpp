// The part of the host that holds on every platform: reading a channel message, the admission
// check on both the calling document and the webview, the host's own commands and the hand-off
// to the application's command handler. Backends feed it messages and give it their webviews.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace velko::host {

// A webview as the core needs it; implemented by each backend.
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

// True when `url` is on the application's own content origin.
bool is_app_origin(const url::Url& url);

class HostCore {
 public:
  HostCore(const config::AppConfig& config, CommandHandler handler) : config_(config), handler_(std::move(handler)) {}

  // Handles one call from `webview`; answers through `responder` exactly once.
  void handle(WebviewPort& webview, App& app, std::string_view message, Responder& responder);

  // Sends an event to every webview that listens for it.
  void emit(const std::string& event, const std::string& payload_json);

  void add_webview(WebviewPort* webview) { listeners_[webview]; }
  void remove_webview(WebviewPort* webview) { listeners_.erase(webview); }
  // A new document has no listeners yet.
  void document_changed(WebviewPort* webview) { listeners_[webview].clear(); }

 private:
  bool handle_host_command(WebviewPort& webview, std::string_view command, const Arguments& args,
                           Responder& responder);

  const config::AppConfig& config_;
  CommandHandler handler_;
  std::map<WebviewPort*, std::multimap<std::string, std::uint64_t, std::less<>>> listeners_;
  std::uint64_t next_listener_id_ = 1;
};

}  // namespace velko::host
