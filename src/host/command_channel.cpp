/*
 * Takes calls from a page in two ways, as a text message or as a bulk request, and turns each into
 * a command with a Responder that carries its answer. On both ways the call is read first, then
 * admit checks it and collects its grants, and only then does it run; the "plugin:" commands
 * answered here are reached by messages alone. The channel keeps two maps keyed by webview: the
 * event listeners, which emit walks, and the bulk lane's secret with a generation number, by which
 * a waiting call notices that its document is gone.
 */
#include "host/command_channel.hpp"

#include <algorithm>
#include <random>

#include "common/base64.hpp"
#include "config/access_policy.hpp"
#include "host/channel_json.hpp"
#include "url/url.hpp"

namespace velko::host {

using nlohmann::json;

// Giving an answer clears `sink_`, so this rejects only a call that ended without one, and the
// page is not left waiting.
Responder::~Responder() {
  if (sink_) reject("command was dropped without an answer");
}

void Responder::resolve(const json& value) { resolve_json(value.dump()); }

// The text goes to the sink as it is and must already be JSON: answer_text, for one, pastes it
// into an array unquoted.
void Responder::resolve_json(const std::string& json_text) {
  if (!sink_) return;
  // The sink is taken out and the member cleared before the call, so a second answer, even one
  // made from inside the sink, finds nothing to call. A moved-from std::function may still hold
  // something, hence the explicit null.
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

extern const std::string_view kPageApiScript;

// Lists the channel's script first, then the page API when the configuration asks for it, then the
// window's scripts in the order given.
std::vector<PageScript> page_scripts(const config::AppConfig& config, std::string_view channel_script,
                                     const std::vector<InitScript>& window_scripts) {
  std::vector<PageScript> scripts{{.source = channel_script, .top_frame_only = true, .channel_world = true}};
  if (config.shell.app.global_page_api) scripts.push_back({.source = kPageApiScript, .top_frame_only = true});
  for (const InitScript& script : window_scripts) {
    scripts.push_back({.source = script.source, .top_frame_only = script.top_frame_only});
  }
  return scripts;
}

bool is_app_origin(const url::Url& url) { return url.scheme == "app" && url.host == "localhost"; }

// The application's address is named by hand because origin() gives a custom scheme an opaque
// origin. An address that does not parse gets "null", the text of an opaque origin.
std::string document_origin(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return "null";
  return is_app_origin(*parsed) ? "app://localhost" : parsed->origin();
}

// Splits at the first newline: the document's address before it, a JSON object after it, such as
// {"cmd":"save","args":{"n":1}}. All faults get the same error text.
Result<ChannelCall> parse_channel_call(std::string_view text) {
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
  // When both are present "raw" wins and "args" is ignored.
  if (auto raw = body.find("raw"); raw != body.end()) {
    if (!raw->is_string()) return fail("malformed channel message");
    auto bytes = decode_base64_canonical(raw->get_ref<const std::string&>());
    if (!bytes) return fail("malformed channel message");
    call.arguments.raw_body = std::move(*bytes);
  } else if (auto args = body.find("args"); args != body.end()) {
    // Any JSON value is taken here, so a command has to check for an object before it looks up a
    // field.
    call.arguments.json = std::move(*args);
  } else {
    call.arguments.json = json::object();
  }
  return call;
}

// Returns the refusal, or nothing when the call is admitted. The grants are pointers into the
// policy held in `config_` and stay good only while that policy is unchanged.
std::optional<std::string> CommandChannel::admit(WebviewPort& webview, std::string_view command,
                                                 const std::string& document_url,
                                                 std::vector<const config::CommandGrant*>& grants) const {
  // The page's half reports its own document; the webview reports what it has committed. A
  // call is admitted only when both are, so neither a stale document nor a sub-frame that
  // somehow reached the channel can borrow the other's rights.
  const std::string webview_url = webview.current_url();
  // Both addresses are nearly always the same text; it is then read and checked once.
  const bool same_address = webview_url == document_url;
  for (const std::string* address : {&document_url, &webview_url}) {
    if (same_address && address == &webview_url) break;
    auto parsed = url::parse(*address);
    config::CallSite site{
        .key = command,
        .window_label = webview.window_label(),
        .webview_label = webview.label(),
        .current_url = parsed ? &*parsed : nullptr,
        .is_local = parsed && is_app_origin(*parsed),
    };
    if (!parsed) return "Command " + std::string(command) + " not allowed by ACL";
    if (auto refusal = config::check_admission(config_.policy, site)) return refusal;
  }
  // A command without an entry here still passes, with no grants, if check_admission let it
  // through.
  if (auto it = config_.policy.allowed.find(command); it != config_.policy.allowed.end()) {
    for (const auto& grant : it->second) grants.push_back(&grant);
  }
  return std::nullopt;
}

void CommandChannel::run_command(std::string_view command, const Arguments& arguments, Responder& responder,
                                 std::vector<const config::CommandGrant*> grants, App& app) {
  Invocation invocation{
      .command = command, .arguments = arguments, .responder = responder, .grants = std::move(grants)};
  bool handled = false;
  try {
    handled = handler_ && handler_(invocation, app);
  } catch (const std::exception& e) {
    // Does nothing if the handler had answered before it threw: the first answer stands.
    responder.reject(e.what());
    return;
  }
  // Goes by the handler's return value. A handler that returns true without answering is left to
  // the Responder's destructor.
  if (!handled) responder.reject("command " + std::string(command) + " not found");
}

void CommandChannel::handle(WebviewPort& webview, App& app, std::string_view message, Responder& responder) {
  auto call = parse_channel_call(message);
  if (!call) return responder.reject(call.error());

  std::vector<const config::CommandGrant*> grants;
  if (auto refusal = admit(webview, call->command, call->document_url, grants)) return responder.reject(*refusal);

  // The prefix is reserved: an unknown "plugin:" name is rejected here and never reaches the
  // application's handler.
  if (call->command.starts_with("plugin:")) {
    if (!handle_host_command(webview, call->command, call->arguments, responder)) {
      responder.reject("command " + call->command + " not found");
    }
    return;
  }
  run_command(call->command, call->arguments, responder, std::move(grants), app);
}

namespace {

constexpr std::string_view kDroppedByNavigation = "command was dropped by a navigation";
constexpr std::string_view kWrongSize = "the request body is not the size its head gives";

// The text stays in the request: the command reads it in pieces from the body, and again from
// its start when it asks. The body is exactly as long as the head says.
class BodyText final : public TextSource {
 public:
  BodyText(const BulkRequest& request, std::uint64_t length, std::function<bool()> still_current)
      : request_(request), length_(length), still_current_(std::move(still_current)) {}

  Result<std::size_t> read(std::span<char> into) override {
    if (!still_current_()) return fail(std::string(kDroppedByNavigation));
    const std::uint64_t left = length_ - position_;
    if (left == 0) {
      // All the declared bytes are read; one more is asked for, once, to catch a longer body. With
      // a length of 5 and a body of 6 bytes, this probe gets the sixth and the read fails.
      if (!end_checked_) {
        char beyond = 0;
        auto got = request_.read_body(std::span<char>(&beyond, 1));
        if (!got) return fail(std::move(got).error());
        if (*got != 0) return fail(std::string(kWrongSize));
        end_checked_ = true;
      }
      return std::size_t{0};
    }
    if (into.empty()) return std::size_t{0};
    // Never asks for more than is left, so surplus bytes stay for the probe above. The minimum is
    // taken in 64 bits and cannot exceed the buffer's size, so the cast loses nothing.
    auto got = request_.read_body(into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left))));
    if (!got) return fail(std::move(got).error());
    // The body ended before its declared length.
    if (*got == 0) return fail(std::string(kWrongSize));
    position_ += *got;
    return *got;
  }
  Status rewind() override {
    // Nothing read yet: the body is at its start (and may not even be open).
    if (position_ == 0 && !end_checked_) return ok();
    if (!request_.rewind_body) return fail("the request body cannot be read again");
    if (Status rewound = request_.rewind_body(); !rewound) return rewound;
    position_ = 0;
    // The second pass has to check the end of the body again.
    end_checked_ = false;
    return ok();
  }

