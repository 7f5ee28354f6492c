#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velko {
namespace {

// One reading for every parser: what is valid, and how much of an ill-formed sequence is taken
// (the maximal well-formed prefix, so the breaking byte starts what follows).
TEST(Utf8, ReadsEachSequenceOnce) {
  struct Case {
    std::string_view text;
    std::size_t length;
    bool valid;
  };
  const Case kCases[] = {
      {"a", 1, true},
      {"\xC2\xA9", 2, true},
      {"\xE2\x82\xAC", 3, true},
      {"\xF0\x9F\x98\x80", 4, true},
      {"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF
      {"\xC0\xAF", 1, false},          // overlong
      {"\xE0\x80\xAF", 1, false},      // overlong
      {"\xED\xA0\x80", 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 1, false},  // past U+10FFFF
      {"\xF5\x80", 1, false},
      {"\x80", 1, false},
      {"\xE2\x82", 2, false},  // cut short
      {"\xE2\x82"
       "a",
       2, false},
      {"\xF0\x9F\x98", 3, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const Utf8Sequence sequence = read_utf8_sequence(c.text, 0);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.valid, c.valid);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid && c.length == c.text.size());
  }
}

TEST(Utf8, ReplacesEachMaximalIllFormedPartOnce) {
  constexpr std::string_view kBad = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy("ok \xC2\xA9"), "ok \xC2\xA9");
  EXPECT_EQ(utf8_lossy("a\xE2\x82"
                       "b"),
            std::string("a") + std::string(kBad) + "b");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), std::string(kBad) + std::string(kBad));
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), kBad);
}

TEST(Utf8, DecodesCodePointsOfValidTextOnly) {
  EXPECT_EQ(decode_utf8("a\xC2\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u32string(U"a\u00A9\u20AC\U0001F600"));
  EXPECT_FALSE(decode_utf8("a\xED\xA0\x80"));
  EXPECT_FALSE(decode_utf8("\xE2\x82"));
}

// What the speech text limit and the pattern tokenizer step over, one scalar at a time.
TEST(Utf8, ReadsOneScalarAndWhatItTakes) {
  struct Case {
    std::string_view text;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC2\xA9x", U'\u00A9', 2, true},
      {"\xE2\x82\xAC", U'\u20AC', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xE2\x82"
       "b",
       U'\uFFFD', 2, false},                      // cut short: one replacement for both bytes
      {"\xC0\xAF", U'\uFFFD', 1, false},          // overlong
      {"\xED\xA0\x80", U'\uFFFD', 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},  // beyond U+10FFFF
      {"\x80", U'\uFFFD', 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const Utf8Scalar scalar = read_utf8_scalar(c.text, 0);
    EXPECT_EQ(scalar.value, c.value);
    EXPECT_EQ(scalar.length, c.length);
    EXPECT_EQ(scalar.valid, c.valid);
  }
}

}  // namespace
}  // namespace velko
