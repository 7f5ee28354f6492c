// Asks tts_available twice and writes both answers ("true"/"false", one per line) to the file
// named by argv[1]. With argv[2], the search path is set to it between the two calls, to show
// that the second answer comes from the cache.
#include <cstdlib>
#include <fstream>

#include "speech/tts.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool first = velko::speech::tts_available();
  if (argc > 2) setenv("PATH", argv[2], 1);
  const bool second = velko::speech::tts_available();
  std::ofstream out(argv[1]);
  out << (first ? "true" : "false") << '\n' << (second ? "true" : "false") << '\n';
  return out ? 0 : 3;
}