 private:
  // Held by reference, so the request must outlive this object.
  const BulkRequest& request_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  // Also tells rewind that an empty body has been read from, which `position_`, still 0, cannot
  // show.
  bool end_checked_ = false;
  std::function<bool()> still_current_;
};

}  // namespace

// A result is JSON already, while an error is plain text and gets quoted: (true, "3") gives
// [true,3] and (false, "no") gives [false,"no"].
std::string answer_text(bool ok, std::string_view json_or_error) {
  std::string text = ok ? "[true," : "[false,";
  if (ok) {
    text += json_or_error;
  } else {
    // An error text from the system may hold bytes that are not UTF-8; they must not cost the
    // page its answer.
    text += json(json_or_error).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  text += ']';
  return text;
}

// Makes the secret on the first call, 32 hex digits of four random bits each, and returns the same
// one as long as it is stored. Until then handle_bulk refuses the webview's requests.
std::string CommandChannel::bulk_secret(WebviewPort& webview) {
  BulkDocument& document = bulk_documents_[&webview];
  if (document.secret.empty()) {
    std::random_device random;
    constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) document.secret.push_back(kHex[random() & 15]);
  }
  return document.secret;
}

// The checks run from the headers inwards, and the body stays unread until all have passed. A
// failure up to the head check is a bare 403; after it the status is 200 and a rejection travels
// in the answer, where the page can read it.
BulkResponse CommandChannel::handle_bulk(WebviewPort& webview, App& app, const BulkRequest& request) {
  const BulkResponse refused;
  auto document = bulk_documents_.find(&webview);
  if (document == bulk_documents_.end() || document->second.secret.empty()) return refused;
  const std::string webview_url = webview.current_url();
  if (is_bulk_preflight(request)) return answer_bulk_preflight(request, webview_url);
  const std::optional<BulkHead> head = check_bulk_request(request, document->second.secret, webview_url);
  if (!head) return refused;
  // Kept as a number so that it can be compared later with whatever the map holds by then.
  const std::uint64_t generation = document->second.generation;
  const std::string document_url(head->document_url);
  const std::string command(head->command);

  BulkResponse response{.status = 200, .allow_origin = std::string(request.origin), .preflight = false, .body = {}};
  Responder responder(
      [&response](bool ok, const std::string& json_or_error) { response.body = answer_text(ok, json_or_error); });
  std::vector<const config::CommandGrant*> grants;
  if (auto refusal = admit(webview, command, document_url, grants)) {
    responder.reject(*refusal);
    return response;
  }
  // The table also names the argument that the body stands for, passed on as `bulk_key`.
  const BulkCommand* bulk = nullptr;
  for (const BulkCommand& candidate : kBulkCommands) {
    if (candidate.command == command) bulk = &candidate;
  }
  if (!bulk) {
    responder.reject("command " + command + " takes no bulk argument");
    return response;
  }

  // The call may wait for its body while the event loop runs; if its document is gone by then,
  // so is the call.
  auto still_current = [this, &webview, generation] {
    // The webview's address serves only as a key; a missing entry and a changed generation both
    // mean the document is gone.
    auto now = bulk_documents_.find(&webview);
    return now != bulk_documents_.end() && now->second.generation == generation;
  };

  // BodyText asks this only when it is read, so without this test a command that never reads its
  // text would run for a document already gone.
  if (!still_current()) {
    responder.reject(std::string(kDroppedByNavigation));
    return response;
  }
  // Lives in this frame and is passed on by pointer, so a command must not keep its arguments
  // after it returns.
  BodyText text(request, head->length, still_current);
  const Arguments arguments{.json = json::object(),
                            .raw_body = {},
                            .bulk_key = bulk->key,
                            .bulk_text = &text,
                            .bulk_decoded = head->form == BulkForm::decoded};
  run_command(command, arguments, responder, std::move(grants), app);
  return response;
}

