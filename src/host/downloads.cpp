#include "host/downloads.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "url/url.hpp"

namespace velko::host {
namespace {

std::string origin_of(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed ? parsed->origin() : "null";
}

bool same_origin(std::string_view a, std::string_view b) {
  std::string first = origin_of(a);
  // Opaque origins are equal to nothing, not even to each other.
  return first != "null" && first == origin_of(b);
}

bool is_frame_destination(std::string_view dest) {
  return dest == "iframe" || dest == "frame" || dest == "embed" || dest == "object";
}

}  // namespace

DownloadVerdict judge_download(const DownloadStart& start) {
  if (start.fetch_dest == "document") return DownloadVerdict::kAskUser;
  if (is_frame_destination(start.fetch_dest)) {
    // A frame's navigation: its target must be the page's own origin, and so must the
    // document that sent it there (redirects included, which the site value accounts for).
    return same_origin(start.url, start.top_document_url) && start.fetch_site == "same-origin"
               ? DownloadVerdict::kAskUser
               : DownloadVerdict::kRefuse;
  }
  // A link with a download attribute, a blob: or a data: address. The webview honours the
  // attribute only for addresses of the linking document's own origin, so the address tells
  // which origin started it. A data: address tells nothing: only the backend's word that the
  // page followed it counts.
  if (start.url.starts_with("data:")) {
    return start.data_link_of_top_document ? DownloadVerdict::kAskUser : DownloadVerdict::kRefuse;
  }
  return same_origin(start.url, start.top_document_url) ? DownloadVerdict::kAskUser : DownloadVerdict::kRefuse;
}

std::string download_file_name(std::string_view suggested) {
  if (auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  while (!suggested.empty()) {
    const Utf8Sequence sequence = read_utf8_sequence(suggested, 0);
    const std::size_t length = sequence.length;
    if (!sequence.valid) {
      name += '_';
      suggested.remove_prefix(1);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(suggested[0]);
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      name += '_';
    } else if (name.size() + length <= 200) {
      name.append(suggested.substr(0, length));
    } else {
      break;
    }
    suggested.remove_prefix(length);
  }
  // A leading dot would hide the file; trailing spaces and dots are easy to overlook.
  std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  std::size_t last = name.find_last_not_of(". ");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.empty() ? "download" : name;
}

std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string_view stem = name.substr(0, dot), extension = name.substr(dot);
  for (int n = 1; n <= 1000; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
  }
  return {};
}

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

}  // namespace velko::host
