// Our own walk of an Authenticode-signed program: the PE headers, the certificate table entry,
// and the signed content's DER, as far as it goes before the system's cryptography. The image
// hash ranges must lie inside the file, in order, whatever the headers claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "installer_file.hpp"
#include "update/pe_signature.hpp"

namespace pe = velko::update::pe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velko::update::InstallerFile file = velko::fuzz::installer_from(data, size);
  const auto layout = pe::read_layout(file);
  if (!layout) return 0;
  std::uint64_t previous = 0;
  for (const pe::Range& range : pe::image_hash_ranges(*layout)) {
    if (range.from < previous || range.to < range.from || range.to > size) std::abort();
    previous = range.to;
  }
  const auto signature = pe::read_signature_entry(file, *layout);
  if (!signature) return 0;
  // The signature's DER: every element the walk finds lies inside its parent.
  const pe::Bytes& der = *signature;
  for (std::size_t at = 0; at < der.size();) {
    const auto element = pe::der_at(der, at, der.size());
    if (!element) break;
    if (element->end() > der.size() || element->start <= at) std::abort();
    at = element->start;  // step into it: constructed or not, its bytes are walked next
  }
  (void)pe::signed_image_digest(der);
  return 0;
}
