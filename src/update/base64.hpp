// Lenient decoding of the Base64 text that carries installer bytes from the page.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::update {

// The standard alphabet. Tab, line feed, carriage return and blank are skipped wherever they
// stand; the first '=' ends the text; any other byte fails with "bad base64". Bits left over at
// the end are dropped, so a last group of two or three characters gives one or two bytes and a
// lone last character gives none.
Result<std::string> decode_base64(std::string_view text);

}  // namespace velko::update
