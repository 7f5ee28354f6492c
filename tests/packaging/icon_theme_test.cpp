// The icons installed into the desktop's icon theme: every size the theme folder names, the
// 32 px one pixel for pixel the window's own icon (so menu and window look the same), and the
// scalable one the same picture as the bitmaps, as the desktop's image loader renders it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../assets/png_reader.hpp"
#include "config/assets.hpp"

namespace velko {
namespace {

const std::filesystem::path kTheme = VELKO_ICON_THEME_DIR;
const std::string kName = VELKO_APP_ID;

test::PngImage theme_png(int size) {
  const std::filesystem::path path =
      kTheme / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (kName + ".png");
  test::PngImage image;
  const std::vector<std::uint8_t> bytes = test::read_binary_file(path.string());
  EXPECT_FALSE(bytes.empty()) << path;
  EXPECT_EQ(test::read_png(bytes, image), "") << path;
  return image;
}

TEST(IconTheme, EverySizeIsDrawnForItsFolder) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const test::PngImage image = theme_png(size);
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(image.colour_type, 6) << "RGBA";
    // Transparent corners, opaque centre: the emblem is a disc.
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(size) * size * 4);
    EXPECT_EQ(image.rgba[3], 0);
    EXPECT_EQ(image.rgba[((size / 2) * size + size / 2) * 4 + 3], 255);
  }
}

TEST(IconTheme, ThirtyTwoPixelsAreTheWindowIcon) {
  const test::PngImage image = theme_png(32);
  const config::WindowIcon window = config::default_window_icon();
  ASSERT_EQ(window.width, image.width);
  ASSERT_EQ(window.height, image.height);
  EXPECT_TRUE(std::equal(window.rgba.begin(), window.rgba.end(), image.rgba.begin(), image.rgba.end()));
}

TEST(IconTheme, ScalableIconIsTheSamePicture) {
  const test::PngImage bitmap = theme_png(256);
  const std::string svg = (kTheme / "scalable" / "apps" / (kName + ".svg")).string();
  GError* error = nullptr;
  GdkPixbuf* rendered = gdk_pixbuf_new_from_file_at_size(svg.c_str(), 256, 256, &error);
  ASSERT_NE(rendered, nullptr) << (error ? error->message : "no image");
  ASSERT_EQ(gdk_pixbuf_get_width(rendered), 256);
  ASSERT_EQ(gdk_pixbuf_get_height(rendered), 256);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(rendered));
  const int stride = gdk_pixbuf_get_rowstride(rendered);
  const guchar* pixels = gdk_pixbuf_get_pixels(rendered);
  // Compare premultiplied colours, so edge pixels of different coverage weigh fairly.
  double squares = 0;
  int far_off = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const guchar* a = pixels + y * stride + x * 4;
      const std::uint8_t* b = &bitmap.rgba[(y * 256 + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const double va = c == 3 ? a[3] : a[c] * a[3] / 255.0;
        const double vb = c == 3 ? b[3] : b[c] * b[3] / 255.0;
        squares += (va - vb) * (va - vb);
        far_off += std::abs(va - vb) > 64;
      }
    }
  }
  g_object_unref(rendered);
  const double rms = std::sqrt(squares / (256.0 * 256 * 4)) / 255;
  EXPECT_LT(rms, 0.02) << "root mean square difference";
  EXPECT_LT(far_off, 256 * 4) << "samples that differ by more than a quarter";
}

}  // namespace
}  // namespace velko
