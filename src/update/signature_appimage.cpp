// The signature an AppImage carries in two ELF sections. Only 64-bit little-endian ELF files
// are read; anything the parser cannot vouch for is refused.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "update/sha256.hpp"
#include "update/signature.hpp"

namespace velko::update {
namespace {

constexpr std::string_view kSignatureSection = ".sha256_sig";
constexpr std::string_view kKeySection = ".sig_key";
constexpr std::uint64_t kElfHeaderSize = 64;
constexpr std::uint64_t kSectionHeaderSize = 64;
constexpr std::uint32_t kNoBits = 8;  // SHT_NOBITS: the section takes no room in the file
// The sections are 1 KiB and 8 KiB by convention; the name table is a few hundred bytes.
constexpr std::uint64_t kMaxSectionSize = 1024 * 1024;
// The file is hashed block by block, so memory use does not grow with its size.
constexpr std::size_t kHashBlock = 1024 * 1024;

// Starts at the last byte, the most significant: 34 12 gives 0x1234. The result does not depend on
// the host's byte order; count may be at most 8.
std::uint64_t little_endian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The section header fields needed here. The name is an offset into the section name table, not
// text.
struct Section {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Compares by subtraction because offset + size could wrap for large header values. A section
// without room in the file is refused, as there would be no bytes to read or to zero.
bool within(const Section& section, std::uint64_t file_size) {
  return section.type != kNoBits && section.offset <= file_size && section.size <= file_size - section.offset;
}

Result<std::vector<std::uint8_t>> read_section(const InstallerFile& file, const Section& section) {
  // Both checks come before the allocation, so the size in a header cannot ask for more than 1
  // MiB.
  if (!within(section, file.size())) return fail("section beyond the end of the file");
  if (section.size > kMaxSectionSize) return fail("section too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(section.size));
  if (!file.read_exact(section.offset, bytes.data(), bytes.size())) return fail("cannot read file");
  return bytes;
}

// The section's text: everything before the first NUL, which must be followed by NULs only
// (the padding is outside the digest, so nothing may hide there).
Result<std::string> section_text(const std::vector<std::uint8_t>& bytes) {
  // "ab" followed by NULs gives "ab"; "a", NUL, "b" is refused. Without a NUL the whole section is
  // the text.
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (std::any_of(nul, bytes.end(), [](std::uint8_t b) { return b != 0; })) return fail("data in section padding");
  return std::string(bytes.begin(), nul);
}

// As returned by find_sections, both lie within the file and do not overlap; digest_without
// depends on the former for its sums.
struct SignatureSections {
  Section signature;
  Section key;
};

Result<SignatureSections> find_sections(const InstallerFile& file) {
  const std::uint64_t size = file.size();
  std::uint8_t header[kElfHeaderSize];
  if (size < kElfHeaderSize || !file.read_exact(0, header, sizeof header)) return fail("not an ELF file");
  if (std::memcmp(header,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return fail("not an ELF file");
  // Class 2 is 64-bit, data encoding 1 is little-endian and 1 is the ELF version. The fixed field
  // offsets below hold only for this class.
  if (header[4] != 2 || header[5] != 1 || header[6] != 1) return fail("not a 64-bit little-endian ELF file");

  const std::uint64_t table_offset = little_endian(header + 0x28, 8);
  const std::uint64_t entry_size = little_endian(header + 0x3a, 2);
  const std::uint64_t count = little_endian(header + 0x3c, 2);
  const std::uint64_t names_index = little_endian(header + 0x3e, 2);
  // A count of 0 or the escape index would move the real values elsewhere; not worth reading.
  if (entry_size != kSectionHeaderSize || count == 0 || names_index >= count) return fail("bad section table");
  // The count comes from two bytes, so the table is at most 65535 * 64 bytes, about 4 MiB: the
  // product cannot overflow and the allocation below stays small.
  if (table_offset > size || count * kSectionHeaderSize > size - table_offset) return fail("bad section table");

  std::vector<std::uint8_t> table(static_cast<std::size_t>(count * kSectionHeaderSize));
  if (!file.read_exact(table_offset, table.data(), table.size())) return fail("cannot read file");
  std::vector<Section> sections(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::uint8_t* entry = table.data() + i * kSectionHeaderSize;
    // Name and type are the first two 4-byte fields; flags and address are skipped to reach the
    // offset at 24 and the size at 32.
    sections[i] = {static_cast<std::uint32_t>(little_endian(entry, 4)),
                   static_cast<std::uint32_t>(little_endian(entry + 4, 4)), little_endian(entry + 24, 8),
                   little_endian(entry + 32, 8)};
  }

  // names_index was checked against count above, so this access stays inside the vector.
  Result<std::vector<std::uint8_t>> names = read_section(file, sections[static_cast<std::size_t>(names_index)]);
  if (!names) return fail("bad section name table");
  std::optional<Section> signature;
  std::optional<Section> key;
  for (const Section& section : sections) {
    // One unreadable name refuses the whole file, even for a section that is otherwise of no
    // interest. The test must come before the iterator is advanced.
    if (section.name >= names->size()) return fail("bad section name");
    const auto begin = names->begin() + section.name;
    const auto end = std::find(begin, names->end(), std::uint8_t{0});
    // A name has to end within the table; without its NUL the string's length would be unknown.
    if (end == names->end()) return fail("bad section name");
    const std::string_view name(reinterpret_cast<const char*>(&*begin), static_cast<std::size_t>(end - begin));
    std::optional<Section>* slot = name == kSignatureSection ? &signature : name == kKeySection ? &key : nullptr;
    if (slot == nullptr) continue;
    // With two sections of one name it would be unclear which one holds the signature and which
    // one the digest leaves out.
    if (slot->has_value()) return fail("duplicate signature section");
    if (!within(section, size)) return fail("section beyond the end of the file");
    *slot = section;
  }
  if (!signature || !key) return fail("no signature sections");
  // The ends are exclusive, so sections may touch: a signature at 1000 of 1024 bytes and a key at
  // 2024 do not overlap. The sums cannot wrap, since within() accepted both sections.
  const bool overlap = signature->offset < key->offset + key->size && key->offset < signature->offset + signature->size;
  if (overlap) return fail("signature sections overlap");
  return SignatureSections{*signature, *key};
}

// The whole file, with the two sections read as zeros.
Result<std::string> digest_without(const InstallerFile& file, const SignatureSections& sections) {
  Sha256 hash;
  std::vector<std::uint8_t> block(kHashBlock);
  for (std::uint64_t offset = 0; offset < file.size();) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - offset));
    if (!file.read_exact(offset, block.data(), length)) return fail("cannot read file");
    for (const Section& section : {sections.signature, sections.key}) {
      // The part of the section that falls in this block. With 1 MiB blocks, a section at 1048000
      // of 1024 bytes crosses the edge at 1048576: the first block zeroes its last 576 bytes, the
      // second its first 448.
      const std::uint64_t from = std::max(offset, section.offset);
      const std::uint64_t to = std::min(offset + length, section.offset + section.size);
      // from >= to means that the section does not touch this block.
      if (from < to) std::fill(block.begin() + (from - offset), block.begin() + (to - offset), 0);
    }
    hash.update(block.data(), length);
    offset += length;
  }
  return lower_hex(hash.finish());
}

// Hands out a string it owns as signed data, in as many pieces as the reader asks for.
class TextData final : public SignedData {
 public:
  explicit TextData(std::string text) : text_(std::move(text)) {}
  bool read(void* out, std::size_t capacity, std::size_t* filled) override {
    // Once the text is used up this is 0, which tells the reader that the data has ended.
    const std::size_t take = std::min(capacity, text_.size() - position_);
    std::memcpy(out, text_.data() + position_, take);
    position_ += take;
    *filled = take;
    return true;
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace

// The cheap structural checks run first and the pass over the whole file last. What the signature
// covers is the 64 hex characters of the digest, not the file's bytes themselves.
Status verify_appimage_signature(const InstallerFile& file, const PublisherKeys& publisher) {
  Result<SignatureSections> sections = find_sections(file);
  if (!sections) return fail(std::move(sections).error());
  Result<std::vector<std::uint8_t>> signature_bytes = read_section(file, sections->signature);
  if (!signature_bytes) return fail(std::move(signature_bytes).error());
  Result<std::vector<std::uint8_t>> key_bytes = read_section(file, sections->key);
  if (!key_bytes) return fail(std::move(key_bytes).error());
  Result<std::string> signature = section_text(*signature_bytes);
  if (!signature) return fail(std::move(signature).error());
  // The embedded key is only checked for hidden data; trust comes from the publisher keys.
  if (Result<std::string> key = section_text(*key_bytes); !key) return fail(std::move(key).error());
  // A section of nothing but NULs gives an empty text, and is refused here before the file is
  // hashed.
  if (signature->empty()) return fail("no signature");

  Result<std::string> digest = digest_without(file, *sections);
  if (!digest) return fail(std::move(digest).error());
  // Passed by reference below, so it has to live until the check returns.
  TextData signed_data(std::move(*digest));
  return verify_detached_signature(publisher, signed_data, *signature);
}

}  // namespace velko::update
