// The .deb archive walk (ar members, their order and names, the signature member) on any bytes.
#include <cstddef>
#include <cstdint>

#include "installer_file.hpp"
#include "update/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velko::update::InstallerFile file = velko::fuzz::installer_from(data, size);
  (void)velko::update::verify_deb_signature(file, velko::fuzz::fuzz_publisher());
  return 0;
}
