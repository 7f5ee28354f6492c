// Differential: the channel's reader against nlohmann::json::parse on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/channel_json.hpp"

namespace {

using nlohmann::json;

// Equal dumps and equal types throughout (operator== takes 1 and 1.0 as equal).
bool same_value(const json& a, const json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
  } else if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(it.value(), *other)) return false;
    }
  } else if (a.dump() != b.dump()) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto actual = velko::host::parse_json(text);
  const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (expected.is_discarded()) {
    if (actual) std::abort();
    return 0;
  }
  if (!actual) {
    // Known differences: the reference ends the input at a NUL byte, and has no depth limit.
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
      const auto prefix = velko::host::parse_json(text.substr(0, nul));
      if (prefix && same_value(expected, *prefix)) return 0;
    }
    if (size > 2 * velko::host::kMaxJsonDepth) return 0;
    std::abort();
  }
  if (!same_value(expected, *actual)) std::abort();
  return 0;
}
