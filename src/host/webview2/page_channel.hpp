// The page's half of the command channel on WebView2 and the rules for routing its messages.
// Nothing here touches a webview, so it is tested on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace velko::host::webview2 {

// Document-created scripts run in every frame, sub-frames included; the guarded text runs its
// script only in the top-level document and does nothing in a frame.
std::string guard_top_frame(std::string_view script);

// A message from the page: "<call id>\n<json body>". The id is the channel script's, opaque
// here, and comes back with the answer.
struct PageMessage {
  std::string_view call_id;
  std::string_view body;
};
std::optional<PageMessage> split_page_message(std::string_view text);

// The channel script's request for the bulk lane's secret: "s\n<call id>". It is answered like
// a call, under that id, and only ever to the top-level document (the webview's messages come
// from no other). Gives the call id.
std::optional<std::string_view> split_secret_request(std::string_view text);

// The channel script's word that the top-level document follows a data: link:
// "d\n<address>". Gives the address, which must be a data: one.
std::optional<std::string_view> split_data_link(std::string_view text);

// What the channel reads: the sending document's address (as the webview reports it, out of the
// page's reach) in front of the page's JSON.
std::string channel_message(std::string_view document_url, std::string_view body);

// Text posted back to the document: "r\n<call id>\n[true,<json>]" or "r\n<call id>\n[false,<error>]".
std::string reply_text(std::string_view call_id, bool ok, const std::string& json_or_error);
// "e\n{"event":...,"payload":...}".
std::string event_text(std::string_view event_json);

// The host's end of one webview's channel. It counts the top-level documents the webview has
// shown, so that an answer reaches the document that asked and no other: after a navigation,
// or once the webview is gone, answers still owed are dropped.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  // `post` sends one text to the webview's current top-level document.
  using Post = std::function<void(const std::string& text)>;
  // Hands the channel's text ("<document url>\n<json>") on with the responder for it.
  using Handle = std::function<void(std::string_view core_text, Responder& responder)>;

  static std::shared_ptr<PageLink> make(Post post) { return std::shared_ptr<PageLink>(new PageLink(std::move(post))); }

  // Raised by the webview before any script of a new top-level document runs.
  void document_changed() { ++generation_; }
  void close() {
    closed_ = true;
    post_ = nullptr;
  }
  // One message from the top-level document whose address is `document_url`. A message with
  // no call id to answer to is dropped.
  void receive(std::string_view message, std::string_view document_url, const Handle& handle);
  // Answers a request for the bulk lane's secret with `secret()`, the secret of the document
  // now shown; false, with nothing done, for any other message.
  bool answer_secret_request(std::string_view message, const std::function<std::string()>& secret);
  void send_event(std::string_view event_json);

 private:
  explicit PageLink(Post post) : post_(std::move(post)) {}
  // What answers `call_id` in the current document, and in no later one.
  Responder responder_for(std::string call_id);

  Post post_;
  std::uint64_t generation_ = 0;
  bool closed_ = false;
};
}  // namespace velko::host::webview2
