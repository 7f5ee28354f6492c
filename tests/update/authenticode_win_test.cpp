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
    const Status verdict =
        verify_authenticode(open_as_installer(fixtures.installer(std::string(c.installer))), SignedFormat::Program, publisher);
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
    const Status verdict =
        verify_authenticode(open_as_installer(fixtures.installer(std::string(row.installer))), SignedFormat::Program, row.list);
    EXPECT_EQ(bool(verdict), row.accepted) << (verdict ? "" : verdict.error());
  }
}

TEST(Authenticode, InstallerKindsAndTheDefaultBuild) {
  const Fixtures& fixtures = Fixtures::get();
  const PublisherKeys publisher{"", {fixtures.thumbprint("publisher")}};
  EXPECT_TRUE(verify_installer(open_as_installer(fixtures.installer("good.exe")), InstallerKind::Exe, publisher));
  // Packages are left to the system's verification alone; the unsigned one fails there too.
  EXPECT_FALSE(verify_installer(open_as_installer(fixtures.installer("not-a-program.exe")), InstallerKind::Msi, publisher));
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
