// SHA-256 (FIPS 180-4), for the digest an AppImage's signature covers. The signature library
// has no plain hashing interface of its own, so this wraps libcrypto's, which the process
// already loads through the signature library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// libcrypto's digest context, kept opaque so that callers need no libcrypto headers.
struct evp_md_ctx_st;

namespace velko::update {

class Sha256 {
 public:
  // Each step throws std::runtime_error if libcrypto fails (out of memory, or a broken
  // installation): a digest that was not computed must never pass for one that was.
  Sha256();
  void update(const void* data, std::size_t length);
  std::array<std::uint8_t, 32> finish();

 private:
  struct FreeContext {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

std::string lower_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace velko::update
