// A string argument read in pieces where it lies (the body of a bulk-lane call) instead of
// held whole in memory, from its start as often as a command needs.
#pragma once

#include <cstddef>
#include <span>

#include "common/result.hpp"

namespace velko::app {

class TextSource {
 public:
  virtual ~TextSource() = default;
  // The next bytes of the text into `into`; 0 at its end.
  virtual Result<std::size_t> read(std::span<char> into) = 0;
  // Back to the text's first byte.
  virtual Status rewind() = 0;
};

}  // namespace velko::app
