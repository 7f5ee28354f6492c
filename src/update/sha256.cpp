/*
 * Feeds bytes to a GLib SHA-256 checksum and gives the digest as raw bytes, which lower_hex turns
 * into text. Make all update calls before finish, because GLib closes a checksum once its digest
 * is read.
 */
#include "update/sha256.hpp"

#include <glib.h>

#include <stdexcept>

namespace velko::update {

void Sha256::FreeContext::operator()(GChecksum* context) const noexcept { g_checksum_free(context); }

Sha256::Sha256() : context_(g_checksum_new(G_CHECKSUM_SHA256)) {
  if (!context_) throw std::runtime_error("sha256 init failed");
}

void Sha256::update(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const guchar*>(data);
  // GLib takes a signed length: feed what does not fit in pieces.
  while (length > 0) {
    // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
    const std::size_t piece = std::min<std::size_t>(length, 1u << 30);
    g_checksum_update(context_.get(), bytes, static_cast<gssize>(piece));
    bytes += piece;
    length -= piece;
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  // Goes in as the buffer's capacity and comes back as the number of bytes stored.
  gsize written = digest.size();
  g_checksum_get_digest(context_.get(), digest.data(), &written);
  if (written != digest.size()) throw std::runtime_error("sha256 finish failed");
  return digest;
}

std::string lower_hex(const std::array<std::uint8_t, 32>& digest) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    // High half first: 0x0A becomes "0a".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return text;
}

}  // namespace velko::update
