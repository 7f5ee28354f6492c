// The one Base64 decoder: lenient for the text that carries installer bytes from the page, and
// canonical for the bytes the page half encodes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko {

// The standard alphabet. Tab, line feed, carriage return and blank are skipped wherever they
// stand; the first '=' ends the text; any other byte fails with "bad base64". Bits left over at
// the end are dropped, so a last group of two or three characters gives one or two bytes and a
// lone last character gives none.
Result<std::string> decode_base64(std::string_view text);

// Only the canonical form (what btoa gives): the alphabet alone, a length that is a multiple of
// four, at most two '=' and only at the end, and no bits set past the last byte. Anything else,
// "A", "A===" and "=" among it, gives nothing.
std::optional<std::string> decode_base64_canonical(std::string_view text);

// The check alone: fails with "bad base64" exactly where decode_base64 does, and writes nothing.
Status check_base64(std::string_view text);

// Receives decoded bytes; an error stops the decoding and is passed on.
using BlockSink = std::function<Status(std::string_view bytes)>;

// Decodes `text` by the same rules, handing `sink` at most `block_bytes` (rounded down to whole
// groups, at least three) bytes at a time, so that a large text never has all its bytes in
// memory at once. A bad byte fails with "bad base64" after the blocks before it were handed on:
// call check_base64 first when nothing may be written for a bad text.
Status decode_base64_blocks(std::string_view text, std::size_t block_bytes, const BlockSink& sink);

// The same two steps over a text that comes in pieces, cut anywhere.
class Base64Checker {
 public:
  Status feed(std::string_view piece);

 private:
  bool ended_ = false;
};

class Base64BlockDecoder {
 public:
  explicit Base64BlockDecoder(std::size_t block_bytes);
  Status feed(std::string_view piece, const BlockSink& sink);
  // Hands on the last one or two bytes, if the text ended inside a group.
  Status finish(const BlockSink& sink);

 private:
  std::size_t piece_;
  std::string block_;
  std::uint32_t bits_ = 0;
  int pending_ = 0;
  bool ended_ = false;
};

}  // namespace velko
