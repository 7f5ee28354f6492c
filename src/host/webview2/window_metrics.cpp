#include "host/webview2/window_metrics.hpp"

#include <cstdint>

namespace velko::host::webview2 {

int scale_for_dpi(int logical, unsigned dpi) {
  if (dpi == 0) dpi = kBaseDpi;
  std::int64_t product = static_cast<std::int64_t>(logical) * dpi;
  std::int64_t half = kBaseDpi / 2;
  std::int64_t scaled = product >= 0 ? (product + half) / kBaseDpi : -((-product + half) / kBaseDpi);
  return static_cast<int>(scaled);
}

Size scale_for_dpi(Size logical, unsigned dpi) {
  return {scale_for_dpi(logical.width, dpi), scale_for_dpi(logical.height, dpi)};
}

Size outer_size(Size inner, FrameInsets frame) {
  return {inner.width + frame.left + frame.right, inner.height + frame.top + frame.bottom};
}

}  // namespace velko::host::webview2
