/*
 * Each function walks the text by the length the shared reader reports, which is at least one even
 * at a bad byte, so the loops always end.
 */
#include "common/utf8.hpp"

namespace velko {

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    if (sequence.valid) {
      out.append(text.substr(i, sequence.length));
    } else {
      // Bytes E2 82 41 give one U+FFFD for the cut-off pair, then "A".
      out += "\xEF\xBF\xBD";
    }
    i += sequence.length;
  }
  return out;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scalar scalar = read_utf8_scalar(text, i);
    // The flag decides, not the value, because a U+FFFD properly encoded in the text is valid.
    if (!scalar.valid) return std::nullopt;
    out += scalar.value;
    i += scalar.length;
  }
  return out;
}

}  // namespace velko
