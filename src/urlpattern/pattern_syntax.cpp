/*
 * Turns pattern text into tokens, and those into one of two results: the fixed-text and wildcard
 * parts of a single component, or the raw component strings of a whole constructor string.
 * Component text is tokenized strictly, so a stray character is an error; a constructor string is
 * tokenized leniently, because there a stray ':' is often the delimiter being looked for. The only
 * matching construct accepted in a component is the '*' wildcard, and generate_pattern_string
 * writes parts back as pattern text. Both parser classes keep a cursor in their fields and move
 * their result out of run(), so an object serves one run.
 */
#include "urlpattern/pattern_syntax.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace velko::urlpattern::detail {
namespace {

// Names are refused anyway, so only the tokenizer's boundaries matter here: ASCII follows the
// identifier rules exactly, and every non-ASCII code point is taken as part of a name.
bool is_name_code_point(std::uint32_t c, bool first) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
  // A digit cannot start a name, so the ':' in "host:8080" yields no name token and, in lenient
  // mode, stays available as the port delimiter.
  return !first && c >= '0' && c <= '9';
}

// Splits the input in one forward pass. Each branch of run() must either add a token or return,
// since adding is what moves index_ on; a branch that did neither would loop forever.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_next(index_);
      if (code_point_ == '*') {
        add_default(TokenType::Asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_default(TokenType::OtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        if (next_index_ >= input_.size()) {
          // In lenient mode the backslash itself becomes an invalid-char token and the loop then
          // ends, as next_index_ is already the input's size.
          if (!error(next_index_, index_)) return fail("malformed pattern: trailing backslash");
          continue;
        }
        const std::size_t escaped_index = next_index_;
        next();
        // The value leaves the backslash out while the token's index still points at it: "\*" at
        // offset 0 gives value "*", index 0, and scanning resumes at 2.
        add_with_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_default(TokenType::Open);
        continue;
      }
      if (code_point_ == '}') {
        add_default(TokenType::Close);
        continue;
      }
      if (code_point_ == ':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_next(name_position);
          if (!is_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          if (!error(name_start, index_)) return fail("malformed pattern: ':' without a group name");
          continue;
        }
        add_with_length(TokenType::Name, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        auto status = regexp();
        if (!status) return fail(status.error());
        continue;
      }
      add_default(TokenType::Char);
    }
    // The empty End token is added for empty input too. Both parsers rely on it as the last
    // element to stay inside the token list.
    add_with_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  void next() {
    // Scanning moves by the decoded length, so the loops here depend on it being at least 1 while
    // input remains.
    const Utf8Scalar cp = read_utf8_scalar(input_, next_index_);
    code_point_ = cp.value;
    next_index_ += cp.length;
  }
  void seek_and_next(std::size_t at) {
    next_index_ = at;
    next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    // The recorded index is where the token starts in the input, including any ':', '(' or
    // backslash that the value omits. For ":id" at offset 4 the index is 4 and the value "id". It
    // must be stored before index_ moves on.
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_with_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_with_length(type, next_index_, index_); }
  // Lenient tokenizing records the fault as an invalid-char token; strict tokenizing fails.
  bool error(std::size_t next_position, std::size_t value_position) {
    // On false nothing was recorded and the caller has to return an error; on true index_ has
    // already moved past the fault.
    if (policy_ == TokenizePolicy::Strict) return false;
    add_with_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  // Reads a group whose '(' has just been consumed, counting nested parentheses until depth
  // returns to 0. The body has to be ASCII, not empty and not begin with '?'.
  Status regexp() {
    int depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    bool failed = false;
    while (position < input_.size()) {
      seek_and_next(position);
      if (code_point_ >= 0x80 || (position == start && code_point_ == '?')) {
        failed = true;
        break;
      }
      if (code_point_ == '\\') {
        if (position == input_.size() - 1) {
          failed = true;
          break;
        }
        next();
        if (code_point_ >= 0x80) {
          failed = true;
          break;
        }
        position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (position == input_.size() - 1) {
          failed = true;
          break;
        }
        // A nested '(' is accepted only when '?' follows, as in "(?:a)", so capturing groups
        // inside the group fail. The look-ahead is then undone so that the '?' is read again as
        // ordinary body text.
        const std::size_t temporary = next_index_;
        next();
        if (code_point_ != '?') {
          failed = true;
          break;
        }
        next_index_ = temporary;
      }
      position = next_index_;
    }
    if (!failed && depth != 0) failed = true;
    // position is already past the ')', so "()" at offset 0 has start 1 and position 2, which
    // leaves a body of 0 characters.
    if (!failed && position - start - 1 == 0) failed = true;
    if (failed) {
      // Lenient mode gives up only the '(' and resumes at start, so the text after it is tokenized
      // afresh.
      if (!error(start, index_)) return fail("malformed pattern: bad regexp group");
      return ok();
    }
    add(TokenType::Regexp, position, start, position - start - 1);
    return ok();
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // index_ is where the current token starts; next_index_ is just past the code point held in
  // code_point_.
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  std::uint32_t code_point_ = 0;
};

// Starts with the shared prefix that canonicalize_hostname also uses, which keeps refused features
// apart from malformed patterns in the error text.
Error unsupported(std::string_view what, std::string_view component) {
  return fail(std::string(kUnsupportedPrefix) + std::string(what) + " in the " + std::string(component));
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// Collects literal characters in a pending run and emits it as one part when a wildcard or the end
// arrives. Errors from the encoding callback are passed on unchanged.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode, std::string_view component_name) {
  auto tokenized = tokenize(input, TokenizePolicy::Strict);
  if (!tokenized) return fail(tokenized.error());
  const std::vector<Token>& tokens = *tokenized;
  std::vector<Part> parts;
  // Plain and escaped characters gather here so that the callback sees the whole run at once:
  // "a\:b" is encoded as "a:b" in a single call.
  std::string pending;
  std::size_t index = 0;

  auto try_consume = [&](TokenType type) -> const Token* {
    // Indexing stays in range because the End token matches nothing but End, and consuming it ends
    // the main loop.
    if (tokens[index].type != type) return nullptr;
    return &tokens[index++];
  };
  auto flush_pending = [&]() -> Status {
    if (pending.empty()) return ok();
    auto encoded = encode(pending);
    if (!encoded) return fail(encoded.error());
    pending.clear();
    parts.push_back(Part{Part::Type::FixedText, std::move(*encoded), {}});
    return ok();
  };

  while (index < tokens.size()) {
    const Token* char_token = try_consume(TokenType::Char);
    if (try_consume(TokenType::Name) != nullptr) return unsupported("named group", component_name);
    if (try_consume(TokenType::Regexp) != nullptr) return unsupported("regexp group", component_name);
    if (try_consume(TokenType::Asterisk) != nullptr) {
      std::string prefix = char_token != nullptr ? std::string(char_token->value) : std::string();
      const bool is_prefix_code_point =
          options.prefix_code_point != '\0' && prefix.size() == 1 && prefix[0] == options.prefix_code_point;
      // Any other character before the '*' is ordinary text and must join the pending run before
      // the flush, or it would be lost or land after the wildcard.
      if (!prefix.empty() && !is_prefix_code_point) {
        pending += prefix;
        prefix.clear();
      }
      if (auto status = flush_pending(); !status) return fail(status.error());
      if (tokens[index].type == TokenType::OtherModifier || tokens[index].type == TokenType::Asterisk) {
        return unsupported("modifier after a wildcard", component_name);
      }
      std::string encoded_prefix;
      if (!prefix.empty()) {
        auto encoded = encode(prefix);
        if (!encoded) return fail(encoded.error());
        encoded_prefix = std::move(*encoded);
      }
      parts.push_back(Part{Part::Type::FullWildcard, {}, std::move(encoded_prefix)});
      continue;
    }
    const Token* fixed = char_token != nullptr ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed != nullptr) {
      pending += fixed->value;
      continue;
    }
    if (tokens[index].type == TokenType::Open) return unsupported("group '{...}'", component_name);
    if (auto status = flush_pending(); !status) return fail(status.error());
    // What can still be here besides End is a '}' or a '+' or '?' that follows no wildcard. A
    // failed consume does not advance, so the message names the offending token.
    if (try_consume(TokenType::End) == nullptr) {
      return fail("malformed pattern: unexpected '" + std::string(tokens[index].value) + "' in the " +
                  std::string(component_name));
    }
  }
  return parts;
}

// Makes literal text safe to embed in a pattern: "a?b" becomes "a\?b". Working byte by byte is
// sound for UTF-8, as the escaped characters are ASCII and never occur inside a multi-byte
// sequence.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\': result += '\\'; break;
      default: break;
    }
    result += c;
  }
  return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    if (part.type == Part::Type::FixedText) {
      result += escape_pattern_string(part.value);
      continue;
    }
    // A wildcard's prefix is empty or the prefix code point, so it needs grouping only where
    // it would otherwise read as the automatic prefix of the text before it.
    const bool needs_grouping = part.prefix.empty() && previous != nullptr && previous->type == Part::Type::FixedText &&
                                options.prefix_code_point != '\0' && !previous->value.empty() &&
                                previous->value.back() == options.prefix_code_point;
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (previous == nullptr || previous->type == Part::Type::FixedText || needs_grouping || !part.prefix.empty()) {
      result += '*';
    } else {
      // Directly after another wildcard a bare '*' would read as a modifier on it, so the longer
      // form is written.
      result += "(.*)";
    }
    if (needs_grouping) result += '}';
  }
  return result;
}

