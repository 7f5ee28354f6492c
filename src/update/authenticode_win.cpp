#include "update/authenticode.hpp"

namespace velko::update {

Status verify_authenticode(const InstallerFile&, const std::vector<std::string>&) {
  return fail("authenticode verification is not available");
}

}  // namespace velko::update
