// Prints the default window icon the way the window system carries it in _NET_WM_ICON:
// width, height, then one ARGB cardinal per pixel.
#include <cstdio>

#include "config/assets.hpp"

int main() {
  velko::config::WindowIcon icon = velko::config::default_window_icon();
  std::printf("%u, %u", icon.width, icon.height);
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    unsigned long argb = (static_cast<unsigned long>(icon.rgba[i + 3]) << 24) | (icon.rgba[i] << 16) |
                         (icon.rgba[i + 1] << 8) | icon.rgba[i + 2];
    std::printf(", %lu", argb);
  }
  std::printf("\n");
}
