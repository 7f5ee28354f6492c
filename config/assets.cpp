/*
 * Answers request paths from a table of Brotli-compressed assets. A path is decoded and tried
 * against the table under several keys; the asset found can then be expanded to its bytes, and its
 * key gives the content type. The functions keep no state between calls, and lookups return
 * pointers into the caller's table, valid only as long as its entries are.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace velko::config {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that is not followed by two hex digits stays as written: decoding never fails, and such
// a path simply finds no asset of its own.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = -1;
    int low = -1;
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. Decoding is
    // a single pass: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      high = hex_value(text[i + 1]);
      low = hex_value(text[i + 2]);
    }
    if (high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const Asset* lookup(const AssetTable& table, std::string_view key) {
  // Keys are compared byte for byte, case included, and the first of any duplicates wins.
  auto it = std::find_if(table.assets.begin(), table.assets.end(), [&](const Asset& a) { return a.key == key; });
  return it == table.assets.end() ? nullptr : &*it;
}

}  // namespace

const Asset* find_asset(const AssetTable& table, std::string_view request_path) {
  // One trailing slash goes before decoding, so "/" becomes empty and selects the index page.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string key = percent_decode(request_path);
  if (key.empty()) {
    key = "index.html";
  } else if (key.starts_with('/')) {
    key.erase(0, 1);
  }
  const std::string slash_key = "/" + key;
  // The exact name wins over the derived ones: "/about/" tries "/about", then "/about.html", then
  // "/about/index.html".
  for (const std::string& candidate : {slash_key, slash_key + ".html", slash_key + "/index.html"}) {
    if (const Asset* asset = lookup(table, candidate)) return asset;
  }
  return lookup(table, "/index.html");
}

Result<std::string> decompress(const Asset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("out of memory");

  std::size_t available_in = asset.brotli.size();
  const std::uint8_t* next_in = asset.brotli.data();
  // A first guess at the size, never zero so that doubling works: 100 compressed bytes start with
  // 1024, 1000 start with 4000.
  std::string out(std::max<std::size_t>(1024, 4 * asset.brotli.size()), '\0');
  std::size_t produced = 0;
  while (true) {
    std::size_t available_out = out.size() - produced;
    // Recomputed each round because the resize below may move the buffer; produced marks where the
    // next output goes.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return fail("extra bytes after asset stream");
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(2 * out.size()); break;
      // The whole stream was handed over at once, so a request for more input means it was cut
      // short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return fail("truncated asset stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default: return fail("corrupt asset stream");
    }
  }
}

std::string_view mime_type(std::string_view key) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, keeping the whole key. Dropping the
  // directories first stops "/v1.2/readme" from yielding the extension "2/readme".
  std::string_view name = key.substr(key.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // Lowers ASCII letters only, independent of the locale, so "a.min.JS" matches "js".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html"},      {"htm", "text/html"},         {"css", "text/css"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"json", "application/json"}, {"png", "image/png"},         {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},    {"txt", "text/plain"},        {"wasm", "application/wasm"},
  };
  for (const Type& type : kTypes) {
    if (type.extension == extension) return type.mime;
  }
  return "application/octet-stream";
}

}  // namespace velko::config
