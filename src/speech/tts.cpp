#include "speech/tts.hpp"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "os/process.hpp"

namespace velko::speech {
namespace {

constexpr const char* kBackend = "spd-say";
// The client accepts longer language tags, but only a plain code reaches its protocol safely.
constexpr std::size_t kMaxLanguageCodeLength = 8;

// Availability as first seen by this process. The probe runs on the speech thread, while the
// dispatching thread reads the answer without waiting for it: one atomic holds both flags.
enum class Availability : unsigned char { NotProbed, Absent, Present };
std::atomic<Availability> availability{Availability::NotProbed};

// The Unicode White_Space property, all of it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct TakenText {
  std::string_view text;
  bool blank;  // nothing but white space (or nothing at all)
};

TakenText take_spoken_text(std::string_view text) {
  std::size_t pos = 0;
  bool blank = true;
  for (std::size_t count = 0; count < kMaxSpokenScalars && pos < text.size(); ++count) {
    const Utf8Scalar scalar = read_utf8_scalar(text, pos);
    blank = blank && is_white_space(scalar.value);
    pos += scalar.length;
  }
  return {text.substr(0, pos), blank};
}

// The client's speed, -100..100 with 0 as normal, from the page's factor 0.1..2.0.
std::int32_t rate_value(float rate) {
  if (std::isnan(rate)) rate = 1.0f;
  const float clamped = rate < 0.1f ? 0.1f : (rate > 2.0f ? 2.0f : rate);
  const float speed = (clamped - 1.0f) * 100.0f;
  return static_cast<std::int32_t>(std::round(speed));  // std::round: halves away from zero
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The primary subtag of `lang`. The client copies it into its protocol stream unchanged, where a
// line break would start a command of the page's choosing, so anything but a short run of ASCII
// letters becomes the empty code.
std::string language_code(std::string_view lang) {
  const std::string_view code = lang.substr(0, lang.find_first_of("-_"));
  if (code.empty() || code.size() > kMaxLanguageCodeLength) return {};
  for (const char c : code) {
    if (!is_ascii_letter(c)) return {};
  }
  return std::string(code);
}

// Whether the client can be found, asked afresh each time. A probe that cannot start or fails
// means no client; one that never ends is an error of its own.
Result<bool> tts_backend(std::chrono::milliseconds wait_limit) {
  const os::SpawnOptions probe{.program = "which",
                               .arguments = {kBackend},
                               .stdin_stream = os::Stream::Inherit,
                               .stdout_stream = os::Stream::Null,
                               .stderr_stream = os::Stream::Null,
                               .wait_limit = wait_limit};
  const Result<int> code = os::run_and_wait(probe);
  if (!code && code.error() == os::wait_limit_error(probe)) return fail(code.error());
  return code && *code == 0;
}

// Silences speech in progress or queued. Whether the client managed that changes nothing for the
// caller, but one that hangs means its daemon is stuck and any speech started now would hang too.
Status cancel_speech(std::chrono::milliseconds wait_limit) {
  const os::SpawnOptions cancel{.program = kBackend, .arguments = {"-C"}, .wait_limit = wait_limit};
  const Result<int> code = os::run_and_wait(cancel);
  if (!code && code.error() == os::wait_limit_error(cancel)) return fail(code.error());
  return ok();
}

}  // namespace

bool tts_available() {
  // Cached for the whole process: pages that are reloaded must not start the probe again. The
  // speech calls run one at a time, so two probes never race to fill it.
  if (availability.load() == Availability::NotProbed) {
    const Result<bool> found = tts_backend(kClientWaitLimit);
    availability.store(found && *found ? Availability::Present : Availability::Absent);
  }
  return availability.load() == Availability::Present;
}

std::optional<bool> cached_tts_available() {
  const Availability seen = availability.load();
  if (seen == Availability::NotProbed) return std::nullopt;
  return seen == Availability::Present;
}

std::string_view spoken_part(std::string_view text) { return take_spoken_text(text).text; }

Status tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate,
                 std::chrono::milliseconds wait_limit) {
  const Result<bool> found = tts_backend(wait_limit);
  if (!found) return fail(found.error());
  if (!*found) return fail("no tts backend");
  const TakenText taken = take_spoken_text(text);
  if (taken.blank) return ok();

  if (Status cancelled = cancel_speech(wait_limit); !cancelled) return cancelled;

  std::vector<std::string> arguments = {"-r", std::to_string(rate_value(rate))};
  if (lang) {
    arguments.emplace_back("-l");
    arguments.push_back(language_code(*lang));
  }
  arguments.emplace_back("--");
  arguments.emplace_back(taken.text);
  return os::spawn_detached({.program = kBackend,
                             .arguments = std::move(arguments),
                             .stdin_stream = os::Stream::Inherit,
                             .stdout_stream = os::Stream::Null,
                             .stderr_stream = os::Stream::Null});
}

Status tts_stop(std::chrono::milliseconds wait_limit) {
  const Result<bool> found = tts_backend(wait_limit);
  if (!found) return fail(found.error());
  if (!*found) return ok();
  return cancel_speech(wait_limit);
}

}  // namespace velko::speech
