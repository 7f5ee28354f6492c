#include "update/signature.hpp"

namespace velko::update {

Status verify_installer(const InstallerFile& file, InstallerKind kind, const PublisherKeys& publisher) {
  switch (kind) {
    case InstallerKind::Deb: return verify_deb_signature(file, publisher);
    case InstallerKind::AppImage: return verify_appimage_signature(file, publisher);
    case InstallerKind::Exe:
    case InstallerKind::Msi: break;
  }
  // Their signatures are the platform's own code signing, which this platform cannot check.
  return fail("no verifier for this installer kind");
}

}  // namespace velko::update
