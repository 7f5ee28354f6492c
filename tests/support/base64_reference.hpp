// The Base64 rules of the installer chunks written out one step at a time, with no fast paths:
// the reference the decoder's unit tests and its fuzz target compare it with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velko::test {

// The decoding rules written out one step at a time, with no fast paths: a 16-bit accumulator
// and a bit count, one 6-bit value after another.
inline std::optional<std::string> reference_decode(std::string_view text) {
  std::string out;
  unsigned accumulator = 0;
  unsigned bits = 0;
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
      continue;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    accumulator = (accumulator * 64 + static_cast<unsigned>(value)) % 65536;
    if (bits < 2) {
      bits += 6;
    } else {
      bits -= 2;
      out.push_back(static_cast<char>((accumulator >> bits) % 256));
    }
  }
  return out;
}

}  // namespace velko::test
