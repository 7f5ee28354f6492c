// Build-time generator for the content carried inside the executable. It runs on the build
// machine and writes only the C++ source named on its command line:
//
//   velko_asset_gen pages <content folder> <out.cpp>   every file, Brotli-compressed, as the
//                                                      AssetTable behind embedded_assets()
//   velko_asset_gen icon <icon.ico> <out.cpp>          the first image of the icon file, decoded
//                                                      to RGBA, behind default_window_icon()
//
// Any failure ends the tool with a message and status 1, which fails the build: a program with a
// missing page or icon must not be produced.

#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The content is compressed once, at build time, so the slowest and densest setting is free.
constexpr int kBrotliQuality = 11;
constexpr int kBrotliWindowBits = 22;
constexpr std::uint32_t kIconSide = 32;

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("cannot read " + path.string());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BuildError("cannot read " + path.string());
  return bytes;
}

void write_file(const fs::path& path, const std::string& text) {
  // A half-written source must not look up to date to the next build, so write beside it and
  // rename over it.
  fs::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw BuildError("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

// A C++ string literal for any bytes: printable ASCII stays readable, everything else becomes
// a three-digit octal escape, which cannot swallow a following digit the way \x can.
std::string cxx_string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

void append_byte_array(std::ostringstream& out, std::string_view name, const Bytes& bytes) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[" << bytes.size() << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char hex[6];
    std::snprintf(hex, sizeof hex, " 0x%02x", bytes[i]);
    out << hex << ',';
  }
  out << "\n};\n";
}

Bytes brotli_compress(const Bytes& input, const fs::path& source) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(input.size());
  if (capacity == 0) capacity = input.size() + 1024;
  Bytes output(capacity);
  std::size_t size = output.size();
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_DEFAULT_MODE, input.size(), input.data(), &size,
                             output.data())) {
    throw BuildError("cannot compress " + source.string());
  }
  output.resize(size);
  return output;
}

struct ContentFile {
  std::string key;  // "/" + path relative to the folder, "/" separated
  fs::path path;
};

std::string generate_pages(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw BuildError("content folder " + folder.string() + " does not exist");
  std::vector<ContentFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({"/" + entry.path().lexically_relative(folder).generic_string(), entry.path()});
  }
  // Sorted keys keep the generated source identical from one build to the next.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

  std::ostringstream out;
  out << "// Generated at build time from the content folder; edit the folder, not this file.\n"
         "#include <cstdint>\n\n#include \"config/assets.hpp\"\n\nnamespace velko::config {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    Bytes content = read_file(files[i].path);
    Bytes stream = brotli_compress(content, files[i].path);
    out << "// " << cxx_string_literal(files[i].key) << ": " << content.size() << " bytes, stored as " << stream.size()
        << "\n";
    append_byte_array(out, "kStream" + std::to_string(i), stream);
    out << "\n";
  }
  if (files.empty()) {
    out << "constexpr std::span<const Asset> kAssets{};\n";
  } else {
    out << "constexpr Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {" << cxx_string_literal(files[i].key) << ", kStream" << i << "},\n";
    }
    out << "};\n";
  }
  out << "\n}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
         "  static constexpr AssetTable table{kAssets};\n  return table;\n}\n\n}  // namespace velko::config\n";
  return out.str();
}

std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// The default window icon is the first image of the icon file, which must be a 32x32 PNG entry:
// the window icon and the executable's icon group are meant to show identical pixels.
Bytes decode_first_icon_image(const fs::path& ico_path) {
  const Bytes ico = read_file(ico_path);
  const std::string name = ico_path.string();
  if (ico.size() < 6 + 16 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1 ||
      little_endian(ico, 4, 2) == 0) {
    throw BuildError(name + " is not an icon file with at least one image");
  }
  const std::uint32_t width = ico[6] == 0 ? 256 : ico[6];
  const std::uint32_t height = ico[7] == 0 ? 256 : ico[7];
  const std::uint32_t size = little_endian(ico, 6 + 8, 4);
  const std::uint32_t offset = little_endian(ico, 6 + 12, 4);
  if (offset > ico.size() || size > ico.size() - offset) throw BuildError(name + ": first image lies outside the file");
  if (width != kIconSide || height != kIconSide) throw BuildError(name + ": first image must be 32x32");
  if (size < 8 || png_sig_cmp(ico.data() + offset, 0, 8) != 0) throw BuildError(name + ": first image is not a PNG");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, ico.data() + offset, size)) {
    throw BuildError(name + ": " + image.message);
  }
  if (image.width != kIconSide || image.height != kIconSide) {
    png_image_free(&image);
    throw BuildError(name + ": first image's PNG is not 32x32");
  }
  image.format = PNG_FORMAT_RGBA;  // straight alpha, 8 bits per channel
  Bytes rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    throw BuildError(name + ": " + image.message);
  }
  return rgba;
}

std::string generate_icon(const fs::path& ico_path) {
  Bytes rgba = decode_first_icon_image(ico_path);
  std::ostringstream out;
  out << "// Generated at build time from the first image of the icon file; redraw the icons, not this file.\n"
         "#include <cstdint>\n\n#include \"config/assets.hpp\"\n\nnamespace velko::config {\nnamespace {\n\n";
  append_byte_array(out, "kRgba", rgba);
  out << "\n}  // namespace\n\nWindowIcon default_window_icon() { return {" << kIconSide << ", " << kIconSide
      << ", kRgba}; }\n\n}  // namespace velko::config\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 4 ? argv[1] : "";
  if (mode != "pages" && mode != "icon") {
    std::fprintf(stderr,
                 "usage: %s pages <content folder> <out.cpp>\n"
                 "       %s icon <icon.ico> <out.cpp>\n",
                 argv[0], argv[0]);
    return 2;
  }
  try {
    write_file(argv[3], mode == "pages" ? generate_pages(argv[2]) : generate_icon(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velko_asset_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
