// A text source read to its end from its start, in blocks of a given size, as a command reads
// a bulk-lane argument.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/text_source.hpp"

namespace velko::test {

inline Result<std::string> read_all(app::TextSource& source, std::size_t block) {
  if (Status rewound = source.rewind(); !rewound) return fail(rewound.error());
  std::string text;
  std::vector<char> buffer(block);
  for (;;) {
    Result<std::size_t> got = source.read(std::span<char>(buffer.data(), buffer.size()));
    if (!got) return fail(got.error());
    if (*got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

}  // namespace velko::test
