// Helpers for the Windows tests: UTF-8 made wide, and planting links the way the system at hand
// allows it.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "os/process.hpp"
#include "os/win32.hpp"

namespace velko::test {

namespace fs = std::filesystem;

inline std::wstring wide(std::string_view text) {
  Result<std::wstring> converted = os::widen(text);
  if (!converted) throw std::runtime_error("not UTF-8: " + std::string(text));
  return std::move(*converted);
}

// True under Wine, whose file system is the host's: links there are the host's own.
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The host's path for a Windows path (under Wine only).
inline std::optional<std::string> host_path(const fs::path& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto convert =
      reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* converted = convert(path.c_str());
  if (converted == nullptr) return std::nullopt;
  std::string result = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

enum class LinkKind { File, Folder };

// Makes `link` a symbolic link to `target`: with CreateSymbolicLinkW where the system makes one
// (Windows with developer mode or the privilege), else, under Wine, as a link of the host made
// by its own ln. False when neither is possible here.
inline bool plant_symbolic_link(const fs::path& link, const fs::path& target, LinkKind kind) {
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (kind == LinkKind::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  if (!running_under_wine()) return false;
  const std::optional<std::string> host_link = host_path(link);
  const std::optional<std::string> host_target = host_path(target);
  if (!host_link || !host_target) return false;
  // Started directly: Wine starts host programs, though not with a list of inherited handles,
  // and hands them the command line split at blanks, quotes and all.
  if (host_link->find(' ') != std::string::npos || host_target->find(' ') != std::string::npos) return false;
  std::wstring line = L"ln -sfn " + wide(*host_target) + L" " + wide(*host_link);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // A host program's handle tells neither its end nor its exit code: wait for the link itself.
  for (int i = 0; i < 200; ++i) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(25);
  }
  return false;
}

// Makes the empty folder `link` a junction (mount point) to the folder `target`. False where
// the file system does not support them (Wine).
inline bool plant_junction(const fs::path& link, const fs::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  os::UniqueHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return false;
  // REPARSE_DATA_BUFFER for a mount point: substitute name "\??\<target>", print name empty.
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const USHORT substitute_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  std::string buffer(8 + 8 + substitute_bytes + 2 * sizeof(wchar_t), '\0');
  auto* header = reinterpret_cast<unsigned char*>(buffer.data());
  const auto put16 = [&](std::size_t at, USHORT value) { std::memcpy(header + at, &value, sizeof value); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(header, &tag, sizeof tag);
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  put16(8, 0);                                                         // substitute name offset
  put16(10, substitute_bytes);                                         // substitute name length
  put16(12, static_cast<USHORT>(substitute_bytes + sizeof(wchar_t)));  // print name offset
  put16(14, 0);                                                        // print name length
  std::memcpy(header + 16, substitute.data(), substitute_bytes);
  DWORD returned = 0;
  if (!DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                       0, &returned, nullptr)) {
    folder.reset();
    RemoveDirectoryW(link.c_str());
    return false;
  }
  return true;
}

}  // namespace velko::test
