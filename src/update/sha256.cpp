#include "update/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace velko::update {
namespace {

[[noreturn]] void digest_failed(const char* step) {
  throw std::runtime_error(std::string("sha256 ") + step + " failed");
}

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const noexcept { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) digest_failed("init");
}

void Sha256::update(const void* data, std::size_t length) {
  if (length != 0 && EVP_DigestUpdate(context_.get(), data, length) != 1) digest_failed("update");
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &written) != 1 || written != digest.size()) {
    digest_failed("finish");
  }
  return digest;
}

std::string lower_hex(const std::array<std::uint8_t, 32>& digest) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return text;
}

}  // namespace velko::update
