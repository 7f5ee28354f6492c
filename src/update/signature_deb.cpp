// The origin signature embedded in a Debian package. The archive is read strictly: a package
// with members in another order, extra members or sloppy headers is refused rather than
// guessed at, since whatever the parser skips is not covered by the signature.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update/signature.hpp"

namespace velko::update {
namespace {

constexpr std::string_view kArchiveMagic = "!<arch>\n";
// An ar header is text in fixed columns: name 16, date 12, owner 6, group 6, mode 8, size 10 and a
// 2-byte end mark.
constexpr std::size_t kHeaderSize = 60;
// A detached signature is a few hundred bytes; anything this large is not one.
constexpr std::uint64_t kMaxSignatureSize = 64 * 1024;

// Where a member's contents lie; its header and padding byte are not included.
struct Member {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

bool all_spaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Digits from the left, then only blanks; at least one digit.
bool parse_number(std::string_view field, int base, std::uint64_t* value) {
  // "1234" followed by blanks gives 1234. A field filled to its edge with digits has no blank, and
  // then the whole field is the number.
  const std::size_t digits = field.find(' ');
  const std::string_view number = field.substr(0, digits);
  if (number.empty() || (digits != std::string_view::npos && !all_spaces(field.substr(digits)))) return false;
  std::uint64_t result = 0;
  for (char c : number) {
    const int digit = c - '0';
    // Characters below '0' come out negative, and base 8 also refuses the digits 8 and 9.
    if (digit < 0 || digit >= base) return false;
    // The widest field passed in has 12 characters, so the value stays below 10^12 and cannot
    // overflow.
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  *value = result;
  return true;
}

// The name, then an optional '/' (as some archivers write it), then blanks.
std::string_view member_name(std::string_view field) {
  // Both "data.tar" and "data.tar/" followed by blanks give "data.tar"; a name that fills all 16
  // characters is returned whole.
  const std::size_t end = field.find_first_of("/ ");
  if (end == std::string_view::npos) return field;
  std::string_view rest = field.substr(end);
  if (rest.front() == '/') rest.remove_prefix(1);
  // Anything else after the name yields an empty name, which expected_name accepts at no position.
  return all_spaces(rest) ? field.substr(0, end) : std::string_view();
}

// "control.tar" or "data.tar", alone or with one compression suffix.
bool tar_member(std::string_view name, std::string_view stem) {
  if (name.substr(0, stem.size()) != stem) return false;
  std::string_view suffix = name.substr(stem.size());
  if (suffix.empty()) return true;
  // The size includes the dot, so one to four characters may follow it: ".xz" and ".zst" pass, a
  // bare "." does not.
  if (suffix.front() != '.' || suffix.size() < 2 || suffix.size() > 5) return false;
  suffix.remove_prefix(1);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Tying each name to its position fixes the order and the set of members at once.
bool expected_name(std::size_t index, std::string_view name) {
  switch (index) {
    case 0: return name == "debian-binary";
    case 1: return tar_member(name, "control.tar");
    case 2: return tar_member(name, "data.tar");
    default: return name == "_gpgorigin";
  }
}

Result<std::array<Member, 4>> read_members(const InstallerFile& file) {
  const std::uint64_t size = file.size();
  char magic[8];
  if (size < kArchiveMagic.size() || !file.read_exact(0, magic, sizeof magic) ||
      std::string_view(magic, sizeof magic) != kArchiveMagic) {
    return fail("not an ar archive");
  }
  std::array<Member, 4> members{};
  std::uint64_t offset = kArchiveMagic.size();
  for (std::size_t index = 0; index < members.size(); ++index) {
    char header[kHeaderSize];
    // offset never exceeds size at the top of a turn, so the subtraction cannot wrap.
    if (size - offset < kHeaderSize || !file.read_exact(offset, header, kHeaderSize)) {
      return fail("archive member missing");
    }
    const std::string_view text(header, kHeaderSize);
    // Date, owner, group and mode are parsed only so that a malformed header is refused; their
    // values are dropped.
    std::uint64_t unused = 0;
    std::uint64_t member_size = 0;
    if (!expected_name(index, member_name(text.substr(0, 16)))) return fail("unexpected archive member");
    if (!parse_number(text.substr(16, 12), 10, &unused) || !parse_number(text.substr(28, 6), 10, &unused) ||
        !parse_number(text.substr(34, 6), 10, &unused) || !parse_number(text.substr(40, 8), 8, &unused) ||
        !parse_number(text.substr(48, 10), 10, &member_size) || text.substr(58, 2) != "`\n") {
      return fail("bad archive member header");
    }
    offset += kHeaderSize;
    // Headers start at even offsets, so contents of odd size get one more byte. Five bytes at 68
    // end at 73, the padding is at 73 and the next header at 74.
    const std::uint64_t padding = member_size & 1;
    // The second comparison runs only once member_size is known to fit, which keeps its
    // subtraction from wrapping.
    if (member_size > size - offset || padding > size - offset - member_size) {
      return fail("archive member beyond the end of the file");
    }
    members[index] = {offset, member_size};
    offset += member_size;
    // This byte is not part of the contents handed to the signature check, so only the one
    // standard value is accepted.
    if (padding != 0) {
      char pad = 0;
      if (!file.read_exact(offset, &pad, 1) || pad != '\n') return fail("bad archive padding");
      offset += 1;
    }
  }
  // Four members must use up the file exactly; a fifth member or trailing bytes end here.
  if (offset != size) return fail("unexpected data after the signature");
  return members;
}

// The first three members' contents, one after the other.
class MemberContents final : public SignedData {
 public:
  // Keeps a reference to the file, which must outlive this object.
  MemberContents(const InstallerFile& file, std::vector<Member> members) : file_(file), members_(std::move(members)) {}

  bool read(void* out, std::size_t capacity, std::size_t* filled) override {
    // Steps over finished and empty members alike. Returning 0 bytes for an empty member would end
    // the data early and leave the later members out of the check.
    while (current_ < members_.size() && position_ == members_[current_].size) {
      ++current_;
      position_ = 0;
    }
    if (current_ == members_.size() || capacity == 0) {
      *filled = 0;
      return true;
    }
    const Member& member = members_[current_];
    // A single call does not cross from one member into the next. The piece may be shorter than
    // asked for, since only 0 marks the end.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, member.size - position_));
    if (!file_.read_exact(member.offset + position_, out, take)) return false;
    position_ += take;
    *filled = take;
    return true;
  }

 private:
  const InstallerFile& file_;
  std::vector<Member> members_;
  std::size_t current_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace

// read_members settles the structure first, so the members can then be picked by index: 0 to 2 are
// signed, 3 is the signature.
Status verify_deb_signature(const InstallerFile& file, const PublisherKeys& publisher) {
  Result<std::array<Member, 4>> members = read_members(file);
  if (!members) return fail(std::move(members).error());
  const Member& signature_member = (*members)[3];
  // Must come before the string is allocated with this size.
  if (signature_member.size > kMaxSignatureSize) return fail("signature too large");
  std::string signature(static_cast<std::size_t>(signature_member.size), '\0');
  if (!file.read_exact(signature_member.offset, signature.data(), signature.size())) return fail("cannot read file");
  // Contents only, joined without the ar headers or padding between them.
  MemberContents signed_data(file, {(*members)[0], (*members)[1], (*members)[2]});
  return verify_detached_signature(publisher, signed_data, signature);
}

}  // namespace velko::update
