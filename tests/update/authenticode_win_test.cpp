// Authenticode verification of Windows installers. Every case is also judged by osslsigncode
// (with the test root as its only trusted root and the publisher's certificate pinned): the
// verdicts must agree, whatever the system's own WinVerifyTrust says, which under Wine accepts
// untrusted roots and changed content.
#include <gtest/gtest.h>

#include "tests/update/win_test_support.hpp"
#include "update/authenticode.hpp"
#include "update/signature.hpp"

namespace velko::update {
namespace {

namespace fs = std::filesystem;
using test::Fixtures;
using test::open_as_installer;

struct Case {
  std::string_view installer;
  std::string_view reason;  // empty: accepted
};
constexpr Case kCases[] = {
    {"good.exe", ""},
    {"unsigned.exe", "no signature"},
    {"other-publisher.exe", "the signer is not the publisher"},
    {"rogue.exe", "the signer is not the publisher"},  // the publisher's name under another root
    {"tampered-code.exe", "the file does not match its signature"},
    {"tampered-payload.exe", "the file does not match its signature"},
    {"swapped-digest.exe", "the signed content was changed"},
    {"bad-signature-value.exe", "the signer's signature is not valid"},
    {"appended.exe", "bytes outside the signature's cover"},
    {"not-a-program.exe", "not a program"},
    // Accepted by osslsigncode; refused here because SHA-1 digests can be forged.
    {"sha1.exe", "the signature's digest is not SHA-256"},
};

TEST(Authenticode, AgreesWithTheReferenceOnEveryInstaller) {
  const Fixtures& fixtures = Fixtures::get();
  const std::vector<std::string> publisher = {fixtures.thumbprint("publisher")};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.installer);
    const Status verdict = verify_authenticode(open_as_installer(fixtures.installer(std::string(c.installer))),
                                               SignedFormat::Program, publisher);
    if (c.reason.empty()) {
      EXPECT_TRUE(verdict) << verdict.error();
    } else {
      ASSERT_FALSE(verdict);
      EXPECT_EQ(verdict.error(), c.reason);
    }
    const auto reference = fixtures.oracle().find(std::string(c.installer));
    ASSERT_NE(reference, fixtures.oracle().end());
    if (c.installer != "sha1.exe") {
      EXPECT_EQ(reference->second, bool(verdict));
    }
  }
  EXPECT_EQ(fixtures.oracle().size(), std::size(kCases));  // every made installer has a row
}

// Bytes from a page: whatever they hold, the answer is a refusal, never a crash.
TEST(Authenticode, RefusesMalformedFiles) {
  const Fixtures& fixtures = Fixtures::get();
  const std::vector<std::string> publisher = {fixtures.thumbprint("publisher")};
  const std::string good = test::read_file(fixtures.installer("good.exe"));
  const auto u32_at = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(good[at]) |
                                      static_cast<unsigned char>(good[at + 1]) << 8 |
                                      static_cast<unsigned char>(good[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(good[at + 3])) << 24);
  };
  const std::size_t pe_at = u32_at(0x3c);
  const std::size_t entry_at = pe_at + 24 + 112 + 4 * 8;  // PE32+: the certificate table's entry
  const std::size_t table_at = u32_at(entry_at);
  const auto with = [&](std::size_t at, std::uint32_t value) {
    std::string changed = good;
    for (int i = 0; i < 4; ++i) changed[at + i] = static_cast<char>(value >> (8 * i));
    return changed;
  };
  struct Row {
    std::string what;
    std::string bytes;
  };
  std::vector<Row> rows = {
      {"empty", ""},
      {"one byte", "M"},
      {"dos header only", good.substr(0, 0x40)},
      {"headers only", good.substr(0, 1024)},
      {"cut before the table", good.substr(0, table_at)},
      {"cut inside the table", good.substr(0, table_at + 100)},
      {"cut by one byte", good.substr(0, good.size() - 1)},
      {"pe header past the end", with(0x3c, 0xfffffff0u)},
      {"table past the end", with(entry_at, static_cast<std::uint32_t>(good.size() + 8))},
      {"table inside the headers", with(entry_at, 8)},
      {"table size zero", with(entry_at + 4, 0)},
      {"huge table size", with(entry_at + 4, 0xfffffff0u)},
      {"entry length past the table", with(table_at, 0x7fffffffu)},
      {"entry length too small", with(table_at, 4)},
      {"signature bytes garbled",
       [&] {
         std::string changed = good;
         for (std::size_t i = table_at + 8; i < table_at + 64 && i < changed.size(); ++i) changed[i] = '\xff';
         return changed;
       }()},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path path = dir.path() / "malformed.exe";
    test::write_file(path, row.bytes);
    EXPECT_FALSE(verify_authenticode(open_as_installer(path), SignedFormat::Program, publisher));
  }
}

TEST(Authenticode, OnlyTheListedCertificatesSign) {
  const Fixtures& fixtures = Fixtures::get();
  const std::string publisher = fixtures.thumbprint("publisher");
  const std::string other = fixtures.thumbprint("other");
  struct Row {
    std::vector<std::string> list;
    std::string_view installer;
    bool accepted;
  };
  const Row rows[] = {
      {{}, "good.exe", false},  // nothing configured: every install fails
      {{other}, "good.exe", false},
      {{other, publisher}, "good.exe", true},  // several, so certificates can be rotated
      {{other}, "other-publisher.exe", true},
      {{std::string(64, '0')}, "good.exe", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.installer) + " with " + std::to_string(row.list.size()) + " listed");
    const Status verdict = verify_authenticode(open_as_installer(fixtures.installer(std::string(row.installer))),
                                               SignedFormat::Program, row.list);
    EXPECT_EQ(bool(verdict), row.accepted) << (verdict ? "" : verdict.error());
  }
}

TEST(Authenticode, InstallerKindsAndTheDefaultBuild) {
  const Fixtures& fixtures = Fixtures::get();
  const PublisherKeys publisher{"", {fixtures.thumbprint("publisher")}};
  EXPECT_TRUE(verify_installer(open_as_installer(fixtures.installer("good.exe")), InstallerKind::Exe, publisher));
  // Packages are left to the system's verification alone; the unsigned one fails there too.
  EXPECT_FALSE(
      verify_installer(open_as_installer(fixtures.installer("not-a-program.exe")), InstallerKind::Msi, publisher));
  for (const InstallerKind kind : {InstallerKind::Deb, InstallerKind::AppImage}) {
    EXPECT_FALSE(verify_installer(open_as_installer(fixtures.installer("good.exe")), kind, publisher));
  }
  // This build names no publisher certificate, so even the publisher's installer is refused.
  EXPECT_TRUE(compiled_in_publisher_keys().fingerprints.empty());
  EXPECT_FALSE(verify_installer(open_as_installer(fixtures.installer("good.exe")), InstallerKind::Exe,
                                compiled_in_publisher_keys()));
}

}  // namespace
}  // namespace velko::update
