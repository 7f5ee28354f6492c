#include "host/navigation_rules.hpp"

#include <algorithm>

#include "host/command_channel.hpp"
#include "url/url.hpp"

namespace velko::host {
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

}  // namespace velko::host
