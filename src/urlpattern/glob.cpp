#include "urlpattern/glob.hpp"

#include <cstddef>
#include <optional>

namespace velko::urlpattern {
namespace {

using Size = std::size_t;

// What a bracket expression says about one byte: it matches (and ends before `end`), it does
// not, or it is unterminated and the '[' stands for itself.
struct Bracket {
  enum class Verdict { Match, NoMatch, Literal };
  Verdict verdict = Verdict::NoMatch;
  Size end = 0;  // index just past the closing ']', for a match
};

// Finds the ']' that closes a bracket whose member already matched. As in fnmatch, a bracket
// that turns out unterminated is a literal '[' even then.
Bracket close_matched_bracket(std::string_view pattern, Size q, bool negate) {
  const Size n = pattern.size();
  while (q < n) {
    const char c = pattern[q++];
    if (c == ']') return {negate ? Bracket::Verdict::NoMatch : Bracket::Verdict::Match, q};
    if (c == '\\') {
      if (q >= n) return {Bracket::Verdict::NoMatch, 0};
      ++q;
    }
  }
  return {Bracket::Verdict::Literal, 0};
}

// Tests `c` against the bracket expression that starts at pattern[start] == '['.
Bracket read_bracket(std::string_view pattern, Size start, unsigned char c) {
  Size q = start + 1;
  const Size n = pattern.size();
  bool negate = false;
  if (q < n && (pattern[q] == '!' || pattern[q] == '^')) {
    negate = true;
    ++q;
  }
  bool first = true;
  while (true) {
    if (q >= n) return {Bracket::Verdict::Literal, 0};
    unsigned char low = static_cast<unsigned char>(pattern[q]);
    if (low == ']' && !first) {
      ++q;
      break;
    }
    first = false;
    if (low == '\\') {
      if (++q >= n) return {Bracket::Verdict::NoMatch, 0};
      low = static_cast<unsigned char>(pattern[q]);
    }
    ++q;
    bool member = false;
    // A '-' makes a range unless it is the last member ("[a-]" holds 'a' and '-').
    if (q < n && pattern[q] == '-' && (q + 1 >= n || pattern[q + 1] != ']')) {
      Size h = q + 1;
      if (h < n && pattern[h] == '\\') ++h;
      if (h >= n) return {Bracket::Verdict::NoMatch, 0};  // a range without its end
      const auto high = static_cast<unsigned char>(pattern[h]);
      q = h + 1;
      member = low <= c && c <= high;
    } else {
      member = low == c;
    }
    if (member) return close_matched_bracket(pattern, q, negate);
  }
  if (negate) return {Bracket::Verdict::Match, q};
  return {Bracket::Verdict::NoMatch, 0};
}

// Matches one non-'*' element of the pattern at p against the byte c. On a match, returns the
// index of the next element.
std::optional<Size> match_one(std::string_view pattern, Size p, unsigned char c) {
  switch (pattern[p]) {
    case '?': return p + 1;
    case '[': {
      const Bracket bracket = read_bracket(pattern, p, c);
      if (bracket.verdict == Bracket::Verdict::Match) return bracket.end;
      if (bracket.verdict == Bracket::Verdict::NoMatch || c != '[') return std::nullopt;
      return p + 1;
    }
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
