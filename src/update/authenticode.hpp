// Authenticode signatures of Windows installers.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "update/installer_files.hpp"

namespace velko::update {

// Succeeds only when the file carries exactly one Authenticode signature that the system
// trusts, that matches the file's current content, and whose signing certificate has one of the
// SHA-256 `thumbprints` (upper-case hex). Says why otherwise, for tests and diagnostics.
Status verify_authenticode(const InstallerFile& file, const std::vector<std::string>& thumbprints);

}  // namespace velko::update
