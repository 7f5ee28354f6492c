#include "main/dispatcher.hpp"

#include <cfloat>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "main/speech_queue.hpp"
#include "os/process.hpp"
#include "speech/tts.hpp"

namespace velko::shell {
namespace {

using nlohmann::json;

// Decodes one argument; the error text names the key, the command and the reason.
class Decoder {
 public:
  Decoder(std::string_view command, const host::Arguments& arguments) : command_(command), arguments_(arguments) {}

  Result<std::string> required_string(std::string_view key) {
    auto text = required_string_view(key);
    if (!text) return fail(std::move(text).error());
    return std::string(*text);
  }

  // A string that may have come by the bulk lane, to be read where it lies.
  Result<update::ChunkText> required_text(std::string_view key) {
    if (arguments_.bulk_text && arguments_.bulk_key == key) {
      return update::ChunkText(*arguments_.bulk_text, arguments_.bulk_decoded);
    }
    auto text = required_string_view(key);
    if (!text) return fail(std::move(text).error());
    return update::ChunkText(*text);
  }

  // The same checks, without a copy: the view is valid as long as the call's arguments. An
  // installer chunk is over a mebibyte of text, and its body only reads it.
  Result<std::string_view> required_string_view(std::string_view key) {
    auto value = lookup(key);
    if (!value) return fail(error_);
    if (!*value)
      return fail("missing required key `" + std::string(key) + "` for command `" + std::string(command_) + "`");
    if (!(*value)->is_string()) return fail(invalid(key, "expected a string"));
    return std::string_view((*value)->get_ref<const std::string&>());
  }

  Result<std::optional<std::string>> optional_string(std::string_view key) {
    auto value = lookup(key);
    if (!value) return fail(error_);
    if (!*value || (*value)->is_null()) return std::optional<std::string>{};
    if (!(*value)->is_string()) return fail(invalid(key, "expected a string or null"));
    return std::optional<std::string>((*value)->get<std::string>());
  }

  Result<float> optional_float(std::string_view key, float fallback) {
    auto value = lookup(key);
    if (!value) return fail(error_);
    if (!*value || (*value)->is_null()) return fallback;
    const json& v = **value;
    if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
    if (v.is_number_float()) return narrow_to_float(v.get<double>());
    return fail(invalid(key, "expected a number"));
  }

  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) {
    auto value = lookup(key);
    if (!value) return fail(error_);
    if (!*value || (*value)->is_null()) return std::optional<std::uint64_t>{};
    const json& v = **value;
    if (v.is_number_unsigned()) return std::optional<std::uint64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return fail(invalid(key, "expected a non-negative integer, got a negative one"));
    if (v.is_number_float()) return fail(invalid(key, "expected an integer, got a fractional number"));
    return fail(invalid(key, "expected a non-negative integer"));
  }

 private:
  // nullopt: decoding failed (error_ set); nullptr: key absent.
  std::optional<const json*> lookup(std::string_view key) {
    if (arguments_.raw_body) {
      error_ = invalid(key, "expected a value for key `" + std::string(key) + "`, got a raw body");
      return std::nullopt;
    }
    if (!arguments_.json.is_object()) return nullptr;
    auto it = arguments_.json.find(key);
    return it == arguments_.json.end() ? nullptr : &*it;
  }
  std::string invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(reason);
  }

  std::string_view command_;
  const host::Arguments& arguments_;
  std::string error_;
};

template <class T>
void reply(host::Responder& responder, Result<T>&& result) {
  if (!result) return responder.reject(std::move(result).error());
  responder.resolve(json(std::move(*result)));
}

update::DownloadState* download_state(host::Invocation& call, host::App& app) {
  auto* state = app.state<update::DownloadState>();
  if (!state) {
    call.responder.reject("state not managed for field `slot` on command `" + std::string(call.command) +
                          "`. You must call `.manage()` before using this command");
  }
  return state;
}

// The speech bodies wait for outside programs (the probe and the cancel), which can take seconds
// or hang. They run one at a time, in call order, on a thread of their own, and each answer goes
// back through the event loop, so a stuck client holds up only the speech calls behind it.
SpeechQueue& speech_queue() {
  static SpeechQueue queue;
  return queue;
}

constexpr std::string_view kSpeechQueueFull = "too many speech calls waiting";

// Speech calls handed to the queue and not answered yet, the answers on their way through the
// event loop among them. A probe answered from the cache would overtake them, so it answers at
// once only when there are none. Read and written on the dispatching thread alone: it dispatches,
// skips, and gives every answer that the queue's thread sends back.
std::size_t unanswered_speech_calls = 0;

Result<json> run_guarded(const std::function<Result<json>()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("command failed");
  }
}

enum class Speech { Probes, Cancels };

