#include "urlpattern/glob.hpp"

#include <cstddef>
#include <optional>

namespace velko::urlpattern {
namespace {

using Size = std::size_t;

// One parsed bracket expression: where it ends in the pattern and whether a byte is a member.
struct Bracket {
  Size end = 0;  // index just past the closing ']'
  bool matches = false;
};

// Reads the bracket expression that starts at pattern[start] == '[' and tests `c` against it.
// Returns nullopt when the expression is unterminated: the '[' is then an ordinary character,
// as fnmatch treats it.
std::optional<Bracket> read_bracket(std::string_view pattern, Size start, unsigned char c) {
  Size q = start + 1;
  const Size n = pattern.size();
  bool negate = false;
  if (q < n && (pattern[q] == '!' || pattern[q] == '^')) {
    negate = true;
    ++q;
  }
  bool member = false;
  bool first = true;
  while (true) {
    if (q >= n) return std::nullopt;
    unsigned char low = static_cast<unsigned char>(pattern[q]);
    if (low == ']' && !first) {
      ++q;
      break;
    }
    first = false;
    if (low == '\\') {
      if (++q >= n) return std::nullopt;
      low = static_cast<unsigned char>(pattern[q]);
    }
    ++q;
    // A '-' makes a range unless it is the last member ("[a-]" holds 'a' and '-').
    if (q + 1 < n && pattern[q] == '-' && pattern[q + 1] != ']') {
      Size h = q + 1;
      if (pattern[h] == '\\') {
        if (++h >= n) return std::nullopt;
      }
      const auto high = static_cast<unsigned char>(pattern[h]);
      q = h + 1;
      if (low <= c && c <= high) member = true;
    } else if (low == c) {
      member = true;
    }
  }
  return Bracket{q, member != negate};
}

// Matches one non-'*' element of the pattern at p against the byte c. On a match, returns the
// index of the next element.
std::optional<Size> match_one(std::string_view pattern, Size p, unsigned char c) {
  switch (pattern[p]) {
    case '?':
      return p + 1;
    case '[':
      if (auto bracket = read_bracket(pattern, p, c)) {
        if (!bracket->matches) return std::nullopt;
        return bracket->end;
      }
      if (c != '[') return std::nullopt;
      return p + 1;
    case '\\':
      // A trailing backslash escapes nothing and never matches.
      if (p + 1 >= pattern.size() || static_cast<unsigned char>(pattern[p + 1]) != c) {
        return std::nullopt;
      }
      return p + 2;
    default:
      if (static_cast<unsigned char>(pattern[p]) != c) return std::nullopt;
      return p + 1;
  }
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Every element other than '*' consumes exactly one byte, so a single backtracking point
  // (the latest '*') is enough, and the match takes at most pattern x text steps.
  Size p = 0;
  Size t = 0;
  std::optional<Size> star_p;
  Size star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      if (auto next = match_one(pattern, p, static_cast<unsigned char>(text[t]))) {
        p = *next;
        ++t;
        continue;
      }
    }
    if (!star_p) return false;
    p = *star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace velko::urlpattern
