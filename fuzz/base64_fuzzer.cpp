// Differential: the installer chunks' Base64 decoder (its wide path for long runs of digits)
// against a plain one-byte-at-a-time reading of the same rules, whole and cut into pieces; and
// the canonical decoder of the page half's own bodies against an encoder.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "tests/support/base64_reference.hpp"

namespace {

std::string encode(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the text is cut and how large the decoder's blocks are.
  const std::size_t piece = 1 + data[0] % 97;
  const std::size_t block = 3 + data[0] * 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::string> expected = velko::test::reference_decode(text);

  const auto whole = velko::decode_base64(text);
  if (whole.has_value() != expected.has_value() || (whole && *whole != *expected)) std::abort();
  if (velko::check_base64(text).has_value() != expected.has_value()) std::abort();

  // The canonical form is exactly what an encoder writes.
  const auto canonical = velko::decode_base64_canonical(text);
  const bool encoder_wrote_it = expected && encode(*expected) == text;
  if (canonical.has_value() != encoder_wrote_it || (canonical && *canonical != *expected)) std::abort();

  std::string blocks;
  velko::Base64BlockDecoder decoder(block);
  velko::Base64Checker checker;
  bool fed = true, checked = true;
  const auto sink = [&](std::string_view bytes) -> velko::Status {
    if (bytes.size() > std::max<std::size_t>(block / 3, 1) * 3) std::abort();
    blocks.append(bytes);
    return velko::ok();
  };
  for (std::size_t at = 0; at < text.size() && fed; at += piece) {
    const std::string_view part = text.substr(at, piece);
    fed = decoder.feed(part, sink).has_value();
    checked = checked && checker.feed(part).has_value();
  }
  if (fed) fed = decoder.finish(sink).has_value();
  if (fed != expected.has_value() || checked != expected.has_value()) std::abort();
  if (fed && blocks != *expected) std::abort();
  return 0;
}
