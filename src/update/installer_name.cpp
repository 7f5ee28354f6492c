#include "update/installer_name.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace velko::update {
namespace {

constexpr std::size_t kMaxNameLength = 128;

bool kept_in_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool ends_with_folded(std::string_view name, std::string_view lower_suffix) {
  if (name.size() < lower_suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, InstallerKind>, 4> kSuffixes = {{
      {".exe", InstallerKind::Exe},
      {".msi", InstallerKind::Msi},
      {".appimage", InstallerKind::AppImage},
      {".deb", InstallerKind::Deb},
  }};
  for (const auto& [suffix, kind] : kSuffixes) {
    if (ends_with_folded(name, suffix)) return kind;
  }
  return std::nullopt;
}

Result<std::string> clean_installer_name(std::string_view filename) {
  const std::size_t separator = filename.find_last_of("/\\");
  if (separator != std::string_view::npos) filename.remove_prefix(separator + 1);

  std::string name;
  for (char c : filename) {
    if (kept_in_name(c)) name.push_back(c);
  }
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return fail("bad installer name");
  name = name.substr(first, name.find_last_not_of('.') - first + 1);

  if (name.size() > kMaxNameLength) return fail("bad installer name");
  if (!installer_kind(name)) return fail("unsupported installer kind");
  return name;
}

}  // namespace velko::update
