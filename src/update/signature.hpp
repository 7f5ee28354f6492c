// Whether an installer was signed by the product's publisher. Only the publisher keys compiled
// into the program count; a key that travels inside the installer is never trusted by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "update/installer_files.hpp"
#include "update/installer_name.hpp"

namespace velko::update {

struct PublisherKeys {
  // Armoured OpenPGP public keys (one or more blocks).
  std::string_view armoured_keys;
  // Who may sign, upper-case hex; several so keys can be rotated. Primary-key fingerprints for
  // OpenPGP; on Windows, SHA-256 thumbprints of the Authenticode signing certificates.
  std::vector<std::string> fingerprints;
};

// The keys and fingerprints of the build settings (both empty unless the build names them, in
// which case every verification fails).
const PublisherKeys& compiled_in_publisher_keys();

inline constexpr std::string_view kSignatureFailure = "installer signature could not be verified";

// Bytes a signature covers, handed out in order.
class SignedData {
 public:
  virtual ~SignedData() = default;
  // Fills up to `capacity` bytes; 0 in `*filled` ends the data. False on a read error.
  virtual bool read(void* out, std::size_t capacity, std::size_t* filled) = 0;
};

// The functions below succeed only for exactly one good signature by a key whose primary key is
// listed, neither revoked nor expired. On failure they say why, for tests and diagnostics; the
// page is only ever told kSignatureFailure.
Status verify_detached_signature(const PublisherKeys& publisher, SignedData& data, std::string_view signature);

// A Debian package signed the way an origin signature is embedded: the ar members
// debian-binary, control.tar.*, data.tar.* and _gpgorigin, in this order and nothing else;
// the signature covers the first three members' contents.
Status verify_deb_signature(const InstallerFile& file, const PublisherKeys& publisher);

// An AppImage (64-bit little-endian ELF) with the sections .sha256_sig and .sig_key: the first
// holds an armoured detached signature of the lower-case hex SHA-256 of the file with both
// sections zeroed.
Status verify_appimage_signature(const InstallerFile& file, const PublisherKeys& publisher);

// By kind. There is no verifier for .exe and .msi here, so they always fail.
Status verify_installer(const InstallerFile& file, InstallerKind kind, const PublisherKeys& publisher);

}  // namespace velko::update
