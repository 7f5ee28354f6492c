// Calls tts_speak once, as the dispatcher would: velko_tts_speak_once TEXT [LANG [RATE]].
// Without LANG no language is given. Waits until the released speech client has exited, so
// whoever runs this knows the text has been handed over when it returns.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "speech/tts.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s TEXT [LANG [RATE]]\n", argv[0]);
    return 2;
  }
  const std::optional<std::string> lang = argc > 2 ? std::optional<std::string>(argv[2]) : std::nullopt;
  const float rate = argc > 3 ? std::strtof(argv[3], nullptr) : 1.0f;
  const velko::Status status = velko::speech::tts_speak(argv[1], lang, rate);
  if (!status) {
    std::fprintf(stderr, "tts_speak failed: %s\n", status.error().c_str());
    return 1;
  }
  while (velko::os::pending_released_children() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}
