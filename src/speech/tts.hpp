// The speech commands: native text-to-speech through the speech-dispatcher client.
#pragma once

#include <optional>
#include <string>

#include "common/result.hpp"

namespace velko::speech {

bool tts_available();
Status tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate);
void tts_stop();

}  // namespace velko::speech
