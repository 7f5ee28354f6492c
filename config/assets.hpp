// The content carried inside the executable: the fallback page (Brotli-compressed) and the
// default window icon. Both are generated at build time (tools/asset_gen.cpp) from dist-stub/ and
// icons/icon.ico and never change while the program runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::config {

struct Asset {
  std::string_view key;                  // "/" + path in the content folder: "/index.html"
  std::span<const std::uint8_t> brotli;  // a complete Brotli stream of the file's bytes
};

struct AssetTable {
  std::span<const Asset> assets;
  // Content-security-policy hashes would live here; there is no policy, so there are none.
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // 8 bits each of R, G, B, A; straight alpha; rows top to bottom
};

const AssetTable& embedded_assets();
// The 32x32 first image of the icon file, for windows that set no icon of their own.
WindowIcon default_window_icon();

// Finds the asset that answers a request path of the application's own origin (the URL's path,
// without query or fragment). Unknown paths fall back to "/index.html", so with the embedded
// table every path finds the page; nullptr only for a table without that page.
const Asset* find_asset(const AssetTable& table, std::string_view request_path);
// The asset's bytes; an error for a stream that is corrupt, cut short or followed by extra bytes.
Result<std::string> decompress(const Asset& asset);
// The content type for a key, chosen by its extension.
std::string_view mime_type(std::string_view key);

}  // namespace velko::config
