// The speech commands: native text-to-speech through the speech-dispatcher client. They wait for
// the client's probe and cancel, so the caller runs them away from the event loop, one at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace velko::speech {

// How long the probe or the cancel may take before it is given up. The first call of the client
// also starts its daemon (0.5 to 0.8 s seen); a wedged daemon never answers.
inline constexpr std::chrono::milliseconds kClientWaitLimit{5000};

bool tts_available();
Status tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate);
// Fails only when the probe or the cancel ran past kClientWaitLimit.
Status tts_stop();

}  // namespace velko::speech
