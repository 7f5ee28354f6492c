// The speech commands: native text-to-speech through the speech-dispatcher client. They wait for
// the client's probe and cancel, so the caller runs them away from the event loop, one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::speech {

// How long the probe or the cancel may take before it is given up. The first call of the client
// also starts its daemon (0.5 to 0.8 s seen); a wedged daemon never answers.
inline constexpr std::chrono::milliseconds kClientWaitLimit{5000};

// At most this many Unicode scalar values of a text are spoken.
inline constexpr std::size_t kMaxSpokenScalars = 400;

bool tts_available();
// The answer of tts_available once its probe has been made, from any thread; nullopt before.
// Never probes, so it never waits.
std::optional<bool> cached_tts_available();
// `wait_limit` bounds the probe and the cancel each.
Status tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate,
                 std::chrono::milliseconds wait_limit = kClientWaitLimit);
// Fails only when the probe or the cancel ran past the wait limit.
Status tts_stop(std::chrono::milliseconds wait_limit = kClientWaitLimit);

// The part of `text` that is spoken: its first kMaxSpokenScalars scalar values, cut there as
// the page gave them. A caller may cut a text as soon as it arrives; speaking it is the same.
std::string_view spoken_part(std::string_view text);

}  // namespace velko::speech
