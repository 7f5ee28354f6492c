// The parts of an Authenticode-signed program that our own check walks before any signature is
// trusted: the PE headers, the one certificate table entry, and the signed content's claimed
// image digest. Plain byte walking, the same on every system, so it can be fuzzed anywhere;
// the cryptography stays with the system's half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "update/installer_files.hpp"

namespace velko::update::pe {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kDigestSize = 32;
// A signature larger than this is not an installer's: refuse rather than allocate for it.
inline constexpr std::uint32_t kMaxSignatureSize = 16u << 20;

// One DER element: its tag and where its content lies within the buffer.
struct Der {
  unsigned char tag = 0;
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t end() const { return start + length; }
};

// The element at `at`, if it lies wholly before `limit` (and within the buffer).
std::optional<Der> der_at(const Bytes& buffer, std::size_t at, std::size_t limit);

// Where a program's Authenticode data lies, and what the image hash leaves out.
struct Layout {
  std::uint64_t checksum_at = 0;        // 4 bytes
  std::uint64_t security_entry_at = 0;  // 8 bytes: the certificate table's data directory entry
  std::uint64_t table_at = 0;
  std::uint32_t table_size = 0;
};

// Fails unless the file is a PE image whose certificate table is its very end.
Result<Layout> read_layout(const InstallerFile& file);

// The DER bytes of the table's one PKCS #7 signature; a second entry or data in the padding is
// refused.
Result<Bytes> read_signature_entry(const InstallerFile& file, const Layout& layout);

// The SHA-256 digest the signed content (SpcIndirectDataContent) claims for the image.
Result<Bytes> signed_image_digest(const Bytes& content);

// The file ranges [from, to) the image hash covers, in order: everything up to the certificate
// table but the checksum and the table's directory entry.
struct Range {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
std::array<Range, 3> image_hash_ranges(const Layout& layout);

}  // namespace velko::update::pe
