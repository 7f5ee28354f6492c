// Which navigations may reach the application's own pages, what the host can tell about where a
// download came from, and whose dialogs reach the user, apart from any webview. A webview that
// reports neither the frame that started a download nor the request's fetch metadata has both
// pieced together from the navigations it did report.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace velko::host {

enum class Navigator { kTopDocument, kFrame };

// Where a download came from, as far as the navigations before it tell: the values to put in
// DownloadStart's fetch_dest and fetch_site.
struct DownloadSource {
  std::string fetch_dest;
  std::string fetch_site;
};

// The addresses the window's navigations asked for (redirects included), so that a download
// can be traced back to a frame. A download that no navigation asked for came from a link with
// a download attribute, a blob: or a data: address.
class NavigationRecord {
 public:
  static constexpr std::size_t kKept = 256;

  // `fetch_site` is the request's Sec-Fetch-Site where the webview showed it, else empty.
  void note(Navigator navigator, std::string_view url, std::string_view fetch_site);
  // The frames of the old top-level document are gone with it, and so are their navigations,
  // and the data: links of the document.
  void top_document_changed();
  DownloadSource source_of(std::string_view download_url) const;

  // A data: link the top-level document followed (its channel script says so; frames cannot
  // speak there). Each is good for one download.
  void note_data_link(std::string_view url);
  // Whether the top-level document followed a link to exactly `url`; a true answer uses the
  // link up.
  bool take_data_link(std::string_view url);

 private:
  struct Entry {
    std::string url;
    std::string fetch_site;
  };
  std::deque<Entry> frames_;
  std::deque<std::string> top_;
  std::deque<std::string> data_links_;
  // Set when a frame's navigation was dropped to keep the record small: from then on a download
  // that is not the top document's own may be that frame's.
  bool frames_lost_ = false;
};

enum class NavigationVerdict { kAllow, kCancel };

// A navigation as the webview announces it, before anything is requested.
struct NavigationStart {
  std::string_view url;
  Navigator navigator;
  std::string_view top_document_url;  // the window's top-level address as the webview shows it now
  // The host's own Navigate of exactly this address (see HostNavigation); never a redirect.
  bool asked_by_host;
  bool redirected = false;  // a top-level navigation that a server's answer sent on
};

// The application's documents get the access policy's local grant, so only the host and they
// themselves may open them at the top (as a local scheme on Linux: a reload, a link of theirs,
// but no redirect into them), and only they may frame each other; nothing else is this rule's
// business.
// Every `app:` address counts as theirs: the webview reads the scheme as one with an authority
// and folds "app://LOCALHOST", "app://local%68ost" and "app:localhost" into app://localhost,
// which our parser keeps apart. Whatever the parser refuses counts as theirs when its scheme
// is `app`, as do blob: and filesystem: addresses made inside them.
NavigationVerdict judge_navigation(const NavigationStart& start);

// The one top-level navigation the host has started and the webview has not yet announced. The
// webview announces a normalised address, so both sides are compared as parsed and serialised.
class HostNavigation {
 public:
  // A later call replaces the earlier expectation, as a later Navigate supersedes the earlier.
  void expect(std::string_view url);
  // Whether the navigation the webview announces at `url` is the expected one; a match is used
  // up, anything else leaves the expectation as it is.
  bool claim(std::string_view url);
  void forget() { expected_.reset(); }

 private:
  std::optional<std::string> expected_;
};

// Whether a script dialog or an HTTP authentication that the document or request at
// `asking_url` started may reach the user: only when it is of the top document's origin. A
// frame of another origin would otherwise speak in the window's name; an opaque origin is
// the top document's never.
bool of_top_document_origin(std::string_view asking_url, std::string_view top_document_url);

// The title of a dialog the top document opens: its origin, the one thing the user can check
// (the webview's own dialogs show the whole address). "null" when it has none.
std::string dialog_title(std::string_view top_document_url);

}  // namespace velko::host
