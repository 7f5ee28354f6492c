// Where a download lands on Windows: the user's download folder, a free name in it, and the
// file itself, made by us before the webview writes to it so that nothing that is there is
// ever replaced (the webview overwrites whatever is at the path it is given).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velko::host::webview2 {

// The known folder for downloads where it exists, else the user's profile folder; empty when
// neither can be found.
std::wstring download_folder();

// Anything at the path counts, and so does a path whose state cannot be read.
bool path_taken(const std::wstring& path);

// The page's suggestion as a plain file name that nothing in `folder` has, numbered when
// needed; empty when even the numbered names are all taken.
std::wstring free_download_name(const std::wstring& folder, std::string_view suggested);

enum class Reservation { kMade, kTaken, kFailed };
struct ReserveResult {
  Reservation outcome;
  std::string error;  // the system's text, for kFailed
};

// Creates the empty file at `path`, failing if anything is there (a dangling link included).
ReserveResult reserve_file(const std::wstring& path);

// Deletes the file `reserve_file` made if the download never wrote to it.
void release_unused_file(const std::wstring& path);

}  // namespace velko::host::webview2
