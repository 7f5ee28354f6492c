// The installer's file name: what of the page's name survives, and which kind of installer it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::update {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// Keeps the last path part, only [A-Za-z0-9._-] of it, without leading or trailing dots;
// fails with "bad installer name" (empty or over 128 characters) or "unsupported installer
// kind". The name keeps the letter case it was given in.
Result<std::string> clean_installer_name(std::string_view filename);

// The kind by the name's suffix, letters folded to lower case, tested in the order of the enum.
std::optional<InstallerKind> installer_kind(std::string_view name);

}  // namespace velko::update
