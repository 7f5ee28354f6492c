/*
 * Answers messages from pages and sends events back to them. A message is parsed into a call,
 * checked against the policy for both addresses, then routed by name: the "plugin:" commands are
 * answered here, the others go to the application's handler. Answers go through a Responder, which
 * passes on only the first one. The listen and unlisten commands keep a table per webview, which
 * emit() reads to choose who gets an event.
 */
#include "host/core.hpp"

#include "config/access_policy.hpp"
#include "host/channel_json.hpp"
#include "url/url.hpp"

namespace velko::host {

using nlohmann::json;

Responder::~Responder() {
  // A sink still held here means nobody answered, so the call ends with an error.
  if (sink_) reject("command was dropped without an answer");
}

// dump() throws on a string that is not valid UTF-8. That happens before the sink is taken, so the
// call can still be rejected afterwards.
void Responder::resolve(const json& value) { resolve_json(value.dump()); }

// The text is passed on unchecked, so it must already be valid JSON.
void Responder::resolve_json(const std::string& json_text) {
  if (!sink_) return;
  // The member is emptied before the call, so a later answer, even one made from inside the sink,
  // does nothing.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(true, json_text);
}

void Responder::reject(const std::string& error) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(false, error);
}

bool is_app_origin(const url::Url& url) { return url.scheme == "app" && url.host == "localhost"; }

namespace {

// Collects six bits per character and writes a byte once eight are there. "TWE=" loses its
// padding, then T and W (19, 22) give 12 bits: byte 0x4D, 4 bits left. E (4) makes 10: byte 0x61,
// so the result is "Ma". Old bits shifted out of the unsigned accumulator don't matter, since only
// the low ones are read.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned accumulator = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

Result<ChannelCall> parse_channel_call(std::string_view text) {
  // Only the first newline separates, so the JSON after it may contain more of them.
  auto newline = text.find('\n');
  if (newline == std::string_view::npos) return fail("malformed channel message");
  ChannelCall call;
  call.document_url = std::string(text.substr(0, newline));
  auto parsed = parse_json(text.substr(newline + 1));
  if (!parsed || !parsed->is_object()) return fail("malformed channel message");
  json& body = *parsed;
  auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) return fail("malformed channel message");
  call.command = cmd->get<std::string>();
  // "raw" wins over "args" when both are present. "args" may be any JSON type, so commands must
  // check its shape themselves.
  if (auto raw = body.find("raw"); raw != body.end()) {
    if (!raw->is_string()) return fail("malformed channel message");
    auto bytes = decode_base64_strict(raw->get_ref<const std::string&>());
    if (!bytes) return fail("malformed channel message");
    call.arguments.raw_body = std::move(*bytes);
  } else if (auto args = body.find("args"); args != body.end()) {
    call.arguments.json = std::move(*args);
  } else {
    call.arguments.json = json::object();
  }
  return call;
}

void HostCore::handle(WebviewPort& webview, App& app, std::string_view message, Responder& responder) {
  auto call = parse_channel_call(message);
  if (!call) return responder.reject(call.error());

  // The page's half reports its own document; the webview reports what it has committed. A
  // call is admitted only when both are, so neither a stale document nor a sub-frame that
  // somehow reached the channel can borrow the other's rights.
  const std::string webview_url = webview.current_url();
  std::vector<const config::CommandGrant*> grants;
  // Both addresses are nearly always the same text; it is then read and checked once.
  const bool same_address = webview_url == call->document_url;
  for (const std::string* address : {static_cast<const std::string*>(&call->document_url), &webview_url}) {
    // Compares pointers, not texts: this is the second round, which would only repeat the first.
    if (same_address && address == &webview_url) break;
    auto parsed = url::parse(*address);
    config::CallSite site{
        .key = call->command,
        .window_label = webview.window_label(),
        .webview_label = webview.label(),
        .current_url = parsed ? &*parsed : nullptr,
        .is_local = parsed && is_app_origin(*parsed),
    };
    if (!parsed) return responder.reject("Command " + call->command + " not allowed by ACL");
    if (auto refusal = config::check_admission(config_.policy, site)) return responder.reject(*refusal);
  }
  // The grants point into the policy held by the configuration, which must stay unchanged while
  // they are in use.
  if (auto it = config_.policy.allowed.find(call->command); it != config_.policy.allowed.end()) {
    for (const auto& grant : it->second) grants.push_back(&grant);
  }

  // Names with this prefix never reach the application's handler, even when the host doesn't know
  // them.
  if (call->command.starts_with("plugin:")) {
    if (!handle_host_command(webview, call->command, call->arguments, responder)) {
      responder.reject("command " + call->command + " not found");
    }
    return;
  }
  Invocation invocation{.command = call->command, .arguments = call->arguments, .responder = responder,
                        .grants = std::move(grants)};
  bool handled = false;
  try {
    handled = handler_ && handler_(invocation, app);
  } catch (const std::exception& e) {
    responder.reject(e.what());
    return;
  }
  // Does nothing if the handler answered and still returned false.
  if (!handled) responder.reject("command " + call->command + " not found");
}

