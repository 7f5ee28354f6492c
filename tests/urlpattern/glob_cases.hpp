// Label patterns and texts with the answer of shell-style wildcard matching (fnmatch, flags 0).
#pragma once

#include <string_view>

namespace velko::urlpattern {

struct GlobCase {
  std::string_view pattern;
  std::string_view text;
  bool expected;
};

inline constexpr GlobCase kGlobCases[] = {
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main ", false},
    {"main", "mai", false},
    {"", "", true},
    {"", "main", false},
    {"*", "", true},
    {"*", "any/thing.at all", true},
    {"m*n", "main", true},
    {"m*n", "mai", false},
    {"*a*a*", "banana", true},
    {"*a*a*a*a*", "banana", false},
    {"?", "", false},
    {"m??n", "main", true},
    {"m??n", "man", false},
    {"[mn]ain", "nain", true},
    {"[!m]ain", "main", false},
    {"[^m]ain", "rain", true},
    {"[a-c]", "b", true},
    {"[a-c]", "d", false},
    {"[z-a]", "m", false},  // a reversed range is empty
    {"[]a]", "]", true},    // ']' first is a member
    {"[!]a]", "]", false},
    {"[a-]", "-", true},      // '-' last is a member
    {"[a-c-e]", "d", false},  // a '-' right after a range is a member
    {"[a-c-e]", "-", true},
    {"[", "[", true},  // an unterminated '[' is literal
    {"[ab", "[ab", true},
    {"[ab", "a", false},
    {"[!]", "[!]", true},
    {"\\*", "*", true},  // a backslash escapes
    {"\\*", "a", false},
    {"[\\]]", "]", true},
    {"main\\", "main\\", false},  // a trailing backslash never matches
};

}  // namespace velko::urlpattern
