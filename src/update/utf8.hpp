#pragma once

#include <string>
#include <string_view>

namespace velko::update {

// The text as UTF-8, with every ill-formed part replaced by U+FFFD (one per maximal ill-formed
// subsequence, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

}  // namespace velko::update
