/*
 * Pins how a download is judged from its address, the page and two hints about the request, then
 * how its suggested name becomes a plain, free and Windows-proof one and is joined to a folder.
 * The helpers are called directly on literal values, and whether a name is taken is answered by a
 * callback, so no case needs real files. The tests share no changing state and can run in any
 * order.
 */
#include "host/downloads.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velko::host {
namespace {

// The path and query take no part in the match: cases with other paths on this host still count as
// the page's origin.
constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting?standalone=1";

TEST(JudgeDownload, RefusesWhatIsNotTracedToThePageAndAsksForTheRest) {
  struct Case {
    std::string_view what;
    // Filled by position: download address, page address, destination, site. One row sets a fifth
    // value, which lets a data: address through although it has no origin to compare.
    DownloadStart start;
    DownloadVerdict expected;
  };
  const Case cases[] = {
      {"top-level navigation to an attachment of the page's origin",
       {"https://panel.velko.ir/receipt", kPanel, "document", "same-origin"},
       DownloadVerdict::kAskUser},
      {"top-level navigation to another origin: the user sees where the window went",
       {"https://cdn.example/file.bin", kPanel, "document", "cross-site"},
       DownloadVerdict::kAskUser},
      {"hidden frame of another origin",
       {"https://evil.example/bashrc", kPanel, "iframe", "same-origin"},
       DownloadVerdict::kRefuse},
      {"frame of the same site but another origin",
       {"https://x.velko.ir/a", kPanel, "iframe", "same-site"},
       DownloadVerdict::kRefuse},
      {"frame of the page's origin",
       {"https://panel.velko.ir/a", kPanel, "iframe", "same-origin"},
       DownloadVerdict::kAskUser},
      {"foreign frame sent to the page's origin",
       {"https://panel.velko.ir/a", kPanel, "iframe", "cross-site"},
       DownloadVerdict::kRefuse},
      {"frame of the page's origin, site unknown",
       {"https://panel.velko.ir/a", kPanel, "iframe", ""},
       DownloadVerdict::kRefuse},
      {"old-style frame", {"https://evil.example/a", kPanel, "frame", "cross-site"}, DownloadVerdict::kRefuse},
      {"embedded object", {"https://evil.example/a", kPanel, "object", "cross-site"}, DownloadVerdict::kRefuse},
      {"plain http on the panel host is another origin",
       {"http://panel.velko.ir/a", kPanel, "iframe", "same-origin"},
       DownloadVerdict::kRefuse},
      {"other port is another origin", {"https://panel.velko.ir:8443/a", kPanel, "", ""}, DownloadVerdict::kRefuse},
      {"download link of the page's origin",
       {"https://panel.velko.ir/export.csv", kPanel, "", ""},
       DownloadVerdict::kAskUser},
      {"download link of a foreign frame",
       {"https://evil.example/x.desktop", kPanel, "", ""},
       DownloadVerdict::kRefuse},
      {"blob of the page", {"blob:https://panel.velko.ir/0f6c3a8e", kPanel, "", ""}, DownloadVerdict::kAskUser},
      {"blob of a foreign frame", {"blob:https://evil.example/0f6c3a8e", kPanel, "", ""}, DownloadVerdict::kRefuse},
      {"data address: no origin to tell", {"data:text/plain,hello", kPanel, "", ""}, DownloadVerdict::kRefuse},
      {"data address the page itself followed",
       {"data:text/plain,hello", kPanel, "", "", true},
       DownloadVerdict::kAskUser},
      {"opaque origins never match", {"about:blank", "about:blank", "", ""}, DownloadVerdict::kRefuse},
      {"application page and a foreign link",
       {"https://evil.example/a", "app://localhost/index.html", "", ""},
       DownloadVerdict::kRefuse},
      {"unparsable address", {"https://[bad/", kPanel, "", ""}, DownloadVerdict::kRefuse},
      {"no page yet", {"https://panel.velko.ir/a", "", "", ""}, DownloadVerdict::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(judge_download(c.start), c.expected);
  }
}

// The part after the last slash or backslash is kept, then leading dots and trailing dots and
// spaces go. Control characters and bytes that are not well-formed UTF-8 become one underscore
// each, so the three bytes of a surrogate give "___". If nothing remains, as with "dir/" or "...",
// the name is "download".
TEST(DownloadFileName, KeepsOnlyAPlainName) {
  struct Case {
    std::string_view suggested;
    std::string_view expected;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../escape.txt", "escape.txt"},
      {"..\\..\\escape.txt", "escape.txt"},
      {"/etc/passwd", "passwd"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"x.desktop", "x.desktop"},
      {"name. . ", "name"},
      {"a\nb\tc\x7f", "a_b_c_"},
      {"\xff\xfeok", "__ok"},
      {"\xed\xa0\x80x", "___x"},                           // an encoded surrogate is ill-formed
      {"رأی‌گیری.txt", "رأی‌گیری.txt"},  // well-formed UTF-8 is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(download_file_name(c.suggested), c.expected);
  }
}

TEST(DownloadFileName, CutsLongNamesAtACharacterBoundary) {
  std::string suggested;
  for (int i = 0; i < 150; ++i) suggested += "\xd8\xb1";  // 300 bytes of two-byte letters
  std::string name = download_file_name(suggested);
  // The limit counts bytes, not letters: 200 bytes are 100 whole two-byte letters.
  EXPECT_EQ(name.size(), 200u);
  EXPECT_EQ(name, suggested.substr(0, 200));
}

// The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (1).gz". A
// dot at the very start begins no extension, which is why ".profile" gets its number at the end.
TEST(FreeFileName, NumbersTheNameUntilItIsFree) {
  struct Case {
    std::string_view name;
    // Looked up exactly, letter case included; a file system that ignores case has to do so in its
    // own callback.
    std::set<std::string> taken;
    std::string_view expected;
  };
  const Case cases[] = {
      {"report.txt", {}, "report.txt"},
      {"report.txt", {"report.txt"}, "report (1).txt"},
      {"report.txt", {"report.txt", "report (1).txt"}, "report (2).txt"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"README", {"README"}, "README (1)"},
      {".profile", {".profile"}, ".profile (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(free_file_name(c.name, [&](const std::string& n) { return c.taken.contains(n); }), c.expected);
  }
}

// An empty result means that no free name was found, so a caller has to test for it before
// building a path.
TEST(FreeFileName, GivesUpWhenEveryNameIsTaken) {
  int asked = 0;
  EXPECT_EQ(free_file_name("a.txt", [&](const std::string&) { return ++asked, true; }), "");
  // The plain name is tried once, then the numbers 1 to 1000.
  EXPECT_EQ(asked, 1001);
}

// A device name is recognised in the part before the first dot, without regard to case or trailing
// spaces, and gets an underscore in front. The whole part has to match: "console", "com10" and a
// bare "COM" pass unchanged, while a superscript two counts as a digit after "COM".
TEST(WindowsFileName, KeepsNamesWindowsWouldReadAsSomethingElseOut) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"report.txt", "report.txt"},
      {"report:v2.txt", "report_v2.txt"},  // not the stream "v2.txt" of "report"
      {"a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"NUL .txt", "_NUL .txt"},
      {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},
      {"COM\xC2\xB2.txt", "_COM\xC2\xB2.txt"},
      {"CONIN$", "_CONIN$"},
      {"console.txt", "console.txt"},
      {"com10.txt", "com10.txt"},
      {"COM", "COM"},
      {"\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt", "\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_file_name(c.name), c.expected);
  }
}

// A forward slash at the end counts as a separator too, so "D:/data/" gains no backslash and keeps
// its own slashes.
TEST(JoinPath, PutsOneBackslashBetween) {
  struct Case {
    std::wstring_view folder;
    std::wstring_view expected;
  };
  const Case cases[] = {
      {L"C:\\Users\\rai\\Downloads", L"C:\\Users\\rai\\Downloads\\a.txt"},
      {L"C:\\", L"C:\\a.txt"},  // a drive's root already ends in one
      {L"\\\\server\\share\\", L"\\\\server\\share\\a.txt"},
      {L"D:/data/", L"D:/data/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(join_path(c.folder, L"a.txt"), c.expected);
  }
}

}  // namespace
}  // namespace velko::host
