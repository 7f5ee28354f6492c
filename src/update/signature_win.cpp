#include "update/authenticode.hpp"
#include "update/signature.hpp"

namespace velko::update {

Status verify_installer(const InstallerFile& file, InstallerKind kind, const PublisherKeys& publisher) {
  switch (kind) {
    case InstallerKind::Exe: return verify_authenticode(file, SignedFormat::Program, publisher.fingerprints);
    case InstallerKind::Msi: return verify_authenticode(file, SignedFormat::Package, publisher.fingerprints);
    case InstallerKind::Deb:
    case InstallerKind::AppImage: break;
  }
  // Linux packages: their OpenPGP verifiers are not part of the Windows program.
  return fail("no verifier for this installer kind");
}

}  // namespace velko::update
