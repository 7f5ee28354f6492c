// The verifiers against packages and AppImages signed with keys made for this run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "update/signature.hpp"

namespace velko::update {
namespace {

// One row of a fixture table. The two key lists are separate because a signer must be both loaded,
// so that its signature can be checked, and listed, so that it is accepted; a row that names
// neither uses the publisher for both.
struct Case {
  std::string file;
  std::string expected;  // "" for a good signature, else the verifier's reason
  std::vector<std::string> loaded = {"publisher"};
  std::vector<std::string> listed = {"publisher"};
};

// Runs a table against either verifier, since both have the same signature. Each row builds its
// own keys, so none sees the keys of the row before.
void check(const std::vector<Case>& cases, Status (*verify)(const InstallerFile&, const PublisherKeys&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const test::TestKeys keys(c.loaded, c.listed);
    const InstallerFile file = test::open_as_installer(test::Fixtures::get().path(c.file));
    const Status verified = verify(file, keys.keys);
    EXPECT_EQ(verified ? "" : verified.error(), c.expected);
  }
}

// The rows pin down which reason wins. other-signer.deb is "unknown signing key" while its key is
// not loaded, and "signing key not a publisher key" once it is loaded but not listed. Without a
// loaded key or without a listed one, the answer is "no publisher key configured", even for a good
// package.
TEST(DebSignature, Fixtures) {
  check(
      {
          {"deb/good.deb", ""},
          {"deb/armoured.deb", ""},
          // Keys are rotated by listing both; a loaded key that is not listed counts for nothing.
          {"deb/good.deb", "", {"other", "publisher"}, {"other", "publisher"}},
          {"deb/good.deb", "signing key not a publisher key", {"publisher", "other"}, {"other"}},
          // The listed fingerprint must be the primary key's; the signing subkey's is not enough.
          {"deb/good.deb", "signing key not a publisher key", {"publisher"}, {"publisher-subkey"}},
          {"deb/good.deb", "no publisher key configured", {}, {}},
          {"deb/good.deb", "no publisher key configured", {"publisher"}, {}},
          {"deb/unsigned.deb", "archive member missing"},
          {"deb/tampered.deb", "signature not good"},
          {"deb/other-signer.deb", "unknown signing key"},
          {"deb/other-signer.deb", "signing key not a publisher key", {"publisher", "other"}},
          {"deb/two-signatures.deb", "more than one signature"},
          {"deb/extra-member.deb", "unexpected data after the signature"},
          {"deb/expired-signer.deb", "signing key expired", {"expired"}, {"expired"}},
          // A hard revocation the library refuses itself; a soft one it would accept.
          {"deb/revoked-signer.deb", "signature not good", {"revoked"}, {"revoked"}},
          {"deb/superseded-signer.deb", "signing key revoked", {"superseded"}, {"superseded"}},
      },
      verify_deb_signature);
}

// The states of a key give the same reasons here as for packages: expired, revoked and superseded
// signers must not be told apart by the kind of installer. Bytes left in the padding of the
// signature or key section are refused under a reason of their own.
TEST(AppImageSignature, Fixtures) {
  check(
      {
          {"appimage/good.AppImage", ""},
          {"appimage/good.AppImage", "signing key not a publisher key", {"publisher"}, {"publisher-subkey"}},
          {"appimage/good.AppImage", "no publisher key configured", {}, {}},
          {"appimage/unsigned.AppImage", "no signature"},
          {"appimage/no-sections.AppImage", "no signature sections"},
          {"appimage/tampered.AppImage", "signature not good"},
          {"appimage/other-signer.AppImage", "unknown signing key"},
          // The key the file carries is never used to check the file.
          {"appimage/other-signer-embedded.AppImage", "unknown signing key"},
          {"appimage/junk-in-signature-padding.AppImage", "data in section padding"},
          {"appimage/junk-in-key-padding.AppImage", "data in section padding"},
          {"appimage/expired-signer.AppImage", "signing key expired", {"expired"}, {"expired"}},
          {"appimage/revoked-signer.AppImage", "signature not good", {"revoked"}, {"revoked"}},
          {"appimage/superseded-signer.AppImage", "signing key revoked", {"superseded"}, {"superseded"}},
      },
      verify_appimage_signature);
}

// Archives put together here from the good package's members, to hold the parser to the exact
// layout. Where the layout is right but the content is not what was signed, the verdict comes
// from the signature check instead.
class DebLayout : public testing::Test {
 protected:
  struct Member {
    std::string name;  // as written in the header's name field
    std::string content;
    // Replaces all 44 bytes after the name, so a row that sets it must also write the size and the
    // end marker.
    std::string header_tail;  // everything after the name field; empty for a normal header
    // Written only after content of odd length; a row with even content ignores it.
    std::string padding = "\n";
  };

