// The one reading of UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) that every parser of outside text shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velko {

struct Utf8Sequence {
  // Bytes read: the whole sequence, or the maximal prefix of one that was well-formed (at least
  // one), so that the byte that broke it is read again as the start of what follows.
  std::size_t length;
  bool valid;
};

// The sequence that starts at `text[at]` (`at` < `text.size()`).
inline Utf8Sequence read_utf8_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true};
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;  // overlong forms
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;  // overlong forms
    if (lead == 0xF4) upper = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= text.size()) return {k, false};
    const auto c = static_cast<unsigned char>(text[at + k]);
    if (c < lower || c > upper) return {k, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {need + 1, true};
}

// The code point that starts at `text[at]`, and the bytes it takes: an ill-formed sequence reads
// as one U+FFFD for its maximal well-formed prefix, as the web platform decodes it.
struct Utf8Scalar {
  char32_t value;
  std::size_t length;
  bool valid;
};
inline Utf8Scalar read_utf8_scalar(std::string_view text, std::size_t at) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  const Utf8Sequence sequence = read_utf8_sequence(text, at);
  if (!sequence.valid) return {U'\uFFFD', sequence.length, false};
  char32_t value = static_cast<unsigned char>(text[at]) & kLeadMask[sequence.length];
  for (std::size_t k = 1; k < sequence.length; ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return {value, sequence.length, true};
}

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD, one per maximal ill-formed
// subsequence (as the web platform decodes bytes), so the result is always valid UTF-8.
std::string utf8_lossy(std::string_view text);

// The code points of a valid text; nothing for an invalid one.
std::optional<std::u32string> decode_utf8(std::string_view text);

}  // namespace velko
