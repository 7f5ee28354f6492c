// What the host decides about a download that a page starts, on every platform: whether the
// user is asked at all, and under which file name. Backends supply what they know of the
// request and carry the answer out with their own save dialog.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velko::host {

enum class DownloadVerdict { kRefuse, kAskUser };

struct DownloadStart {
  std::string_view url;               // what the download fetches
  std::string_view top_document_url;  // the window's page when the download starts
  // The request's fetch metadata (Sec-Fetch-Dest, Sec-Fetch-Site); empty when it has none, as
  // for links with a download attribute, blob: and data: addresses.
  std::string_view fetch_dest;
  std::string_view fetch_site;
  // A data: address tells nothing of who made it: this says the window's page itself followed
  // a link to exactly this address (the backend saw it do so).
  bool data_link_of_top_document = false;
};

// A download that cannot be traced to the window's page is refused: a hidden frame must not be
// able to put a file in front of the user. Everything else is shown to the user, who picks the
// place or cancels.
DownloadVerdict judge_download(const DownloadStart& start);

// The suggested name as a plain file name: its last path part, without leading dots, control
// characters or ill-formed UTF-8, at most 200 bytes; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name`, or the first of "stem (1).ext", "stem (2).ext", ... for which `taken` is false;
// empty when the first thousand are all taken.
std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// A plain file name (download_file_name's) that Windows takes as it is: characters it refuses
// in names become "_" (":" would name a stream of another file), and a device name such as
// "CON" or "com1.txt" gets a "_" in front, since it would open the device instead of a file.
std::string windows_file_name(std::string_view name);

// `folder` and `name` joined by one backslash, whether or not the folder ends in one ("C:\").
std::wstring join_path(std::wstring_view folder, std::wstring_view name);

}  // namespace velko::host
