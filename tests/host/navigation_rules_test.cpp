/*
 * Exercises the rules for navigations, downloads and frame requests, and the two small records
 * behind them. Navigations are noted as they happen, a later download is looked up among them, and
 * what the lookup yields goes into judge_download for the verdict. The host's own navigations are
 * expected first and then claimed by the address the webview announces. Order matters in both: a
 * note has to come before the lookup, and an expectation before its claim. Each record is a local,
 * so nothing carries over between tests.
 */
#include "host/navigation_rules.hpp"

#include <gtest/gtest.h>

#include "host/downloads.hpp"

namespace velko::host {
namespace {

// What the window decides about a download, from the navigations it saw before it.
TEST(NavigationRecord, TracesDownloadsBackToFramesAsFarAsItCan) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting";
  struct Navigation {
    Navigator navigator;
    std::string_view url;
    // Empty stands for a request whose site is unknown, which for a frame leads to a refusal.
    std::string_view fetch_site = "";
  };
  struct Case {
    std::string_view what;
    std::vector<Navigation> navigations;
    std::string_view download;
    DownloadVerdict expected;
  };
  // A frame's navigation outweighs the page's own to the same address: noted by both, the export
  // is looked up as a frame's with no known site and refused. The fragment row would turn out
  // differently if "#now" were compared: nothing would match, the download would pass for a plain
  // link of the page's origin, and the user would be asked.
  const Case cases[] = {
      {"the page's link to another origin's file",
       {{Navigator::kTopDocument, "https://cdn.example/a.pdf"}},
       "https://cdn.example/a.pdf",
       DownloadVerdict::kAskUser},
      {"a redirect of the page's own navigation",
       {{Navigator::kTopDocument, "https://panel.velko.ir/go"}, {Navigator::kTopDocument, "https://cdn.example/a.pdf"}},
       "https://cdn.example/a.pdf",
       DownloadVerdict::kAskUser},
      {"a frame sent to the page's origin, its sender unknown",
       {{Navigator::kFrame, "https://panel.velko.ir/export"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a frame of the page's origin, as the request's header says",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "same-origin"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kAskUser},
      {"a foreign frame sent to the page's origin",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "cross-site"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a foreign frame's own file",
       {{Navigator::kFrame, "https://evil.example/x.lnk"}},
       "https://evil.example/x.lnk",
       DownloadVerdict::kRefuse},
      {"the fragment is not part of the match",
       {{Navigator::kFrame, "https://panel.velko.ir/export#now"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"asked for by both the page and a frame: it may be the frame's",
       {{Navigator::kTopDocument, "https://panel.velko.ir/export"},
        {Navigator::kFrame, "https://panel.velko.ir/export"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"the latest frame navigation to the address counts",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "same-origin"},
        {Navigator::kFrame, "https://panel.velko.ir/export", "cross-site"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a download link of the page's origin",
       {{Navigator::kFrame, "https://evil.example/"}},
       "https://panel.velko.ir/export.csv",
       DownloadVerdict::kAskUser},
      {"a blob of another origin", {}, "blob:https://evil.example/6f1c", DownloadVerdict::kRefuse},
      {"a data: address, from no navigation", {}, "data:text/plain,hi", DownloadVerdict::kRefuse},
      {"a data: address a frame was sent to",
       {{Navigator::kFrame, "data:text/plain,hi"}},
       "data:text/plain,hi",
       DownloadVerdict::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavigationRecord record;
    // Noted in table order, because the latest frame navigation to an address decides:
    // "same-origin" followed by "cross-site" is refused.
    for (const Navigation& n : c.navigations) record.note(n.navigator, n.url, n.fetch_site);
    DownloadSource source = record.source_of(c.download);
    // The data link flag is left out here, so a data: address can only be refused unless the top
    // document navigated to it.
    EXPECT_EQ(judge_download({c.download, kPanel, source.fetch_dest, source.fetch_site}), c.expected);
  }
}

TEST(NavigationRecord, ANewTopDocumentForgetsTheFramesOfTheOldOne) {
  NavigationRecord record;
  record.note(Navigator::kFrame, "https://panel.velko.ir/export", "");
  record.note(Navigator::kTopDocument, "https://cdn.example/a.pdf", "");
  // Drops the frame entries but keeps those of the top document, so the two lookups below part
  // ways: the export no longer matches anything, and the other file is still the page's.
  record.top_document_changed();
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "");
  // The page's own navigations still tell a link to another origin's file from a foreign frame.
  EXPECT_EQ(record.source_of("https://cdn.example/a.pdf").fetch_dest, "document");
}

// A data: address has no origin to compare, so a noted link serves as a ticket: it matches by its
// exact address, is spent by the first successful take, and is void once the top document changes.
TEST(NavigationRecord, ADataLinkOfThePageIsGoodForOneDownloadOfItsDocument) {
  constexpr std::string_view kLink = "data:text/plain,notes";
  NavigationRecord record;
  EXPECT_FALSE(record.take_data_link(kLink));
  record.note_data_link(kLink);
  // A take that fails spends nothing; the noted link is still there for the next line.
  EXPECT_FALSE(record.take_data_link("data:text/plain,other"));
  EXPECT_TRUE(record.take_data_link(kLink));
  EXPECT_FALSE(record.take_data_link(kLink)) << "used up";
  // Has to be noted again, as the take above spent it; otherwise the last check would pass without
  // testing the change of document.
  record.note_data_link(kLink);
  record.top_document_changed();
  EXPECT_FALSE(record.take_data_link(kLink)) << "a link of the old document";
  // A burst of the page's own: the oldest give way.
  for (int i = 0; i < 20; ++i) record.note_data_link("data:," + std::to_string(i));
  // Twenty links are more than the record holds. The first, "data:,0", has been pushed out, and
  // the last, "data:,19", is still there.
  EXPECT_FALSE(record.take_data_link("data:,0"));
  EXPECT_TRUE(record.take_data_link("data:,19"));
}

TEST(NavigationRecord, AFrameNavigationDroppedForRoomMakesUntracedDownloadsRefused) {
  NavigationRecord record;
  record.note(Navigator::kTopDocument, "https://cdn.example/a.pdf", "");
  // A frame sent to the page's origin, then pushed out of the record by a flood of others.
  record.note(Navigator::kFrame, "https://panel.velko.ir/export", "");
  // As many further frame navigations as the record keeps, each with its own address, so the
  // export's entry no longer fits.
  for (std::size_t i = 0; i < NavigationRecord::kKept; ++i) {
    record.note(Navigator::kFrame, "https://evil.example/" + std::to_string(i), "");
  }
  // The entry is gone, yet the answer is still "iframe" with an empty site, because the record
  // remembers that it dropped a frame. An empty destination here would let the download pass for a
  // link of the page's origin.
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "iframe");
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_site, "");
  // The flood of frames did not push out the top document's navigation.
  EXPECT_EQ(record.source_of("https://cdn.example/a.pdf").fetch_dest, "document");
  // Also clears the memory of the dropped frame, so an unmatched address is again reported with no
  // destination.
  record.top_document_changed();
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "");
}

// At the top, an app: address is let in when the host asked for it, or when an application page is
// already there and no redirect led to it. In a frame, only the top document counts, and it has to
// be an application page itself; being asked by the host does not help. Addresses of other schemes
// are allowed in both places.
TEST(AppPages, OnlyTheHostOpensThemAndOnlyTheyFrameThem) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting";
  constexpr std::string_view kStub = "app://localhost/index.html";
  constexpr auto kTop = Navigator::kTopDocument;
  constexpr auto kFrame = Navigator::kFrame;
  constexpr auto kAllow = NavigationVerdict::kAllow;
  constexpr auto kCancel = NavigationVerdict::kCancel;
  struct Case {
    std::string_view url;
    Navigator navigator;
    // The document at the top while the navigation is judged; empty when there is none or its
    // address is not known.
    std::string_view top;
    bool asked_by_host;
    NavigationVerdict expected;
    // Set in two rows. With an application page at the top, a plain link to another app: address
    // would be allowed, and this flag alone turns it into a cancel.
    bool redirected = false;
  };
  const Case cases[] = {
      {kStub, kTop, "", true, kAllow},      // the start address, or a reload after a crash
      {kStub, kTop, "", false, kCancel},    // the page's own, a redirect, a step back in history
      {kStub, kTop, kStub, false, kAllow},  // an application page's reload or link, as on Linux
      {"app://localhost/other.html", kTop, kStub, false, kCancel, true},  // but no redirect into one
      {kStub, kTop, kPanel, false, kCancel, true},
      {"app://localhost", kTop, kPanel, false, kCancel},
      // Spellings the webview takes for the same page.
      {"APP://localhost/index.html", kTop, kPanel, false, kCancel},
      {"app://LOCALHOST/index.html", kTop, kPanel, false, kCancel},
      {"app://local%68ost/index.html", kTop, kPanel, false, kCancel},
      {"app:localhost/index.html", kTop, kPanel, false, kCancel},
      {" \x01"
       "app://localhost/",
       kTop, kPanel, false, kCancel},
      {"a\tp\np://localhost/", kTop, kPanel, false, kCancel},
      {"app://other/", kTop, kPanel, false, kCancel},
      // Refused by the parser, scheme still readable.
      {"app://local host/", kTop, kPanel, false, kCancel},
      {"App://[::1/", kTop, kPanel, false, kCancel},
      {"blob:app://localhost/6f1c", kTop, kPanel, false, kCancel},
      {"blob:blob:app://localhost/6f1c", kTop, kPanel, false, kCancel},
      {"filesystem:app://localhost/temporary/a", kTop, kPanel, false, kCancel},
      // Not the application's: left alone.
      {kPanel, kTop, kStub, false, kAllow},
      {"https://evil.example/app://localhost/", kTop, kPanel, false, kAllow},
      {"application://localhost/", kTop, kPanel, false, kAllow},
      {"apps://localhost/", kTop, kPanel, false, kAllow},
      {"blob:https://panel.velko.ir/6f1c", kTop, kPanel, false, kAllow},
      {"data:text/html,app://localhost/", kTop, kPanel, false, kAllow},
      {"about:blank", kTop, kPanel, false, kAllow},
      {"https://exa mple.org/", kTop, kPanel, false, kAllow},
      {"1app://localhost/", kTop, kPanel, false, kAllow},  // no scheme at all
      // Frames: what counts is the top-level document.
      {kStub, kFrame, kStub, false, kAllow},
      {"app://localhost/other.html", kFrame, "app://localhost/", false, kAllow},
      {kStub, kFrame, kPanel, false, kCancel},
      {kStub, kFrame, kPanel, true, kCancel},  // the host never asks for a frame
      {kStub, kFrame, "", false, kCancel},     // the webview gave no address
      {kStub, kFrame, "about:blank", false, kCancel},
      {kStub, kFrame, "app://localhost.evil.example/", false, kCancel},
      {kStub, kFrame, "blob:app://localhost/6f1c", false, kCancel},
      {"APP://LOCALHOST/", kFrame, kPanel, false, kCancel},
      {"https://cdn.example/embed", kFrame, kPanel, false, kAllow},
      {"https://cdn.example/embed", kFrame, kStub, false, kAllow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.navigator == kTop ? "top " : "frame ") + std::string(c.url) + " in " +
                 std::string(c.top) + (c.asked_by_host ? ", asked" : ""));
    // The fields are named because two of them are flags that could be swapped by position without
    // an error.
    EXPECT_EQ(judge_navigation({.url = c.url,
                                .navigator = c.navigator,
                                .top_document_url = c.top,
                                .asked_by_host = c.asked_by_host,
                                .redirected = c.redirected}),
              c.expected);
  }
}

TEST(HostNavigation, MatchesTheWebviewsSpellingOfTheAddress) {
  struct Case {
    std::string_view asked;
    std::string_view announced;
    bool claimed;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "app://localhost/index.html", true},
      {"app://localhost", "app://localhost/", true},
      {"https://Panel.velko.ir", "https://panel.velko.ir/", true},
      {"https://panel.velko.ir:443/a/./b/../c", "https://panel.velko.ir/a/c", true},
      {"app://localhost/a b", "app://localhost/a%20b", true},
      {"app://localhost/index.html", "app://localhost/index.html#top", false},  // exactly this navigation
      {"app://localhost/index.html", "app://localhost/index.html?x", false},
      {"app://localhost/index.html", "app://localhost/other.html", false},
      {"app://localhost/index.html", "https://localhost/index.html", false},
      {"not an address", "not an address", true},
      {"", "about:blank", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + std::string(c.announced));
    // A new object for each row, so an expectation left unclaimed cannot answer for the next one.
    HostNavigation host;
    host.expect(c.asked);
    EXPECT_EQ(host.claim(c.announced), c.claimed);
  }
}

TEST(HostNavigation, EachNavigationOfTheHostLetsInOneAnnouncement) {
  HostNavigation host;
  EXPECT_FALSE(host.claim("app://localhost/index.html"));  // nothing asked yet

  host.expect("app://localhost/index.html");
  // Another navigation announced meanwhile does not use it up, and is not the host's.
  EXPECT_FALSE(host.claim("https://panel.velko.ir/"));
  // The failed claim before this left the expectation in place; this successful one uses it up.
  EXPECT_TRUE(host.claim("app://localhost/index.html"));
  EXPECT_FALSE(host.claim("app://localhost/index.html"));  // a second time is the page's

  // The latest navigation counts.
  host.expect("app://localhost/index.html");
  // Replaces the expectation before it instead of joining a queue, so the first address can no
  // longer be claimed.
  host.expect("https://panel.velko.ir/");
  EXPECT_FALSE(host.claim("app://localhost/index.html"));
  EXPECT_TRUE(host.claim("https://panel.velko.ir/"));

  // A navigation that did not start lets nothing in.
  host.expect("app://localhost/index.html");
  // Withdraws the pending expectation. Left standing, it would let the page's own later navigation
  // to that address pass for the host's.
  host.forget();
  EXPECT_FALSE(host.claim("app://localhost/index.html"));
}

// Scheme, host and port all have to agree, with the default port filled in, so ":443" on https
// changes nothing. The host is compared whole, which is why "panel.velko.ir.evil.example" fails
// despite its beginning. Opaque origins and addresses that do not parse match nothing, not even
// themselves.
TEST(FrameRequests, OnlyTheTopDocumentsOriginReachesTheUser) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting?standalone=1";
  struct Case {
    std::string_view what;
    std::string_view asking;
    std::string_view top;
    bool allowed;
  };
  const Case cases[] = {
      {"the top document itself", kPanel, kPanel, true},
      {"another page of its origin, a frame or a request", "https://panel.velko.ir/auth/basic", kPanel, true},
      {"the default port spelt out", "https://panel.velko.ir:443/x", kPanel, true},
      {"a frame of another origin", "https://evil.example/frame.html", kPanel, false},
      {"a subdomain is another origin", "https://x.velko.ir/", kPanel, false},
      {"plain http on the panel host", "http://panel.velko.ir/", kPanel, false},
      {"another port", "https://panel.velko.ir:8443/", kPanel, false},
      {"a look-alike host", "https://panel.velko.ir.evil.example/", kPanel, false},
      {"a data: frame has an opaque origin", "data:text/html,<script>alert(1)</script>", kPanel, false},
      {"about:blank, which the webview may report for a frame it made", "about:blank", kPanel, false},
      {"opaque origins are not equal to each other", "about:blank", "about:blank", false},
      {"an address that does not parse", "https://[bad/", kPanel, false},
      {"no address at all", "", kPanel, false},
      {"the application's own page", "app://localhost/index.html", "app://localhost/", true},
      {"a web frame in the application's page", "https://panel.velko.ir/", "app://localhost/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(of_top_document_origin(c.asking, c.top), c.allowed);
  }
  // The title is the bare origin: path, query and fragment are cut off, a port other than the
  // default stays, and an opaque origin reads "null".
  EXPECT_EQ(dialog_title(kPanel), "https://panel.velko.ir");
  EXPECT_EQ(dialog_title("https://vote.example:8443/a?b#c"), "https://vote.example:8443");
  EXPECT_EQ(dialog_title("app://localhost/index.html"), "app://localhost");
  EXPECT_EQ(dialog_title("about:blank"), "null");
}

}  // namespace
}  // namespace velko::host
