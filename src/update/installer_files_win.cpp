// The installer folder and file on Windows. A folder or file that is a reparse point (symbolic
// link, junction, mount point) is refused, and every handle is also checked by the path the
// system resolved it to: a link that the file system follows without showing it (as Wine does
// with the links of its host) still lands elsewhere, and that is caught there.
#include <fcntl.h>
#include <io.h>

#include <string>

#include "os/win32.hpp"
#include "update/installer_files.hpp"

namespace velko::update {
namespace {

using os::error_text;
using os::last_error_text;
using os::UniqueHandle;

Result<std::wstring> final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(last_error_text());
    const bool fits = length < path.size();
    path.resize(length);
    if (fits) return path;
  }
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

Result<BY_HANDLE_FILE_INFORMATION> information(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return fail(last_error_text());
  return info;
}

std::wstring without_final_separator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The installer folder as the user's temporary folder names it, and where the system says
// the folder really is: every later handle must resolve below the second.
struct Folder {
  std::wstring path;
  std::wstring resolved;
};

Result<std::wstring> resolved_temporary_folder() {
  Result<std::wstring> temp = os::temp_path();
  if (!temp) return fail(std::move(temp).error());
  UniqueHandle handle(CreateFileW(temp->c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return fail(last_error_text());
  return final_path(handle.get());
}

// Opens the folder without following a reparse point at its name and accepts it only when it
// is a plain folder that resolves where it should.
Status check_folder(const Folder& folder) {
  UniqueHandle handle(CreateFileW(folder.path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!handle) {
    const DWORD code = GetLastError();
    if (code == ERROR_DIRECTORY || code == ERROR_CANT_ACCESS_FILE) return fail(std::string(kUnsafeFolder));
    return fail(error_text(code));
  }
  Result<BY_HANDLE_FILE_INFORMATION> info = information(handle.get());
  if (!info) return fail(std::move(info).error());
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(std::string(kUnsafeFolder));
  }
  Result<std::wstring> resolved = final_path(handle.get());
  if (!resolved) return fail(std::move(resolved).error());
  if (!same_path(*resolved, folder.resolved)) return fail(std::string(kUnsafeFolder));
  return ok();
}

Result<Folder> installer_folder() {
  Result<std::wstring> temp = os::temp_path();
  if (!temp) return fail(std::move(temp).error());
  Result<std::wstring> resolved_temp = resolved_temporary_folder();
  if (!resolved_temp) return fail(std::move(resolved_temp).error());
  Result<std::wstring> name = os::widen(kInstallerFolderName);
  const std::wstring tail = L"\\" + *name;
  return Folder{.path = without_final_separator(*temp) + tail,
                .resolved = without_final_separator(*resolved_temp) + tail};
}

struct PathParts {
  std::wstring folder;
  std::wstring name;
};

Result<PathParts> split(const std::string& path) {
  Result<std::wstring> wide = os::widen(path);
  if (!wide) return fail(std::move(wide).error());
  const std::size_t separator = wide->find_last_of(L"\\/");
  if (separator == std::wstring::npos) return fail(error_text(ERROR_INVALID_NAME));
  return PathParts{wide->substr(0, separator), wide->substr(separator + 1)};
}

// The folder of `path` must be the installer folder itself, checked again.
Result<Folder> checked_folder_of(const PathParts& parts) {
  Result<Folder> folder = installer_folder();
  if (!folder) return fail(std::move(folder).error());
  if (!same_path(parts.folder, folder->path)) return fail(std::string(kUnsafeFolder));
  if (Status checked = check_folder(*folder); !checked) return fail(std::move(checked).error());
  return folder;
}

enum class Creation { Existing, ExistingOrNew };

// Opens `name` in the checked folder without following a reparse point, and accepts the handle
// only for a plain file with one name that resolves to exactly that place.
Result<UniqueHandle> open_in_folder(const Folder& folder, const std::wstring& name, DWORD access, DWORD share,
                                    Creation creation) {
  const std::wstring path = folder.path + L"\\" + name;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, kFlags, nullptr));
  // Made only where nothing at all is at the name: a file system that follows links without
  // showing them would otherwise create the file a dangling link points at.
  if (!handle && creation == Creation::ExistingOrNew && GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = UniqueHandle(CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, kFlags, nullptr));
  }
  if (!handle) return fail(last_error_text());
  Result<BY_HANDLE_FILE_INFORMATION> info = information(handle.get());
  if (!info) return fail(std::move(info).error());
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fail(error_text(ERROR_CANT_RESOLVE_FILENAME));
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(error_text(ERROR_DIRECTORY));
  // A second name would let whoever holds it change the file behind the check.
  if (info->nNumberOfLinks > 1) return fail(error_text(ERROR_ACCESS_DENIED));
  Result<std::wstring> resolved = final_path(handle.get());
  if (!resolved) return fail(std::move(resolved).error());
  if (!same_path(*resolved, folder.resolved + L"\\" + name)) return fail(error_text(ERROR_CANT_RESOLVE_FILENAME));
  return handle;
}

}  // namespace

