// Punycode on its own: the URL-level tests only reach the code points hosts may carry.
#include "url/host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velko::url::detail {
namespace {

struct PunycodeCase {
  std::u32string_view decoded;
  std::string_view encoded;
};

// Sample strings of RFC 3492, section 7.1, and the ends of the code point range.
constexpr PunycodeCase kPunycode[] = {
    {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
     U"\u064A\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},  // basic code points keep their case
    {U"-> $1.00 <-", "-> $1.00 <--"},
    {U"\U0001F4A9", "ls8h"},
    {U"\U0010FFFF\u0080", "a97093t"},
    {U"", ""},
};

TEST(Punycode, EncodesAndDecodesTheSampleStrings) {
  for (const auto& c : kPunycode) {
    SCOPED_TRACE(std::string(c.encoded));
    EXPECT_EQ(punycode_encode(c.decoded), std::string(c.encoded));
    EXPECT_EQ(punycode_decode(c.encoded), std::u32string(c.decoded));
  }
}

TEST(Punycode, RefusesMalformedInput) {
  for (std::string_view input : {"-ls8h",            // a leading delimiter is not consumed
                                 "ls8h!",            // not a digit
                                 "9",                // ends inside a number
                                 "99999999999999a",  // overflows
                                 "a97093t9"}) {      // beyond U+10FFFF
    SCOPED_TRACE(input);
    EXPECT_EQ(punycode_decode(input), std::nullopt);
  }
  EXPECT_EQ(punycode_encode(U"\xD800"), std::nullopt);
}

}  // namespace
}  // namespace velko::url::detail
