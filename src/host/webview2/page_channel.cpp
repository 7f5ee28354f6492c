#include "host/webview2/page_channel.hpp"

#include <nlohmann/json.hpp>

#include "host/command_channel.hpp"

namespace velko::host::webview2 {
namespace {

// Long enough for the channel script's token and counter, short enough that no page can make
// the host copy a large id into every answer.
constexpr std::size_t kMaxCallIdLength = 64;

bool is_call_id_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.'; }

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxCallIdLength) return false;
  for (char c : id) {
    if (!is_call_id_char(c)) return false;
  }
  return true;
}

}  // namespace

std::string guard_top_frame(std::string_view script) {
  // `window` and `window.top` are unforgeable, and document-created scripts run before any of
  // the document's own, so a frame cannot make itself look like the top-level document here.
  // The line break before the closing brace keeps a trailing line comment from swallowing it.
  std::string text;
  text.reserve(script.size() + 96);
  text += "if (window === window.top) (function () {\n";
  text += script;
  text += "\n}).call(window);\n";
  return text;
}

std::optional<PageMessage> split_page_message(std::string_view text) {
  auto newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::string_view id = text.substr(0, newline);
  if (!is_call_id(id)) return std::nullopt;
  return PageMessage{.call_id = id, .body = text.substr(newline + 1)};
}

std::optional<std::string_view> split_secret_request(std::string_view text) {
  constexpr std::string_view kKind = "s\n";
  if (!text.starts_with(kKind)) return std::nullopt;
  std::string_view id = text.substr(kKind.size());
  if (!is_call_id(id)) return std::nullopt;
  return id;
}

std::optional<std::string_view> split_data_link(std::string_view text) {
  constexpr std::string_view kKind = "d\n";
  if (!text.starts_with(kKind) || !text.substr(kKind.size()).starts_with("data:")) return std::nullopt;
  return text.substr(kKind.size());
}

std::string channel_message(std::string_view document_url, std::string_view body) {
  std::string text;
  text.reserve(document_url.size() + 1 + body.size());
  text += document_url;
  text += '\n';
  text += body;
  return text;
}

std::string reply_text(std::string_view call_id, bool ok, const std::string& json_or_error) {
  std::string text = "r\n";
  text += call_id;
  text += '\n';
  text += answer_text(ok, json_or_error);
  return text;
}

std::string event_text(std::string_view event_json) {
  std::string text = "e\n";
  text += event_json;
  return text;
}

void PageLink::receive(std::string_view message, std::string_view document_url, const Handle& handle) {
  auto page = split_page_message(message);
  if (!page || closed_) return;
  Responder responder = responder_for(std::string(page->call_id));
  handle(channel_message(document_url, page->body), responder);
}

bool PageLink::answer_secret_request(std::string_view message, const std::function<std::string()>& secret) {
  auto call_id = split_secret_request(message);
  if (!call_id) return false;
  if (closed_) return true;
  Responder responder = responder_for(std::string(*call_id));
  responder.resolve(secret());
  return true;
}

Responder PageLink::responder_for(std::string call_id) {
  std::weak_ptr<PageLink> link = weak_from_this();
  const std::uint64_t asked_in = generation_;
  return Responder([link, asked_in, call_id = std::move(call_id)](bool ok, const std::string& answer) {
    auto self = link.lock();
    if (!self || self->closed_ || self->generation_ != asked_in) return;
    self->post_(reply_text(call_id, ok, answer));
  });
}

void PageLink::send_event(std::string_view event_json) {
  if (!closed_) post_(event_text(event_json));
}

}  // namespace velko::host::webview2