namespace {

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// Init, Authority and Done map to nothing, so leaving them stores no text.
std::optional<Component> component_of(State state) {
  switch (state) {
    case State::Protocol: return Component::Protocol;
    case State::Username: return Component::Username;
    case State::Password: return Component::Password;
    case State::Hostname: return Component::Hostname;
    case State::Port: return Component::Port;
    case State::Pathname: return Component::Pathname;
    case State::Search: return Component::Search;
    case State::Hash: return Component::Hash;
    default: return std::nullopt;
  }
}

// A state machine over the lenient tokens that cuts the input at URL delimiters. It keeps
// references to the caller's text and callback, which must outlive it.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens,
                          const std::function<Result<bool>(std::string_view)>& protocol_is_special)
      : input_(input), tokens_(std::move(tokens)), protocol_is_special_(protocol_is_special) {}

  Result<InitComponents> run() {
    while (index_ < tokens_.size()) {
      // Advancing by one token is the default. Rewinds and state changes set this to 0, so that
      // the token at the new position is read in the new state.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No protocol was found, so the text is relative. Its first token decides: '#' starts a
        // hash, '?' a search, and anything else a pathname that keeps its first character.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      // Delimiters inside braces belong to the group and must not split the string.
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // A ':' shows that the text starts with a protocol. Going back to the start lets the
          // Protocol state collect it and act on the same ':'.
          if (is_non_special_char(index_, ":")) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_non_special_char(index_, ":")) {
            auto special = protocol_is_special_(make_component_string());
            if (!special) return fail(special.error());
            protocol_is_special_flag_ = *special;
            State next = State::Pathname;
            std::size_t skip = 1;
            // "://" skips three tokens into the authority. A special scheme enters it even without
            // the slashes, while for others, as in "data:,x", the rest is the pathname.
            if (is_non_special_char(index_ + 1, "/") && is_non_special_char(index_ + 2, "/")) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_is_special_flag_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // Whether the authority starts with credentials is known only once '@' turns up, hence
          // the rewind to read it from its beginning.
          if (is_non_special_char(index_, "@")) {
            rewind_and_set_state(State::Username);
          } else if (is_non_special_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_non_special_char(index_, ":")) {
            change_state(State::Password, 1);
          } else if (is_non_special_char(index_, "@")) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_non_special_char(index_, "@")) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          if (is_non_special_char(index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_char(index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_char(index_, ":") && ipv6_bracket_depth_ == 0) {
            // Colons within brackets are part of an IPv6 address: in "[::1]:8080" only the last
            // one starts the port.
            change_state(State::Port, 1);
          } else if (is_non_special_char(index_, "/")) {
            // Skipping nothing keeps the '/' as the first character of the pathname, whereas '?'
            // and '#' are dropped from their components.
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_non_special_char(index_, "/")) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done: break;
      }
      index_ += increment_;
    }
    // A hostname without a port means an empty port, not an unspecified one.
    if (has(Component::Hostname) && !has(Component::Port)) set(Component::Port, "");
    return std::move(result_);
  }

 private:
  bool has(Component c) const { return result_[static_cast<std::size_t>(c)].has_value(); }
  void set(Component c, std::string value) { result_[static_cast<std::size_t>(c)] = std::move(value); }

  // Look-ahead past the end yields the End token, whose empty value matches no delimiter.
  const Token& safe_token(std::size_t index) const { return index < tokens_.size() ? tokens_[index] : tokens_.back(); }
  bool is_non_special_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    // An escaped delimiter still counts. In "data:foo" the ':' opens a name token and is not seen,
    // while "data\:foo" splits into "data" and "foo".
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_hash_prefix() const { return is_non_special_char(index_, "#"); }
  bool is_search_prefix() const {
    if (is_non_special_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
           previous != TokenType::Asterisk;
  }
  std::string make_component_string() const {
    // Cuts the original input rather than joining token values, so escapes and groups survive for
    // the component to be parsed as a pattern later.
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end - start));
  }
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  void change_state(State next, std::size_t skip) {
    // The finished component has to be stored before index_ and component_start_ move, since both
    // mark its bounds.
    if (auto component = component_of(state_)) set(*component, make_component_string());
    if (state_ != State::Init && next != State::Done) {
      const bool before_hostname = state_ == State::Protocol || state_ == State::Authority ||
                                   state_ == State::Username || state_ == State::Password;
      const bool before_pathname = before_hostname || state_ == State::Hostname || state_ == State::Port;
      if (before_hostname &&
          (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
          !has(Component::Hostname)) {
        set(Component::Hostname, "");
      }
      if (before_pathname && (next == State::Search || next == State::Hash) && !has(Component::Pathname)) {
        set(Component::Pathname, protocol_is_special_flag_ ? "/" : "");
      }
      if ((before_pathname || state_ == State::Pathname) && next == State::Hash && !has(Component::Search)) {
        set(Component::Search, "");
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  const std::function<Result<bool>(std::string_view)>& protocol_is_special_;
  InitComponents result_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_is_special_flag_ = false;
  State state_ = State::Init;
};

}  // namespace

Result<InitComponents> parse_constructor_string(
    std::string_view input, const std::function<Result<bool>(std::string_view)>& protocol_is_special) {
  auto tokens = tokenize(input, TokenizePolicy::Lenient);
  if (!tokens) return fail(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens), protocol_is_special).run();
}

}  // namespace velko::urlpattern::detail
