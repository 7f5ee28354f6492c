// The same cases, and generated ones, against the C library's fnmatch (POSIX only).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "glob_cases.hpp"
#include "urlpattern/glob.hpp"

namespace velko::urlpattern {
namespace {

TEST(Glob, TableAgreesWithFnmatch) {
  for (const GlobCase& c : kGlobCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.text));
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
