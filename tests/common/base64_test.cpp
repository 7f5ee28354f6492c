#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>
#include <random>
#include <string>

#include "tests/support/base64_reference.hpp"

namespace velko {
namespace {

TEST(DecodeBase64, Cases) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> expected;  // nullopt: "bad base64"
  };
  const Case cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVs bG8=", "hello"},  // white space is skipped anywhere
      {"\taG\r\nVs bG8=\n", "hello"},
      {"aGVsbG8", "hello"},       // padding is optional
      {"aGVsbG8=xyz", "hello"},   // the first '=' ends the text
      {"aGVsbG8=!!!!", "hello"},  // even bytes that would fail before it
      {"=aGVs", ""},
      {"", ""},
      {" \t\r\n", ""},
      {"aGVsbA", "hell"},  // a last group of two characters gives one byte;
                           // of three, two (as "aGVsbG8" above)
      {"aGVsb", "hel"},    // a lone last character gives nothing
      {"aGVsbB", "hell"},  // leftover bits are dropped unchecked
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"+/+/", "\xfb\xff\xbf"},
      {"!!!!", std::nullopt},
      {"aGVs-G8=", std::nullopt},  // the URL-safe alphabet is not accepted
      {"aGVs_G8=", std::nullopt},
      {"aGVs\vbG8=", std::nullopt},    // only four kinds of white space
      {"aGVs\xc3\xa9", std::nullopt},  // nor any non-ASCII byte
      {std::string_view("aG\0s", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    const Result<std::string> decoded = decode_base64(c.input);
    if (c.expected) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), "bad base64");
    }
  }
}

// Long random texts exercise the wide paths, their hand-over to the byte-wise path and the
// output buffer's exact end; the reference decides what is right.
TEST(DecodeBase64, MatchesReferenceOnRandomText) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = random() % (round < 2000 ? 300 : 5000);
    std::string text;
    // Mostly digits; now and then white space, an '=' or a stray byte, at any position.
    const unsigned rare = random() % 4;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 1000;
      if (rare >= 1 && pick < 5)
        text.push_back(" \t\r\n"[random() % 4]);
      else if (rare >= 2 && pick < 6)
        text.push_back('=');
      else if (rare == 3 && pick < 7)
        text.push_back(static_cast<char>(random() % 256));
      else
        text.push_back(kDigits[random() % 64]);
    }
    SCOPED_TRACE(text);
    const std::optional<std::string> expected = test::reference_decode(text);
    const Result<std::string> decoded = decode_base64(text);
    ASSERT_EQ(decoded.has_value(), expected.has_value());
    if (expected) {
      ASSERT_EQ(*decoded, *expected);
    }
    EXPECT_EQ(check_base64(text).has_value(), expected.has_value());
    // Blocks small enough to cut groups, white space and the wide path's runs at every place.
    const std::size_t block = 3 + random() % 200;
    std::string joined;
    std::size_t largest = 0;
    const Status blocks = decode_base64_blocks(text, block, [&](std::string_view bytes) {
      joined += bytes;
      largest = std::max(largest, bytes.size());
      return ok();
    });
    ASSERT_EQ(blocks.has_value(), expected.has_value());
    EXPECT_LE(largest, block);
    if (expected) {
      ASSERT_EQ(joined, *expected);
    }
    // The same text in pieces cut anywhere, as a request body is read.
    Base64Checker checker;
    Base64BlockDecoder decoder(block);
    std::string pieced;
    bool checked = true;
    bool decoded_ok = true;
    const BlockSink append = [&](std::string_view bytes) {
      pieced += bytes;
      return ok();
    };
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(1 + random() % 300, text.size() - at);
      checked = checked && checker.feed(std::string_view(text).substr(at, n)).has_value();
      decoded_ok = decoded_ok && decoder.feed(std::string_view(text).substr(at, n), append).has_value();
      at += n;
    }
    decoded_ok = decoded_ok && decoder.finish(append).has_value();
    EXPECT_EQ(checked, expected.has_value());
    EXPECT_EQ(decoded_ok, expected.has_value());
    if (expected) {
      ASSERT_EQ(pieced, *expected);
    }
  }
}

TEST(DecodeBase64Blocks, HandsOnBlocksAndStopsAtTheSinksError) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "aGVsbG8g";  // "hello " over and over
  std::vector<std::size_t> sizes;
  const Status decoded = decode_base64_blocks(text, 1000, [&](std::string_view bytes) {
    sizes.push_back(bytes.size());
    return sizes.size() == 5 ? fail("disk full") : ok();
  });
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "disk full");
  EXPECT_EQ(sizes, (std::vector<std::size_t>{999, 999, 999, 999, 999}));

  const struct {
    std::string_view text;
    std::optional<std::string_view> fails_with;
  } cases[] = {
      {"", std::nullopt},
      {"=", std::nullopt},
      {"aGVs!", "bad base64"},
      {"aGVs=!", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Status checked = check_base64(c.text);
    EXPECT_EQ(checked.has_value(), !c.fails_with);
    if (c.fails_with) {
      EXPECT_EQ(checked.error(), *c.fails_with);
    }
  }
}

TEST(DecodeBase64, EveryByteValueRoundTrips) {
  std::string text;
  std::string bytes;
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[group >> shift & 63]);
  }
  const Result<std::string> decoded = decode_base64(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, bytes);
}

TEST(Base64Canonical, TakesOnlyWhatTheEncoderGives) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  const Case kCases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGk=", "hi"},
      {"aA==", "h"},
      {"aGVs", "hel"},
      {"+/8=", "\xfb\xff"},
      {"A", std::nullopt},  // a lone character is no byte
      {"=", std::nullopt},
      {"A===", std::nullopt},  // three pads are never written
      {"====", std::nullopt},
      {"aGVsbG8", std::nullopt},  // padding is required
      {"aGk", std::nullopt},
      {"aGVs\nbG8=", std::nullopt},  // no white space
      {"aG=k", std::nullopt},        // '=' only at the end
      {"aGVsbG8=aA==", std::nullopt},
      {"aGl=", std::nullopt},  // bits past the last byte
      {"aB==", std::nullopt},
      {"-_8=", std::nullopt},  // not the URL alphabet
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_base64_canonical(c.text);
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.bytes);
    }
  }
}

}  // namespace
}  // namespace velko
