/*
 * Walks a signed Windows program by plain offsets: read_layout finds the certificate table and the
 * two fields the image hash skips, read_signature_entry takes the signature's bytes out of that
 * table, and signed_image_digest digs the claimed SHA-256 out of the signed content.
 * image_hash_ranges turns the same Layout into the byte ranges to hash, and relies on the order of
 * offsets that read_layout has checked.
 */
#include "update/pe_signature.hpp"

#include <algorithm>
#include <cstring>

namespace velko::update::pe {
namespace {

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened before its shift, because shifting it as an int could reach the sign
// bit.
std::uint32_t u32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::optional<Der> der_at(const Bytes& buffer, std::size_t at, std::size_t limit) {
  // After this clamp, each later check against the limit also keeps reads inside the buffer.
  limit = std::min(limit, buffer.size());
  if (at >= limit || limit - at < 2) return std::nullopt;
  Der element;
  element.tag = buffer[at];
  std::size_t length = buffer[at + 1];
  std::size_t next = at + 2;
  if ((length & 0x80) != 0) {
    // Long form: the low seven bits say how many length bytes follow, high byte first. 82 01 0A
    // gives 1 * 256 + 10 = 266. A count of 0 would be the indefinite form, which DER does not
    // allow.
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || limit - next < count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | buffer[next++];
  }
  // next never exceeds limit here, so the subtraction cannot wrap however large the length is.
  if (limit - next < length) return std::nullopt;
  element.start = next;
  element.length = length;
  return element;
}

Result<Layout> read_layout(const InstallerFile& file) {
  const std::uint64_t size = file.size();
  unsigned char dos[0x40];
  if (size < sizeof dos || !file.read_exact(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return fail("not a program");
  }
  const std::uint64_t pe_at = u32(dos + 0x3c);
  unsigned char header[24 + 112 + 16 * 8];
  // The first read covers the 4-byte mark, the 20-byte file header and the 2-byte magic, just
  // enough to choose between the two header formats.
  if (pe_at > size || size - pe_at < 24 + 2 || !file.read_exact(pe_at, header, 24 + 2) ||
      std::memcmp(header, "PE\0\0", 4) != 0) {
    return fail("not a program");
  }
  const std::uint16_t magic = u16(header + 24);
  if (magic != 0x20b && magic != 0x10b) return fail("not a program");
  // The directories start 112 bytes into the optional header for magic 0x20b and 96 for 0x10b,
  // with their count four bytes earlier. needed is then 176 or 160 bytes, which fits the 264-byte
  // buffer.
  const std::size_t directories_at = magic == 0x20b ? 112 : 96;
  const std::size_t count_at = directories_at - 4;
  const std::size_t needed = 24 + directories_at + 5 * 8;
  if (size - pe_at < needed || !file.read_exact(pe_at, header, needed)) return fail("not a program");
  // The certificate table is the fifth directory (index 4), so a smaller count means it has no
  // entry to read.
  if (u32(header + 24 + count_at) < 5) return fail("no signature");

  Layout layout;
  layout.checksum_at = pe_at + 24 + 64;
  layout.security_entry_at = pe_at + 24 + directories_at + 4 * 8;
  const unsigned char* entry = header + 24 + directories_at + 4 * 8;
  // Unlike the other directories, this one holds a file offset rather than a virtual address, so
  // it can be compared with the file size directly.
  layout.table_at = u32(entry);
  layout.table_size = u32(entry + 4);
  if (layout.table_at == 0 || layout.table_size == 0) return fail("no signature");
  // The table must be the file's end: bytes after it would be covered by no signature.
  if (layout.table_at < layout.security_entry_at + 8 || layout.table_at > size ||
      size - layout.table_at != layout.table_size) {
    return fail("bytes outside the signature's cover");
  }
  return layout;
}

Result<Bytes> read_signature_entry(const InstallerFile& file, const Layout& layout) {
  // Eight bytes are the entry's own header (length, revision, type). The upper bound must be
  // tested before the buffer is allocated.
  if (layout.table_size < 8 || layout.table_size > kMaxSignatureSize) return fail("malformed signature table");
  Bytes table(layout.table_size);
  if (!file.read_exact(layout.table_at, table.data(), table.size())) return fail("cannot read the signature");
  const std::uint32_t length = u32(table.data());
  const std::uint16_t revision = u16(table.data() + 4);
  const std::uint16_t type = u16(table.data() + 6);
  if (revision != 0x0200 || type != 0x0002 /* WIN_CERT_TYPE_PKCS_SIGNED_DATA */) {
    return fail("not an Authenticode signature");
  }
  // The length counts the 8-byte header too, so 8 would be an empty signature.
  if (length <= 8 || length > table.size()) return fail("malformed signature table");
  // Entries are padded to eight bytes; anything more is a second entry, and nothing in the
  // padding may carry data.
  const std::size_t padded = (static_cast<std::size_t>(length) + 7) & ~static_cast<std::size_t>(7);
  // A length of 1001 pads to 1008: a table of 1008 bytes passes, one of 1016 is refused.
  if (table.size() > padded) return fail("more than one signature");
  if (std::any_of(table.begin() + length, table.end(), [](unsigned char b) { return b != 0; })) {
    return fail("data after the signature");
  }
  return Bytes(table.begin() + 8, table.begin() + length);
}

Result<Bytes> signed_image_digest(const Bytes& content) {
  // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
  //                                       messageDigest DigestInfo }
  // DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
  static constexpr std::array<unsigned char, 9> kSha256Oid = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  const auto outer = der_at(content, 0, content.size());
  if (!outer || outer->tag != 0x30) return fail("malformed signed content");
  const auto data = der_at(content, outer->start, outer->end());
  const auto digest_info = data ? der_at(content, data->end(), outer->end()) : std::nullopt;
  // A step that fails leaves an empty optional and the later ones stay empty as well, so one test
  // of oid and digest below covers the chain.
  const auto algorithm =
      digest_info && digest_info->tag == 0x30 ? der_at(content, digest_info->start, digest_info->end()) : std::nullopt;
  const auto oid =
      algorithm && algorithm->tag == 0x30 ? der_at(content, algorithm->start, algorithm->end()) : std::nullopt;
  const auto digest = algorithm ? der_at(content, algorithm->end(), digest_info->end()) : std::nullopt;
  if (!oid || !digest || oid->tag != 0x06 || oid->length != kSha256Oid.size() ||
      !std::equal(kSha256Oid.begin(), kSha256Oid.end(), content.begin() + static_cast<std::ptrdiff_t>(oid->start))) {
    return fail("the signature's digest is not SHA-256");
  }
  if (digest->tag != 0x04 || digest->length != kDigestSize) return fail("malformed signed content");
  return Bytes(content.begin() + static_cast<std::ptrdiff_t>(digest->start),
               content.begin() + static_cast<std::ptrdiff_t>(digest->end()));
}

// With the PE header at 128, magic 0x20b and the table at 5000, the ranges are [0, 216), [220,
// 296) and [304, 5000).
std::array<Range, 3> image_hash_ranges(const Layout& layout) {
  return {{{0, layout.checksum_at},
           {layout.checksum_at + 4, layout.security_entry_at},
           {layout.security_entry_at + 8, layout.table_at}}};
}

}  // namespace velko::update::pe