void answer_in_order(host::Invocation& call, host::App& app, Speech kind, std::function<Result<json>()> body) {
  auto responder = std::make_shared<host::Responder>(std::move(call.responder));
  SpeechQueue::Task task{
      .cancels_speech = kind == Speech::Cancels,
      .run =
          [responder, handle = app.handle(), body = std::move(body)]() mutable {
            Result<json> outcome = run_guarded(body);
            // Only the loop's thread may touch the webview, so the responder goes there with the
            // answer and is never released here.
            handle.post_to_main_thread([responder = std::move(responder), outcome = std::move(outcome)] {
              --unanswered_speech_calls;
              if (outcome) {
                responder->resolve(*outcome);
              } else {
                responder->reject(outcome.error());
              }
            });
          },
      // A later speak or stop cancels whatever this one would start: it succeeds without a
      // process, on the thread that dispatches.
      .skip =
          [responder] {
            --unanswered_speech_calls;
            responder->resolve(json(nullptr));
          },
  };
  // Counted before it is posted: a queue that cannot start its thread runs it within post(), and
  // its answer must find it counted.
  ++unanswered_speech_calls;
  if (!speech_queue().post(std::move(task))) {
    --unanswered_speech_calls;
    responder->reject(std::string(kSpeechQueueFull));
  }
}

}  // namespace

float narrow_to_float(double value) {
  // A double beyond float's range converts with undefined behaviour; saturate like IEEE rounding.
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
    return value > 0 ? INFINITY : -INFINITY;
  }
  return static_cast<float>(value);
}

void abandon_speech() {
  speech_queue().abandon();
  os::end_waited_children();
}

const CommandBodies& real_command_bodies() {
  static const CommandBodies bodies{
      .tts_available = speech::tts_available,
      .cached_tts_available = speech::cached_tts_available,
      .tts_speak = [](const std::string& text, const std::optional<std::string>& lang,
                      float rate) { return speech::tts_speak(text, lang, rate); },
      .tts_stop = [] { return speech::tts_stop(); },
      .velko_update_begin = update::velko_update_begin,
      .velko_update_chunk = update::velko_update_chunk,
      .velko_update_install = update::velko_update_install,
  };
  return bodies;
}

bool dispatch(host::Invocation& call, host::App& app, const CommandBodies& bodies) {
  const std::string_view name = call.command;
  host::Responder& responder = call.responder;
  Decoder decode(name, call.arguments);

  if (name == "tts_available") {
    // Once probed, the answer is a flag: it needs the queue's thread only to keep its place
    // behind speech calls that have not answered yet. The first probe starts a process, which
    // may hang, so it always goes there.
    const std::optional<bool> cached =
        unanswered_speech_calls == 0 && bodies.cached_tts_available ? bodies.cached_tts_available() : std::nullopt;
    if (cached) {
      responder.resolve(json(*cached));
    } else {
      answer_in_order(call, app, Speech::Probes,
                      [available = bodies.tts_available]() -> Result<json> { return json(available()); });
    }
  } else if (name == "tts_speak") {
    // Only what is spoken is kept: a page may send megabytes of text, and the call may wait.
    auto whole = decode.required_string_view("text");
    if (!whole) {
      responder.reject(whole.error());
      return true;
    }
    std::string text(speech::spoken_part(*whole));
    auto lang = decode.optional_string("lang");
    if (!lang) {
      responder.reject(lang.error());
      return true;
    }
    auto rate = decode.optional_float("rate", 1.0f);
    if (!rate) {
      responder.reject(rate.error());
      return true;
    }
    answer_in_order(
        call, app, Speech::Cancels,
        [speak = bodies.tts_speak, text = std::move(text), lang = std::move(*lang), rate = *rate]() -> Result<json> {
          Status status = speak(text, lang, rate);
          if (!status) return fail(std::move(status).error());
          return json(nullptr);
        });
  } else if (name == "tts_stop") {
    answer_in_order(call, app, Speech::Cancels, [stop = bodies.tts_stop]() -> Result<json> {
      Status status = stop();
      if (!status) return fail(std::move(status).error());
      return json(nullptr);
    });
  } else if (name == "velko_update_begin") {
    auto* state = download_state(call, app);
    if (!state) return true;
    auto filename = decode.required_string("filename");
    if (!filename) {
      responder.reject(filename.error());
      return true;
    }
    auto total = decode.optional_u64("total");
    if (!total) {
      responder.reject(total.error());
      return true;
    }
    reply(responder, bodies.velko_update_begin(*state, *filename, *total));
  } else if (name == "velko_update_chunk") {
    app::AppHandle handle = app.handle();
    auto* state = download_state(call, app);
    if (!state) return true;
    auto data = decode.required_text("data");
    if (!data) {
      responder.reject(data.error());
      return true;
    }
    reply(responder, bodies.velko_update_chunk(handle, *state, *data));
  } else if (name == "velko_update_install") {
    app::AppHandle handle = app.handle();
    auto* state = download_state(call, app);
    if (!state) return true;
    reply(responder, bodies.velko_update_install(handle, *state));
  } else {
    return false;
  }
  return true;
}

}  // namespace velko::shell
