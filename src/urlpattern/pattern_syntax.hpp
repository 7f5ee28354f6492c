// The pattern grammar of the URL Pattern Standard: the tokenizer, the constructor-string parser
// and the per-component pattern-string parser. Only fixed text and the full wildcard '*' are
// turned into parts; every other construct is refused with an "unsupported: " error.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "urlpattern/url_pattern.hpp"

namespace velko::urlpattern::detail {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };
enum class TokenizePolicy { Strict, Lenient };

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;  // byte offset of the token's first code point in the input
  std::string_view value;
};

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// A part of a compiled component. Only these two kinds exist here: fixed text, and a full
// wildcard whose prefix is the component's prefix code point or empty.
struct Part {
  enum class Type { FixedText, FullWildcard };
  Type type = Type::FixedText;
  std::string value;   // encoded fixed text
  std::string prefix;  // encoded; full wildcards only
};

struct Options {
  char prefix_code_point = '\0';  // '/' for the pathname, none otherwise
};

// Validates and encodes one piece of fixed text (the standard's "encoding callback").
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode, std::string_view component_name);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// The standard's "escape a pattern string".
std::string escape_pattern_string(std::string_view input);

using InitComponents = std::array<std::optional<std::string>, kComponentCount>;

// The standard's "parse a constructor string". `protocol_is_special` compiles a protocol
// component string and says whether it matches a special scheme.
Result<InitComponents> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& protocol_is_special);

}  // namespace velko::urlpattern::detail
