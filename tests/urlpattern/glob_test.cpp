#include "urlpattern/glob.hpp"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velko::urlpattern {
namespace {

TEST(Glob, Table) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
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
      {"[z-a]", "m", false},        // a reversed range is empty
      {"[]a]", "]", true},          // ']' first is a member
      {"[!]a]", "]", false},
      {"[a-]", "-", true},          // '-' last is a member
      {"[a-c-e]", "d", false},      // a '-' right after a range is a member
      {"[a-c-e]", "-", true},
      {"[", "[", true},             // an unterminated '[' is literal
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"[!]", "[!]", true},
      {"\\*", "*", true},           // a backslash escapes
      {"\\*", "a", false},
      {"[\\]]", "]", true},
      {"main\\", "main\\", false},  // a trailing backslash never matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.text));
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.expected);
    EXPECT_EQ(fnmatch(std::string(c.pattern).c_str(), std::string(c.text).c_str(), 0) == 0, c.expected);
  }
}

// Cross-checks generated patterns against the C library's fnmatch with flags 0. Character
// class names ("[:alpha:]") are not part of the label syntax and are left out of the alphabet.
TEST(Glob, AgreesWithFnmatchOnGeneratedCases) {
  constexpr std::string_view kPatternAlphabet = "ab-]![^*?\\";
  constexpr std::string_view kTextAlphabet = "ab-]![^*?\\";
  std::mt19937 random(20261230);
  auto pick = [&](std::string_view alphabet, std::size_t max_length) {
    std::string out;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, max_length)(random);
    for (std::size_t i = 0; i < length; ++i) {
      out += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return out;
  };
  int disagreements = 0;
  for (int i = 0; i < 200000 && disagreements < 10; ++i) {
    const std::string pattern = pick(kPatternAlphabet, 8);
    const std::string text = pick(kTextAlphabet, 5);
    const bool expected = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    if (glob_matches(pattern, text) != expected) {
      ++disagreements;
      ADD_FAILURE() << "pattern \"" << pattern << "\" text \"" << text << "\": fnmatch says " << expected;
    }
  }
}

}  // namespace
}  // namespace velko::urlpattern
