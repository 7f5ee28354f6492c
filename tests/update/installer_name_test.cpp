/*
 * Checks the small helpers of the update code: cleaning a proposed installer name, choosing the
 * kind from its suffix, turning byte counts into a percentage and a JSON payload, and replacing
 * ill-formed UTF-8. The tables run row by row under a SCOPED_TRACE, so a failure shows which input
 * caused it. The tests share no state.
 */
#include "update/installer_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "update/progress.hpp"
#include "common/utf8.hpp"

namespace velko::update {
namespace {

TEST(CleanInstallerName, Cases) {
  struct Case {
    std::string input;
    std::string expected;  // the cleaned name, or the error text
    bool accepted;
  };
  // Names on either side of the length limit: 124 + 4 = 128 characters pass, 125 + 4 = 129 are
  // refused.
  const std::string name_128 = std::string(124, 'a') + ".exe";
  const std::string name_129 = std::string(125, 'a') + ".exe";
  // Only what follows the last slash or backslash counts, so "setup.exe/" leaves nothing. Spaces,
  // '*' and non-ASCII bytes are dropped, as are dots at either end, while the case of letters is
  // kept.
  const Case cases[] = {
      {"setup.exe", "setup.exe", true},
      {R"(C:\Users\me\Downloads\Setup 2.0.EXE)", "Setup2.0.EXE", true},
      {"../../setup.msi", "setup.msi", true},
      {"dir\\sub/tool.AppImage", "tool.AppImage", true},
      {"velko_1.2-3_amd64.deb", "velko_1.2-3_amd64.deb", true},
      {"setup.exe.", "setup.exe", true},
      {"..setup.exe..", "setup.exe", true},
      {"se:tu*p?.exe", "setup.exe", true},
      {name_128, name_128, true},
      {"...." + name_128 + "!!", name_128, true},  // the limit applies after cleaning
      {name_129, "bad installer name", false},
      {"....", "bad installer name", false},
      {"folder/", "bad installer name", false},
      {"", "bad installer name", false},
      {"\xd9\x86\xd8\xb5\xd8\xa8", "bad installer name", false},
      {"\xd9\x86\xd8\xb5\xd8\xa8.exe", "unsupported installer kind", false},  // cleans to "exe"
      {"setup.zip", "unsupported installer kind", false},
      {"setup.exe/", "bad installer name", false},
      {"setupexe", "unsupported installer kind", false},
      {"setup.exe.zip", "unsupported installer kind", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<std::string> cleaned = clean_installer_name(c.input);
    ASSERT_EQ(cleaned.has_value(), c.accepted) << (cleaned ? *cleaned : cleaned.error());
    EXPECT_EQ(cleaned ? *cleaned : cleaned.error(), c.expected);
  }
}

TEST(InstallerKind, FoldsCaseAndTestsSuffixesInOrder) {
  struct Case {
    std::string_view name;
    std::optional<InstallerKind> kind;
  };
  // The suffix at the very end decides, dot included: "x.deb.exe" is an Exe, while "exe" alone has
  // no kind.
  const Case cases[] = {
      {"setup.exe", InstallerKind::Exe},
      {"SETUP.EXE", InstallerKind::Exe},
      {"a.Msi", InstallerKind::Msi},
      {"tool.AppImage", InstallerKind::AppImage},
      {"x.deb", InstallerKind::Deb},
      {"x.deb.exe", InstallerKind::Exe},
      {"exe", std::nullopt},
      {"x.debs", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installer_kind(c.name), c.kind);
  }
}

TEST(Progress, Percent) {
  struct Case {
    std::uint64_t received;
    std::uint64_t total;
    std::int32_t percent;
  };
  // An unknown total (0) gives -1. Halves round up: 5 of 1000 is 0.5 and gives 1, 4 of 1000 gives
  // 0. More than the total is held at 100. With UINT64_MAX, received * 100 would wrap in 64 bits.
  const Case cases[] = {
      {0, 0, -1},        {5, 0, -1},           {333, 1000, 33},    {666, 1000, 67},
      {1000, 1000, 100}, {0, 1000, 0},         {5, 1000, 1},       {4, 1000, 0},
      {1001, 1000, 100}, {UINT64_MAX, 1, 100}, {1, UINT64_MAX, 0}, {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total));
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent);
  }
}

TEST(Progress, PayloadIsCompactWithKeysInOrder) {
  EXPECT_EQ(progress_payload(524288, 1048576), R"({"received":524288,"total":1048576,"percent":50})");
  EXPECT_EQ(progress_payload(7, 0), R"({"received":7,"total":0,"percent":-1})");
  // A double can't hold this number exactly, so the counts must be written as integers.
  EXPECT_EQ(progress_payload(UINT64_MAX, UINT64_MAX),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(Utf8Lossy, ReplacesIllFormedParts) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // "\xef\xbf\xbd" is U+FFFD, the replacement character. The surrogate gives three because 0xa0
  // can't follow 0xed, so each byte is ill-formed alone.
  const Case cases[] = {
      {"/tmp/velko-update/a.exe", "/tmp/velko-update/a.exe"},
      {"/t\xc3\xa9mp", "/t\xc3\xa9mp"},
      {"/t\xffmp", "/t\xef\xbf\xbdmp"},
      {"/t\xe2\x82", "/t\xef\xbf\xbd"},                          // cut short: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is not valid
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    EXPECT_EQ(utf8_lossy(c.input), c.expected);
  }
}

}  // namespace
}  // namespace velko::update
