// Window sizes in logical pixels turned into the physical pixels of a monitor. Pure, so the
// arithmetic is tested without a window.
#pragma once

namespace velko::host::webview2 {

// The DPI at which one logical pixel is one physical pixel.
inline constexpr unsigned kBaseDpi = 96;

// Rounds to the nearest pixel, halves away from zero, as MulDiv does. A DPI of 0 (a failed
// query) counts as the base DPI.
int scale_for_dpi(int logical, unsigned dpi);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

Size scale_for_dpi(Size logical, unsigned dpi);

// The outer size of a window whose client area is `inner`, given the frame's thickness on
// each side at that DPI (what AdjustWindowRectExForDpi adds).
struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Size outer_size(Size inner, FrameInsets frame);

}  // namespace velko::host::webview2
