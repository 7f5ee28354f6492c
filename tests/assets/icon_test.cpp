/*
 * Checks the icon images in the source tree and the built-in window icon. read_icon_file splits
 * the .ico container into its PNG images while checking the directory, and expect_rgba_png then
 * checks one image at a time, also for the separate PNG files. The last test ties the two sides
 * together by comparing default_window_icon() with the container's first image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "png_reader.hpp"

namespace velko::config {
namespace {

using test::PngImage;
using test::read_binary_file;
using test::read_png;
using Bytes = std::vector<std::uint8_t>;

const std::string kIcons = std::string(VELKO_SOURCE_DIR) + "/icons/";

// Reads a little-endian number of up to four bytes: {0x00, 0x01} with width 2 gives 256. There is
// no bounds check, so callers compare the file size first.
std::uint32_t le(const Bytes& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct IconEntry {
  std::uint32_t side;
  Bytes png;
};

// Reads the directory and checks every field a resource compiler or loader relies on.
std::vector<IconEntry> read_icon_file(const Bytes& ico) {
  std::vector<IconEntry> entries;
  // The function returns a value, so GoogleTest's ASSERT_ macros cannot be used here; a failure is
  // recorded and the entries read so far are returned.
  if (ico.size() < 6) {
    ADD_FAILURE() << "icon file too short";
    return entries;
  }
  EXPECT_EQ(le(ico, 0, 2), 0u) << "reserved";
  EXPECT_EQ(le(ico, 2, 2), 1u) << "type: icon";
  const std::uint32_t count = le(ico, 4, 2);
  // A 6-byte header and 16 bytes per entry: with six images the first one must start at 102.
  std::size_t expected_offset = 6 + 16 * std::size_t{count};
  if (ico.size() < expected_offset) {
    ADD_FAILURE() << "directory cut short";
    return entries;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::size_t at = 6 + 16 * std::size_t{i};
    // One byte cannot hold 256, so the format stores that width as 0.
    const std::uint32_t width = ico[at] == 0 ? 256 : ico[at];
    EXPECT_EQ(ico[at + 1], ico[at]) << "square";
    EXPECT_EQ(ico[at + 2], 0) << "colour count";
    EXPECT_EQ(ico[at + 3], 0) << "reserved";
    EXPECT_EQ(le(ico, at + 4, 2), 1u) << "planes";
    EXPECT_EQ(le(ico, at + 6, 2), 32u) << "bits per pixel";
    const std::uint32_t size = le(ico, at + 8, 4);
    const std::uint32_t offset = le(ico, at + 12, 4);
    // Images follow the directory back to back, in directory order.
    EXPECT_EQ(offset, expected_offset);
    // Testing the offset first keeps the subtraction from wrapping. Adding offset and size in 32
    // bits could wrap to a small number and let a bad entry through to the copy below.
    if (offset > ico.size() || size > ico.size() - offset) {
      ADD_FAILURE() << "image lies outside the file";
      return entries;
    }
    expected_offset = std::size_t{offset} + size;
    entries.push_back({width, Bytes(ico.begin() + offset, ico.begin() + offset + size)});
  }
  EXPECT_EQ(expected_offset, ico.size()) << "bytes after the last image";
  return entries;
}

// Checks the stored PNG fields, and that the byte count covers exactly one PNG ending in IEND.
void expect_rgba_png(const Bytes& png, std::uint32_t side) {
  static const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, whole IHDR chunk and IEND chunk, 45 bytes together. This makes the fixed reads at
  // 12 and 16 and the one at end() - 12 valid.
  ASSERT_GE(png.size(), 8u + 25 + 12);
  ASSERT_TRUE(std::equal(kSignature.begin(), kSignature.end(), png.begin())) << "not a PNG";
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12)) << "does not end with IEND";

  PngImage image;
  const std::string error = read_png(png, image);
  ASSERT_EQ(error, "");
  EXPECT_EQ(image.width, side);
  EXPECT_EQ(image.height, side);
  EXPECT_EQ(be32(png, 16), side);
  EXPECT_EQ(image.bit_depth, 8);
  EXPECT_EQ(image.colour_type, 6) << "RGBA";
  EXPECT_EQ(image.interlace, 0);

  // A round emblem on a transparent background: clear corners, an opaque middle.
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return image.rgba[(std::size_t{y} * side + x) * 4 + 3]; };
  const std::uint32_t last = side - 1;
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(last, 0), 0);
  EXPECT_EQ(alpha(0, last), 0);
  EXPECT_EQ(alpha(last, last), 0);
  EXPECT_EQ(alpha(side / 2, side / 2), 255);
}

TEST(IconFile, HoldsSixRgbaPngImagesInOrder) {
  const Bytes ico = read_binary_file(kIcons + "icon.ico");
  ASSERT_FALSE(ico.empty());
  const std::vector<IconEntry> entries = read_icon_file(ico);
  // The order matters as well as the set: DefaultWindowIcon below expects the 32-pixel image to
  // come first.
  const std::vector<std::uint32_t> expected_sides = {32, 16, 24, 48, 64, 256};
  std::vector<std::uint32_t> sides;
  for (const IconEntry& entry : entries) sides.push_back(entry.side);
  ASSERT_EQ(sides, expected_sides);
  for (const IconEntry& entry : entries) {
    SCOPED_TRACE(std::to_string(entry.side) + " px");
    // A failed ASSERT_ in the helper leaves only the helper, so the remaining images are still
    // checked.
    expect_rgba_png(entry.png, entry.side);
  }
}

TEST(IconFile, PackageImagesHaveTheirSizes) {
  struct Case {
    const char* name;
    std::uint32_t side;
  };
  // The "@2x" image has twice the side its name states, hence 256.
  constexpr Case kCases[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes png = read_binary_file(kIcons + c.name);
    ASSERT_FALSE(png.empty());
    expect_rgba_png(png, c.side);
  }
}

TEST(DefaultWindowIcon, HasThePixelsOfTheIconFilesFirstImage) {
  const std::vector<IconEntry> entries = read_icon_file(read_binary_file(kIcons + "icon.ico"));
  ASSERT_FALSE(entries.empty());
  PngImage first;
  ASSERT_EQ(read_png(entries[0].png, first), "");

  const WindowIcon icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of four bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(Bytes(icon.rgba.begin(), icon.rgba.end()), first.rgba);
}

}  // namespace
}  // namespace velko::config
