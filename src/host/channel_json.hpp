// The reader for the JSON half of a channel message. The page writes that text and can send
// megabytes of it per call (installer chunks in Base64), so the reader copies each string once,
// sized in advance, and never recurses.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velko::host {

// Containers nested deeper than this are refused, so that code walking the value afterwards
// (dump, copy, compare recurse) cannot run out of stack on page input.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Strict JSON (RFC 8259, UTF-8). Gives the same value as nlohmann::json::parse(text, nullptr,
// false), number types included, and nullopt where that parse fails. Two inputs it accepts are
// refused here: nesting beyond kMaxJsonDepth, and anything after a NUL byte that follows a
// complete value (it reads such a byte as the end of the input).
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace velko::host