std::string temporary_folder() {
  Result<std::wstring> temp = os::temp_path();
  if (!temp) return {};
  return os::narrow(without_final_separator(*temp));
}

Result<std::string> create_installer_file(std::string_view name) {
  Result<Folder> folder = installer_folder();
  if (!folder) return fail(std::move(folder).error());
  if (!CreateDirectoryW(folder->path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(last_error_text());
  }
  if (Status checked = check_folder(*folder); !checked) return fail(std::move(checked).error());

  Result<std::wstring> file_name = os::widen(name);
  if (!file_name) return fail(std::move(file_name).error());
  // Opened without truncation first: what a planted link points at must not be emptied before
  // the handle has been checked.
  Result<UniqueHandle> file =
      open_in_folder(*folder, *file_name, GENERIC_WRITE, FILE_SHARE_READ, Creation::ExistingOrNew);
  if (!file) return fail(std::move(file).error());
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(file->get(), FileEndOfFileInfo, &empty, sizeof empty)) {
    return fail(last_error_text());
  }
  return os::narrow(folder->path + L"\\" + *file_name);
}

Status append_to_installer(const std::string& path, std::string_view bytes) {
  return append_blocks_to_installer(path, [bytes](const auto& write) { return write(bytes); });
}

Status append_blocks_to_installer(
    const std::string& path, const std::function<Status(const std::function<Status(std::string_view)>&)>& produce) {
  Result<PathParts> parts = split(path);
  if (!parts) return fail(std::move(parts).error());
  Result<Folder> folder = checked_folder_of(*parts);
  if (!folder) return fail(std::move(folder).error());
  Result<UniqueHandle> file =
      open_in_folder(*folder, parts->name, FILE_APPEND_DATA, FILE_SHARE_READ, Creation::Existing);
  if (!file) return fail(std::move(file).error());

  auto write_all = [&file](std::string_view bytes) -> Status {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const DWORD portion = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(file->get(), next, portion, &written, nullptr)) return fail(last_error_text());
      if (written == 0) return fail(error_text(ERROR_WRITE_FAULT));
      next += written;
      left -= written;
    }
    return ok();
  };
  return produce(write_all);
}

Result<InstallerFile> open_installer(const std::string& path) {
  Result<PathParts> parts = split(path);
  if (!parts) return fail(std::move(parts).error());
  Result<Folder> folder = checked_folder_of(*parts);
  if (!folder) return fail(std::move(folder).error());
  // Shared for reading only, from here until the handle is closed after the start: no one can
  // write, rename or delete the file in between, so the file checked is the file started.
  Result<UniqueHandle> file = open_in_folder(*folder, parts->name, GENERIC_READ, FILE_SHARE_READ, Creation::Existing);
  if (!file) return fail(std::move(file).error());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file->get(), &size)) return fail(last_error_text());
  // The C runtime descriptor owns the handle from here; closing it closes the handle.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file->get()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return fail(error_text(ERROR_TOO_MANY_OPEN_FILES));
  file->release();
  return InstallerFile(UniqueFd(descriptor), static_cast<std::uint64_t>(size.QuadPart));
}

Status InstallerFile::read_exact(std::uint64_t offset, void* out, std::size_t length) const {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_.get()));
  auto* next = static_cast<char*>(out);
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD portion = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(handle, next, portion, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return fail("file ended early");
      return fail(last_error_text());
    }
    if (got == 0) return fail("file ended early");
    next += got;
    offset += got;
    length -= got;
  }
  return ok();
}

// Windows starts a program without any permission bit of its own.
Status InstallerFile::make_executable() const { return ok(); }

// Started as held, without a copy. Until the installer's process exists, the handle opened by
// open_installer, shared for reading only, keeps every writer out. From the moment the process
// has been created, the system keeps the file of a running program from being opened for
// writing or cut (the image it runs is mapped from it), for as long as the installer runs; and
// the update commands refuse everything once the installer has started. The installers are
// programs (".msi" cannot be started this way), so no opener ever reads the file by name later.
Result<StartableInstaller> place_for_start(InstallerFile file, const std::string& path) {
  return StartableInstaller{.path = path, .file = std::move(file), .copied = false};
}

}  // namespace velko::update
