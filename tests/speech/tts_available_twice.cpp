// Asks tts_available twice and writes both answers ("true"/"false", one per line) to the file
// named by argv[1], then the cached answer ("none" when there is none) as it was before the first
// call and after the second. With argv[2], the search path is set to it between the two calls, to
// show that the second answer comes from the cache.
#include <cstdlib>
#include <fstream>
#include <optional>

#include "speech/tts.hpp"

namespace {

const char* text(std::optional<bool> cached) {
  if (!cached) return "none";
  return *cached ? "true" : "false";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::optional<bool> cached_before = velko::speech::cached_tts_available();
  const bool first = velko::speech::tts_available();
  if (argc > 2) setenv("PATH", argv[2], 1);
  const bool second = velko::speech::tts_available();
  std::ofstream out(argv[1]);
  out << text(first) << '\n'
      << text(second) << '\n'
      << text(cached_before) << '\n'
      << text(velko::speech::cached_tts_available()) << '\n';
  return out ? 0 : 3;
}
