// Host parsing for the URL parser, and the pieces of it worth testing on their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::url::detail {

// Parses a host as the host state hands it over and returns it serialised: a domain, an opaque
// host, "1.2.3.4" or "[::1]". `is_opaque` is true for the hosts of non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// The domain-to-ASCII step for an already percent-decoded domain (UTF-8).
Result<std::string> domain_to_ascii(std::string domain);

// RFC 3492 with the parameters international domain names use. Both refuse code points outside
// Unicode's scalar values; decode also refuses on integer overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);
std::optional<std::u32string> punycode_decode(std::string_view input);

// Only called for hosts that end in a number; the error is the standard's name for the reason.
Result<std::uint32_t> parse_ipv4(std::string_view input);
// The text between the brackets.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
bool ends_in_a_number(std::string_view domain);
std::string serialise_ipv4(std::uint32_t address);
std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address);  // without brackets

// Error text for hosts refused because reading them would need the full mapping tables.
inline constexpr std::string_view kUnsupportedDomain = "domain-to-ASCII-unsupported";

}  // namespace velko::url::detail
