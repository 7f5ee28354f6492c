// SHA-256 (FIPS 180-4), for the digest an AppImage's signature covers. The signature library
// has no plain hashing interface of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velko::update {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t length);
  std::array<std::uint8_t, 32> finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

std::string lower_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace velko::update