  // Fills up with spaces on the right, as ar headers do. The text must not be longer than the
  // width, or the subtraction wraps around and the string constructor throws.
  static std::string field(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
  }
  // Builds the 8-byte magic, then for each member a 60-byte header (16 + 12 + 6 + 6 + 8 + 10 + 2)
  // and its content.
  static std::string archive(const std::vector<Member>& members) {
    std::string bytes = "!<arch>\n";
    for (const Member& member : members) {
      bytes += field(member.name, 16);
      // The size is taken from the content, so a row that changes the content still gets a
      // matching header.
      bytes += member.header_tail.empty() ? field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) +
                                                field(std::to_string(member.content.size()), 10) + "`\n"
                                          : member.header_tail;
      bytes += member.content;
      // The padding byte brings the next header to an even offset and is not counted in the size
      // field.
      if (member.content.size() % 2 != 0) bytes += member.padding;
    }
    return bytes;
  }
  // The order is the one the verifier demands, and the rows below rely on it: m[0] is
  // debian-binary, m[1] control, m[2] data and m[3] the signature.
  std::vector<Member> good_members() const {
    const auto member = [](const std::string& name) {
      return Member{name, test::read_file(test::Fixtures::get().path("deb/members/" + name)), "", "\n"};
    };
    return {member("debian-binary"), member("control.tar.gz"), member("data.tar.gz"), member("_gpgorigin")};
  }
  // Goes through a real file because the verifier takes an opened installer. Each call overwrites
  // the same package.deb; "" means the signature was good.
  std::string verify(const std::string& bytes) const {
    const test::fs::path file = dir_ / "package.deb";
    test::write_file(file, bytes);
    const test::TestKeys keys({"publisher"}, {"publisher"});
    const Status verified = verify_deb_signature(test::open_as_installer(file), keys.keys);
    return verified ? "" : verified.error();
  }

  test::TempDir dir_;
};

TEST_F(DebLayout, Cases) {
  struct LayoutCase {
    std::string description;
    std::function<std::string(std::vector<Member>)> build;
    std::string expected;
  };
  // Turns a change of the member list into a build function. The change is captured by copy
  // because the returned function outlives this call. Rows that damage the finished bytes instead
  // use a lambda of their own.
  const auto edit = [](std::function<void(std::vector<Member>&)> change) {
    return [change](std::vector<Member> members) {
      change(members);
      return archive(members);
    };
  };
  // A well-formed header that claims 999999 bytes, far more than the file holds.
  const std::string tail_size_999 =
      field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) + field("999999", 10) + "`\n";
  // The first three rows must verify: renaming control.tar.gz to control.tar changes no content,
  // so the signature still holds. The others each break one rule, and the expected reason shows
  // which check caught it.
  const std::vector<LayoutCase> cases = {
      {"as written by this test", edit([](auto&) {}), ""},
      {"names ending in '/'", edit([](auto& m) {
         for (auto& member : m) member.name += "/";
       }),
       ""},
      {"uncompressed control member", edit([](auto& m) { m[1].name = "control.tar"; }), ""},
      {"data and control swapped", edit([](auto& m) { std::swap(m[1], m[2]); }), "unexpected archive member"},
      {"signature first", edit([](auto& m) { std::rotate(m.begin(), m.begin() + 3, m.end()); }),
       "unexpected archive member"},
      {"another member inserted", edit([](auto& m) {
         // The content has an even length and a normal header, so only the name can be at fault.
         m.insert(m.begin() + 1, Member{"extra", "xx", "", "\n"});
       }),
       "unexpected archive member"},
      {"a member name with junk after it", edit([](auto& m) { m[0].name = "debian-binary x"; }),
       "unexpected archive member"},
      {"an odd suffix", edit([](auto& m) { m[2].name = "data.tar.gz.sig"; }), "unexpected archive member"},
      {"a symbol table first", edit([](auto& m) {
         // A bare "/" is the name ar gives its symbol table; accepting a trailing slash on names
         // must not let it through.
         m.insert(m.begin(), Member{"/", "", "", "\n"});
       }),
       "unexpected archive member"},
      {"wrong magic", [](std::vector<Member> m) { return "!<arch>x" + archive(m).substr(8); }, "not an ar archive"},
      {"trailing byte", [](std::vector<Member> m) { return archive(m) + "\n"; }, "unexpected data after the signature"},
      {"cut short",
       [](std::vector<Member> m) {
         std::string a = archive(m);
         // Two bytes, so that content is lost even if the last one was padding.
         return a.substr(0, a.size() - 2);
       },
       "archive member beyond the end of the file"},
      {"size beyond the file", edit([&](auto& m) { m[3].header_tail = tail_size_999; }),
       "archive member beyond the end of the file"},
      {"bad header end", edit([](auto& m) {
         // Only the end marker is wrong: "`x" instead of "`\n".
         m[0].header_tail = field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) + field("4", 10) + "`x";
       }),
       "bad archive member header"},
      {"blank owner", edit([](auto& m) {
         // The owner field becomes six spaces, which must not be read as 0.
         m[0].header_tail = field("0", 12) + field("", 6) + field("0", 6) + field("100644", 8) + field("4", 10) + "`\n";
       }),
       "bad archive member header"},
      {"size with a sign", edit([](auto& m) {
         // A lenient number parser would take "+4" as 4.
         m[0].header_tail =
             field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) + field("+4", 10) + "`\n";
       }),
       "bad archive member header"},
      {"mode not octal", edit([](auto& m) {
         // The 8 is a decimal digit but not an octal one.
         m[0].header_tail =
             field("0", 12) + field("0", 6) + field("0", 6) + field("100648", 8) + field("4", 10) + "`\n";
       }),
       "bad archive member header"},
      // An odd member: right padding reaches the signature check, wrong padding does not.
      {"odd member, padded", edit([](auto& m) { m[1].content = "odd"; }), "signature not good"},
      {"odd member, padding not a line feed", edit([](auto& m) {
         // "odd" has three bytes, so one padding byte is due. The reason differs from the row
         // above, which shows that padding is checked before the signature.
         m[1].content = "odd";
         m[1].padding = " ";
       }),
       "bad archive padding"},
      {"odd member, no padding", edit([](auto& m) {
         // The next header now starts where the padding should be, so its first letter is found
         // instead of a line feed.
         m[1].content = "odd";
         m[1].padding = "";
       }),
       "bad archive padding"},
      {"odd last member without padding", edit([](auto& m) {
         // Adds a byte only if the length is even, so the member ends up odd whatever the
         // fixture's size. No header follows, so the missing padding lies past the end of the
         // file.
         m[3].content += std::string(m[3].content.size() % 2 == 0 ? 1 : 0, '\0');
         m[3].padding = "";
       }),
       "archive member beyond the end of the file"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The members are read afresh for each row, so no edit carries over.
    EXPECT_EQ(verify(c.build(good_members())), c.expected);
  }
}

