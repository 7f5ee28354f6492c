// The AppImage walk (ELF header, section table, the two signature sections and the digest over
// the file without them) on any bytes.
#include <cstddef>
#include <cstdint>

#include "installer_file.hpp"
#include "update/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velko::update::InstallerFile file = velko::fuzz::installer_from(data, size);
  (void)velko::update::verify_appimage_signature(file, velko::fuzz::fuzz_publisher());
  return 0;
}
