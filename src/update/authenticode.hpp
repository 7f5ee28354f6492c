// Authenticode signatures of Windows installers.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "update/installer_files.hpp"

namespace velko::update {

enum class SignedFormat {
  Program,  // a PE image: its signature is also read and checked by our own code
  Package,  // a Windows Installer package: the system's verification alone
};

// Succeeds only when the file carries an Authenticode signature that the system trusts, that
// matches the file's current content, and whose signing certificate has one of the SHA-256
// `thumbprints` (upper-case hex); a program must carry exactly one signature by one signer.
// Says why otherwise, for tests and diagnostics.
Status verify_authenticode(const InstallerFile& file, SignedFormat format, const std::vector<std::string>& thumbprints);

}  // namespace velko::update
