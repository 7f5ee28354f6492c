#include "host/webview2/guard_rules.hpp"

#include <algorithm>
#include <array>

#include "host/core.hpp"
#include "url/url.hpp"

namespace velko::host::webview2 {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme of an address the parser refused, read as the parser reads one: leading controls
// and spaces, and tabs and line breaks anywhere, do not count. Empty when there is none.
std::string scheme_of_unparsed(std::string_view address) {
  std::size_t i = 0;
  while (i < address.size() && static_cast<unsigned char>(address[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < address.size(); ++i) {
    char c = address[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool later = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (scheme.empty() || !later)) return "";
    scheme += ascii_lower(c);
  }
  return "";
}

bool names_app_page(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return scheme_of_unparsed(address) == "app";
  if (parsed->scheme == "app") return true;
  if ((parsed->scheme == "blob" || parsed->scheme == "filesystem") && parsed->opaque_path) {
    return names_app_page(parsed->path);
  }
  return false;
}

// What the webview's own serialisation would make of the address, as far as ours can tell:
// it gives a hierarchical address with a host an empty path of "/".
std::string comparable(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::string(address);
  if (parsed->host && !parsed->opaque_path && parsed->path.empty()) parsed->path = "/";
  return parsed->href();
}

// The fragment never reaches the server, and the webview may or may not keep it in what it
// reports of a download.
std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

Recovery RecoveryPlan::after(ProcessFailure failure, Clock::time_point now) {
  // Once the message is up the window stays as it is, whatever else ends or hangs.
  if (gave_up_) return Recovery::kNone;
  if (failure == ProcessFailure::kRenderUnresponsive) {
    if (!last_report_ || now - *last_report_ > kHangGap) hang_since_ = now;
    last_report_ = now;
    if (offer_open_ || now - *hang_since_ < long_hang_) return Recovery::kNone;
    offer_open_ = true;
    return Recovery::kOfferReload;
  }
  bool page_lost = failure == ProcessFailure::kBrowserExited || failure == ProcessFailure::kRenderExited;
  if (!page_lost) return Recovery::kNone;
  // A dead process hangs no more.
  end_hang();
  if (budget_.allow(now)) {
    return failure == ProcessFailure::kBrowserExited ? Recovery::kRecreateWebview : Recovery::kLoadAgain;
  }
  gave_up_ = true;
  return Recovery::kGiveUp;
}

Recovery RecoveryPlan::answer(OfferAnswer answer, Clock::time_point now) {
  offer_open_ = false;
  if (gave_up_ || !hang_since_) return Recovery::kNone;
  if (answer == OfferAnswer::kKeepWaiting) {
    hang_since_ = now;
    return Recovery::kNone;
  }
  end_hang();
  return Recovery::kLoadAgain;
}

void RecoveryPlan::end_hang() {
  hang_since_.reset();
  last_report_.reset();
}

void NavigationRecord::note(Navigator navigator, std::string_view url, std::string_view fetch_site) {
  if (navigator == Navigator::kFrame) {
    if (frames_.size() == kKept) {
      frames_.pop_front();
      frames_lost_ = true;
    }
    frames_.push_back({std::string(without_fragment(url)), std::string(fetch_site)});
    return;
  }
  // A lost entry here only makes a download of another origin's address refused.
  if (top_.size() == kKept) top_.pop_front();
  top_.emplace_back(without_fragment(url));
}

void NavigationRecord::top_document_changed() {
  frames_.clear();
  frames_lost_ = false;
  data_links_.clear();
}

void NavigationRecord::note_data_link(std::string_view url) {
  // A few suffice: each is used by the download its click starts at once.
  if (data_links_.size() == 8) data_links_.pop_front();
  data_links_.emplace_back(url);
}

bool NavigationRecord::take_data_link(std::string_view url) {
  auto link = std::find(data_links_.begin(), data_links_.end(), url);
  if (link == data_links_.end()) return false;
  data_links_.erase(link);
  return true;
}

DownloadSource NavigationRecord::source_of(std::string_view download_url) const {
  download_url = without_fragment(download_url);
  // The frame wins over the top document: the same address asked for by both may be the frame's.
  // The latest entry counts, as the latest navigation is the one that answered.
  auto frame = std::find_if(frames_.rbegin(), frames_.rend(), [&](const Entry& e) { return e.url == download_url; });
  if (frame != frames_.rend()) return {.fetch_dest = "iframe", .fetch_site = frame->fetch_site};
  if (std::find(top_.begin(), top_.end(), download_url) != top_.end()) {
    return {.fetch_dest = "document", .fetch_site = ""};
  }
  // Nothing tells whether the forgotten frame navigation was this one: an unknown site makes
  // it a frame's download of unknown origin, which is refused.
  if (frames_lost_) return {.fetch_dest = "iframe", .fetch_site = ""};
  return {};
}

NavigationVerdict judge_navigation(const NavigationStart& start) {
  if (!names_app_page(start.url)) return NavigationVerdict::kAllow;
  auto top = url::parse(start.top_document_url);
  const bool from_app_page = top && is_app_origin(*top);
  if (start.navigator == Navigator::kTopDocument) {
    return start.asked_by_host || (from_app_page && !start.redirected) ? NavigationVerdict::kAllow
                                                                       : NavigationVerdict::kCancel;
  }
  // The host never navigates a frame: what counts is who shows it.
  return from_app_page ? NavigationVerdict::kAllow : NavigationVerdict::kCancel;
}

void HostNavigation::expect(std::string_view url) { expected_ = comparable(url); }

bool HostNavigation::claim(std::string_view url) {
  if (!expected_ || *expected_ != comparable(url)) return false;
  expected_.reset();
  return true;
}

bool of_top_document_origin(std::string_view asking_url, std::string_view top_document_url) {
  std::string top = dialog_title(top_document_url);
  return top != "null" && dialog_title(asking_url) == top;
}

std::string dialog_title(std::string_view top_document_url) { return document_origin(top_document_url); }

std::string windows_file_name(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  // The device names count whatever follows the first dot, and in any case; the trailing
  // spaces Windows also ignores are gone already (download_file_name).
  std::string stem = result.substr(0, result.find('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  std::string_view port = stem.starts_with("COM") || stem.starts_with("LPT") ? std::string_view(stem).substr(3) : "";
  // Ports count with a digit or a superscript one, two or three.
  bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices) ||
                (port.size() == 1 && port[0] >= '0' && port[0] <= '9') || port == "\xC2\xB9" || port == "\xC2\xB2" ||
                port == "\xC2\xB3";
  return device ? "_" + result : result;
}

std::wstring join_path(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

MenuItemRole menu_item_role(std::string_view name, bool separator, DeveloperTools tools) {
  if (separator) return MenuItemRole::kSeparator;
  constexpr std::array<std::string_view, 15> kKept = {
      "cut",
      "copy",
      "paste",
      "pasteAndMatchStyle",
      "selectAll",
      "undo",
      "redo",
      "emoji",
      "spellCheck",
      "writingDirection",
      "copyLinkLocation",
      "copyImage",
      "copyImageLocation",
      "copyVideoLocation",
      "copyAudioLocation",
  };
  if (std::find(kKept.begin(), kKept.end(), name) != kKept.end()) return MenuItemRole::kKeep;
  if (name == "inspectElement" && tools == DeveloperTools::kOn) return MenuItemRole::kKeep;
  return MenuItemRole::kDrop;
}

bool keeps_whole_submenu(std::string_view name) { return name == "writingDirection"; }

bool opens_developer_tools(unsigned key, bool control, bool shift, bool alt) {
  constexpr unsigned kF12 = 0x7B;
  if (alt) return false;
  if (key == kF12) return !control && !shift;
  return control && shift && (key == 'I' || key == 'J' || key == 'C');
}

}  // namespace velko::host::webview2
