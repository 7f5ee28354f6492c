// Canonicalisation of pattern text and match input, component by component, and the
// processing of a URLPatternInit. Everything URL-shaped goes through the URL parser so that a
// pattern's literal text reads exactly as the same text in a parsed URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "urlpattern/pattern_syntax.hpp"
#include "urlpattern/url_pattern.hpp"

namespace velko::urlpattern::detail {

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> special_default_port(std::string_view scheme);

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

enum class InitType { Pattern, Url };

// The standard's "process a URLPatternInit"; `defaults` seeds the result.
Result<InitComponents> process_init(const PatternInit& init, InitType type, const InitComponents& defaults);

}  // namespace velko::urlpattern::detail
