// The fuzz input as an installer opened for reading, the way the update commands hand one to
// the verifiers: an anonymous file that holds exactly the input's bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "update/installer_files.hpp"
#include "update/signature.hpp"

namespace velko::fuzz {

inline update::InstallerFile installer_from(const std::uint8_t* data, std::size_t size) {
  update::UniqueFd fd(memfd_create("installer", MFD_CLOEXEC));
  if (!fd) std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd.get(), data + written, size - written);
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
  return update::InstallerFile(std::move(fd), size);
}

// A real publisher (the run's fixtures name its key file and fingerprint), so that mutations of
// a good package reach the signature check; with none, the walk still runs up to it.
inline const update::PublisherKeys& fuzz_publisher() {
  static const auto* const publisher = [] {
    static std::string keys;
    auto* made = new update::PublisherKeys;
    const char* key_file = std::getenv("VELKO_FUZZ_PUBLISHER_KEYS");
    const char* fingerprint = std::getenv("VELKO_FUZZ_PUBLISHER_FINGERPRINT");
    if (key_file != nullptr && fingerprint != nullptr) {
      std::ifstream in(key_file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      keys = text.str();
      made->armoured_keys = keys;
      made->fingerprints.emplace_back(fingerprint);
    }
    return made;
  }();
  return *publisher;
}

}  // namespace velko::fuzz
