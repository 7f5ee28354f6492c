/*
 * Prints the message, flushes it because _Exit may not, then ends with 101.
 */
#include <cstdio>
#include <cstdlib>

#include "host/host.hpp"

namespace velko::host {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace velko::host