// True means that the name was known, even if its arguments were rejected; on false nothing has
// been answered yet, and handle rejects the call.
bool CommandChannel::handle_host_command(WebviewPort& webview, std::string_view command, const Arguments& args,
                                         Responder& responder) {
  const auto& package = config_.package;
  if (command == "plugin:app|name") {
    responder.resolve(package.name);
    return true;
  }
  if (command == "plugin:app|identifier") {
    responder.resolve(config_.shell.identifier);
    return true;
  }
  if (command == "plugin:app|version") {
    // Version 1.2.3 with pre-release "beta" and build "7" becomes 1.2.3-beta+7.
    std::string version = std::to_string(package.version.major) + "." + std::to_string(package.version.minor) + "." +
                          std::to_string(package.version.patch);
    if (!package.version.pre_release.empty()) version += "-" + package.version.pre_release;
    if (!package.version.build.empty()) version += "+" + package.version.build;
    responder.resolve(version);
    return true;
  }
  if (command == "plugin:window|title") {
    responder.resolve(webview.window_title());
    return true;
  }
  if (command == "plugin:window|is_maximized") {
    responder.resolve(webview.window_is_maximized());
    return true;
  }
  if (command == "plugin:window|inner_size") {
    auto [width, height] = webview.window_inner_size();
    responder.resolve(json{{"width", width}, {"height", height}});
    return true;
  }

  if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
    const json& body = args.json;
    auto event = body.is_object() ? body.find("event") : body.end();
    if (args.raw_body || event == body.end() || !event->is_string()) {
      // The prefix "plugin:event|" is 13 characters long, which leaves "listen" or "unlisten" for
      // the message.
      return responder.reject("invalid args `event` for command `" + std::string(command.substr(13)) +
                              "`: expected a string"),
             true;
    }
    auto& listeners = listeners_[&webview];
    const std::string& name = event->get_ref<const std::string&>();
    if (command == "plugin:event|listen") {
      // One counter serves all webviews, so no two listeners share an id.
      std::uint64_t id = next_listener_id_++;
      listeners.emplace(name, id);
      responder.resolve(id);
      return true;
    }
    auto id = body.find("eventId");
    // The type fits what read_number stores: 7 is unsigned, while -1 and 7.0 are not and get
    // rejected.
    if (id == body.end() || !id->is_number_unsigned()) {
      responder.reject("invalid args `eventId` for command `unlisten`: expected an unsigned integer");
      return true;
    }
    // One event name can have several listeners, so the id picks the one to remove. The loop must
    // stop after the erase, which invalidates `it`. An id that is not found still resolves with
    // null.
    for (auto [it, end] = listeners.equal_range(name); it != end; ++it) {
      if (it->second == id->get<std::uint64_t>()) {
        listeners.erase(it);
        break;
      }
    }
    responder.resolve(nullptr);
    return true;
  }
  return false;
}

// Sends the event once to each webview with a listener for it, however many it has. The payload
// must be JSON already: "done" with payload 3 becomes {"event":"done","payload":3}.
void CommandChannel::emit(const std::string& event, const std::string& payload_json) {
  std::string text;
  for (auto& [webview, listeners] : listeners_) {
    if (!listeners.contains(event)) continue;
    // Built at the first webview that listens and reused for the rest.
    if (text.empty()) text = "{\"event\":" + json(event).dump() + ",\"payload\":" + payload_json + "}";
    webview->deliver_event(text);
  }
}

}  // namespace velko::host
