/*
 * Decodes an in-memory PNG into 8-bit RGBA through libpng and loads files as raw bytes. One Cursor
 * serves the library as both input position and error slot, so a failure deep inside a read jumps
 * back into decode and comes out of read_png as text.
 */
#include "png_reader.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velko::test {
namespace {

struct Cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  char error[256];
};

void read_from_cursor(png_structp png, png_bytep out, png_size_t length) {
  auto* cursor = static_cast<Cursor*>(png_get_io_ptr(png));
  // Comparing with the bytes left avoids an overflowing sum: with size 10 and at 8, a request for
  // 3 exceeds the remaining 2 and fails. png_error does not return, so the copy is never reached.
  if (length > cursor->size - cursor->at) png_error(png, "PNG data cut short");
  std::memcpy(out, cursor->data + cursor->at, length);
  cursor->at += length;
}

void record_error(png_structp png, png_const_charp message) {
  auto* cursor = static_cast<Cursor*>(png_get_error_ptr(png));
  std::snprintf(cursor->error, sizeof cursor->error, "%s", message);
  // libpng requires an error handler not to return; this lands at the setjmp in decode.
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Every object with a destructor is owned by the caller, so the longjmp of an error skips none.
bool decode(Cursor* cursor, PngImage* image, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, cursor, record_error, ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, cursor, read_from_cursor);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Read before the transforms below are applied, so depth and colour type are those stored in the
  // file.
  png_get_IHDR(png, info, &width, &height, &image->bit_depth, &image->colour_type, &image->interlace, nullptr, nullptr);
  image->width = width;
  image->height = height;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds opaque alpha only where none exists after expansion, so each pixel takes four bytes, as
  // the row pointers assume.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->rgba.assign(std::size_t{width} * height * 4, 0);
  rows->resize(height);
  // The pointers lead into rgba, which must not be resized until reading ends.
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = image->rgba.data() + std::size_t{y} * width * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::string read_png(std::span<const std::uint8_t> bytes, PngImage& image) {
  Cursor cursor{bytes.data(), bytes.size(), 0, {}};
  std::vector<png_bytep> rows;
  // The fallback text covers a failed setup that recorded no message. After a failure the image
  // may be partly filled.
  if (!decode(&cursor, &image, &rows)) return cursor.error[0] ? cursor.error : "libpng could not start";
  return {};
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_binary_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velko::test
