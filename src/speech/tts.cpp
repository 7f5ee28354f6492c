#include "speech/tts.hpp"

namespace velko::speech {

bool tts_available() { return false; }
Status tts_speak(const std::string&, const std::optional<std::string>&, float) { return fail("not implemented"); }
void tts_stop() {}

}  // namespace velko::speech
