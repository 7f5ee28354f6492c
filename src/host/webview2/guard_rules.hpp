// The decisions behind the WebView2 window's guards, apart from the webview: what a dead process
// of the webview calls for, what the host can tell about where a download came from, and which
// navigations may reach the application's own pages. The webview reports neither the frame that
// started a download nor the request's fetch metadata, so both are pieced together from the
// navigations it did report.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/context_menu.hpp"
#include "host/restart_budget.hpp"

namespace velko::host::webview2 {

// The failures of the webview's processes that matter to the page; everything else (GPU,
// utility, plug-in processes) the webview recovers from by itself.
enum class ProcessFailure {
  kBrowserExited,       // the whole webview is gone
  kRenderExited,        // the top-level document's process
  kRenderUnresponsive,  // the same process, hanging
  kFrameRenderExited,   // only some frames; the page itself goes on
  kOther,
};

enum class Recovery {
  kNone,
  kLoadAgain,        // the same webview loads the last address again
  kRecreateWebview,  // a new webview, made as at start-up, loads the last address
  kGiveUp,           // the message, once
  kOfferReload,      // the page has hung for long: the user is asked whether to load it again
};

// What the user said to kOfferReload.
enum class OfferAnswer { kLoadAgain, kKeepWaiting };

// One per window, for the window's whole life: a new webview after a crash shares the budget
// of the one before it.
// A hanging renderer is reported every few seconds until it answers again, and the page it
// hangs in still holds what the voter typed: its reports neither load the page again nor
// spend the budget. Once a hang has lasted `long_hang`, the user is asked, once per hang.
class RecoveryPlan {
 public:
  using Clock = RestartBudget::Clock;
  static constexpr Clock::duration kLongHang = std::chrono::seconds(30);
  // Reports further apart than this belong to two hangs: the page answered in between.
  static constexpr Clock::duration kHangGap = std::chrono::seconds(15);

  explicit RecoveryPlan(Clock::duration long_hang = kLongHang) : long_hang_(long_hang) {}

  Recovery after(ProcessFailure failure, Clock::time_point now);
  // kLoadAgain when the user chose it and the hanging document is still there; the page is
  // not loaded again for a document that has been replaced or whose process died meanwhile.
  // Costs nothing of the budget: a person decided.
  Recovery answer(OfferAnswer answer, Clock::time_point now);
  // A new top-level document: a hang of the one before is over.
  void document_changed() { end_hang(); }
  bool gave_up() const { return gave_up_; }

 private:
  void end_hang();

  RestartBudget budget_;
  Clock::duration long_hang_;
  std::optional<Clock::time_point> hang_since_;
  std::optional<Clock::time_point> last_report_;
  bool offer_open_ = false;
  bool gave_up_ = false;
};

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

// A plain file name (download_file_name's) that Windows takes as it is: characters it refuses
// in names become "_" (":" would name a stream of another file), and a device name such as
// "CON" or "com1.txt" gets a "_" in front, since it would open the device instead of a file.
std::string windows_file_name(std::string_view name);

// `folder` and `name` joined by one backslash, whether or not the folder ends in one ("C:\").
std::wstring join_path(std::wstring_view folder, std::wstring_view name);

// A context menu item as the webview names it (its English label in lower camel case:
// "saveAs", "copyImage"): editing and copying stay, everything else goes, including names a
// later runtime brings. The inspect item stays only with the developer tools.
MenuItemRole menu_item_role(std::string_view name, bool separator, DeveloperTools tools);
// A submenu kept as it is: its items have no names of their own to judge (writing direction).
bool keeps_whole_submenu(std::string_view name);

// The developer tools' own keys (F12, Ctrl+Shift+I, J or C), which the webview takes only as a
// browser key; `key` is the Windows virtual key code.
bool opens_developer_tools(unsigned key, bool control, bool shift, bool alt);

}  // namespace velko::host::webview2
