// The content carried inside the executable: the fallback page (Brotli-compressed) and the
// default window icon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::config {

struct Asset {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> brotli;
};

struct AssetTable {
  std::span<const Asset> assets;
  // Content-security-policy hashes would live here; there is no policy, so there are none.
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

const AssetTable& embedded_assets();
WindowIcon default_window_icon();

// Finds the asset that answers a request path of the application's own origin.
const Asset* find_asset(const AssetTable& table, std::string_view request_path);
Result<std::string> decompress(const Asset& asset);
std::string_view mime_type(std::string_view key);

}  // namespace velko::config
