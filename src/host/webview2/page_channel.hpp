// The page's half of the command channel on WebView2 and the rules for routing its messages.
// Nothing here touches a webview, so it is tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What the core reads: the sending document's address (as the webview reports it, out of the
// page's reach) in front of the page's JSON.
std::string core_message(std::string_view document_url, std::string_view body);

// Text posted back to the document: "r\n<call id>\n[true,<json>]" or "r\n<call id>\n[false,<error>]".
std::string reply_text(std::string_view call_id, bool ok, const std::string& json_or_error);
// "e\n{"event":...,"payload":...}".
std::string event_text(std::string_view event_json);

// Counts the top-level documents a webview has shown. An answer is sent only while the
// document that asked is still the one in the webview; after a navigation it is dropped.
class DocumentGate {
 public:
  using Ticket = std::uint64_t;
  Ticket current() const { return generation_; }
  void document_changed() { ++generation_; }
  bool still_current(Ticket ticket) const { return ticket == generation_; }

 private:
  Ticket generation_ = 0;
};

}  // namespace velko::host::webview2