// Returns true once the call is answered, errors included. False means an unknown name and an
// untouched responder, which the caller then rejects.
bool HostCore::handle_host_command(WebviewPort& webview, std::string_view command, const Arguments& args,
                                   Responder& responder) {
  const auto& package = config_.package;
  if (command == "plugin:app|name") return responder.resolve(package.name), true;
  if (command == "plugin:app|identifier") return responder.resolve(config_.shell.identifier), true;
  if (command == "plugin:app|version") {
    // Version 1.2.3 with pre-release "beta" and build "5" becomes "1.2.3-beta+5".
    std::string version = std::to_string(package.version.major) + "." + std::to_string(package.version.minor) +
                          "." + std::to_string(package.version.patch);
    if (!package.version.pre_release.empty()) version += "-" + package.version.pre_release;
    if (!package.version.build.empty()) version += "+" + package.version.build;
    return responder.resolve(version), true;
  }
  if (command == "plugin:window|title") return responder.resolve(webview.window_title()), true;
  if (command == "plugin:window|is_maximized") return responder.resolve(webview.window_is_maximized()), true;
  if (command == "plugin:window|inner_size") {
    auto [width, height] = webview.window_inner_size();
    return responder.resolve(json{{"width", width}, {"height", height}}), true;
  }

  if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
    const json& body = args.json;
    auto event = body.is_object() ? body.find("event") : body.end();
    if (args.raw_body || event == body.end() || !event->is_string()) {
      // "plugin:event|" is 13 characters long, so "listen" or "unlisten" remains.
      return responder.reject("invalid args `event` for command `" + std::string(command.substr(13)) +
                              "`: expected a string"),
             true;
    }
    auto& listeners = listeners_[&webview];
    const std::string& name = event->get_ref<const std::string&>();
    if (command == "plugin:event|listen") {
      // One counter serves all webviews, so an id is not reused after a document change.
      std::uint64_t id = next_listener_id_++;
      listeners.emplace(name, id);
      return responder.resolve(id), true;
    }
    auto id = body.find("eventId");
    // The parser stores 3 as unsigned, but not -1 or 3.0, which are refused here.
    if (id == body.end() || !id->is_number_unsigned()) {
      return responder.reject("invalid args `eventId` for command `unlisten`: expected an unsigned integer"), true;
    }
    // Name and id must both match. Erasing invalidates the iterator, hence the break; an unknown
    // id changes nothing and still resolves with null.
    for (auto [it, end] = listeners.equal_range(name); it != end; ++it) {
      if (it->second == id->get<std::uint64_t>()) {
        listeners.erase(it);
        break;
      }
    }
    return responder.resolve(nullptr), true;
  }
  return false;
}

// Each webview with at least one listener for the name gets the event once, however many it has.
// The payload is inserted as is and must be valid JSON.
void HostCore::emit(const std::string& event, const std::string& payload_json) {
  std::string text;
  for (auto& [webview, listeners] : listeners_) {
    if (!listeners.contains(event)) continue;
    // Built at the first match and reused, so an event without listeners costs no serialising.
    if (text.empty()) text = "{\"event\":" + json(event).dump() + ",\"payload\":" + payload_json + "}";
    // Runs while the table is being walked, so delivery must not remove this webview from it.
    webview->deliver_event(text);
  }
}

}  // namespace velko::host
