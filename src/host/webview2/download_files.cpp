#include "host/webview2/download_files.hpp"

#include <windows.h>
#include <shlobj.h>

#include "host/downloads.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {
namespace {

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // No KF_FLAG_CREATE: a folder the user removed is not made again behind their back.
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::wstring folder = SUCCEEDED(result) && path ? path : L"";
  CoTaskMemFree(path);
  return folder;
}

bool is_folder(const std::wstring& path) {
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring download_folder() {
  std::wstring folder = known_folder(FOLDERID_Downloads);
  if (is_folder(folder)) return folder;
  folder = known_folder(FOLDERID_Profile);
  return is_folder(folder) ? folder : L"";
}

bool path_taken(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::wstring free_download_name(const std::wstring& folder, std::string_view suggested) {
  // download_file_name gives well-formed UTF-8 only, so the conversions cannot fail.
  std::string plain = windows_file_name(download_file_name(suggested));
  std::string name = free_file_name(plain, [&](const std::string& candidate) {
    auto wide = os::widen(candidate);
    return !wide || path_taken(join_path(folder, *wide));
  });
  auto wide = os::widen(name);
  return wide ? std::move(*wide) : std::wstring();
}

ReserveResult reserve_file(const std::wstring& path) {
  // A reparse point at the path is not followed: CREATE_NEW fails on the link itself.
  os::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A device name ("con.txt") opens the device, which is no place for a download.
  if (file && GetFileType(file.get()) != FILE_TYPE_DISK) return {Reservation::kFailed, "it names a device, not a file"};
  if (file) return {Reservation::kMade, ""};
  DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {Reservation::kTaken, ""};
  return {Reservation::kFailed, os::error_text(error)};
}

void release_unused_file(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return;
  if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0 && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
  }
}

}  // namespace velko::host::webview2