// Damaged ELF files must be refused by the parser, never read out of bounds.
TEST(AppImageLayout, DamagedFilesAreRefused) {
  const std::string good = test::read_file(test::Fixtures::get().path("appimage/good.AppImage"));
  // Overwrites bytes in place and keeps the length, so all other offsets in the file stay right.
  // Patches with zero bytes are passed with an explicit length, as a plain literal would end at
  // the first zero.
  const auto patched = [&](std::size_t offset, std::string bytes) {
    std::string copy = good;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  struct LayoutCase {
    std::string description;
    std::string bytes;
    std::string expected;
  };
  // The offsets are those of the ELF64 header: class at 4, byte order at 5, section table offset
  // at 0x28, then entry size, count and name table index from 0x3a. 40 bytes are fewer than the 64
  // of that header. The far offset is the largest signed 64-bit value, so adding the table's size
  // to it must not slip past the bounds check.
  const std::vector<LayoutCase> cases = {
      {"not ELF", "#!/bin/sh\necho hello\n" + std::string(100, ' '), "not an ELF file"},
      {"too short", good.substr(0, 40), "not an ELF file"},
      {"32-bit", patched(4, "\x01"), "not a 64-bit little-endian ELF file"},
      {"big-endian", patched(5, "\x02"), "not a 64-bit little-endian ELF file"},
      {"section table cut off", good.substr(0, good.size() - 10), "bad section table"},
      {"section table far away", patched(0x28, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8)),
       "bad section table"},
      {"odd section header size", patched(0x3a, std::string("\x38\x00", 2)), "bad section table"},
      {"no sections", patched(0x3c, std::string("\x00\x00", 2)), "bad section table"},
      {"name table index outside", patched(0x3e, std::string("\xff\x00", 2)), "bad section table"},
  };
  test::TempDir dir;
  const test::TestKeys keys({"publisher"}, {"publisher"});
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The same file is rewritten for each row, then opened anew.
    test::write_file(dir / "tool.AppImage", c.bytes);
    const Status verified = verify_appimage_signature(test::open_as_installer(dir / "tool.AppImage"), keys.keys);
    EXPECT_EQ(verified ? "" : verified.error(), c.expected);
  }
}

// Both files are good and the key is the right one, so a refusal can only come from the kind. Exe
// and Msi must fail rather than pass unchecked.
TEST(VerifyInstaller, ChoosesTheVerifierByKindAndRefusesWhatItCannotCheck) {
  const test::TestKeys keys({"publisher"}, {"publisher"});
  const InstallerFile deb = test::open_as_installer(test::Fixtures::get().path("deb/good.deb"));
  const InstallerFile appimage = test::open_as_installer(test::Fixtures::get().path("appimage/good.AppImage"));
  EXPECT_TRUE(verify_installer(deb, InstallerKind::Deb, keys.keys));
  EXPECT_TRUE(verify_installer(appimage, InstallerKind::AppImage, keys.keys));
  EXPECT_FALSE(verify_installer(deb, InstallerKind::AppImage, keys.keys));
  EXPECT_FALSE(verify_installer(appimage, InstallerKind::Deb, keys.keys));
  EXPECT_FALSE(verify_installer(appimage, InstallerKind::Exe, keys.keys));
  EXPECT_FALSE(verify_installer(appimage, InstallerKind::Msi, keys.keys));
}

}  // namespace
}  // namespace velko::update
