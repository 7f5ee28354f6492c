// An independent PNG reader for the tests: libpng's classic interface, raw sample values, no
// colour management.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velko::test {

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;               // as stored
  int colour_type = 0;             // as stored (6 = RGBA)
  int interlace = 0;               // as stored (0 = none)
  std::vector<std::uint8_t> rgba;  // decoded to 8-bit RGBA, straight alpha, rows top to bottom
};

// Empty error text on success.
std::string read_png(std::span<const std::uint8_t> bytes, PngImage& image);

std::vector<std::uint8_t> read_binary_file(const std::string& path);

}  // namespace velko::test
