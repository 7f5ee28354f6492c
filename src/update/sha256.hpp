// SHA-256 (FIPS 180-4), for the digest an AppImage's signature covers. The signature library
// has no plain hashing interface of its own and is loaded only when a check runs, so this wraps
// GLib's, which the window's process has loaded anyway.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// GLib's digest context, kept opaque so that callers need no GLib headers.
struct _GChecksum;

namespace velko::update {

class Sha256 {
 public:
  // Each step throws std::runtime_error if the digest fails: a digest that was not computed
  // must never pass for one that was.
  Sha256();
  void update(const void* data, std::size_t length);
  std::array<std::uint8_t, 32> finish();

 private:
  struct FreeContext {
    void operator()(_GChecksum* context) const noexcept;
  };
  std::unique_ptr<_GChecksum, FreeContext> context_;
};

std::string lower_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace velko::update
