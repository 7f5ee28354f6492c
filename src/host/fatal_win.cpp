#include "host/fatal_win.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.hpp"

namespace velko::host {

bool standard_error_is_usable(HANDLE error) {
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(error) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

void fatal(std::string_view message) {
  if (standard_error_is_usable(GetStdHandle(STD_ERROR_HANDLE))) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
  } else {
    // Someone who opened the program from the desktop must still learn why no window came.
    // Only then: a dialog where a console or a test reads the line would wait for a person.
    int length = MultiByteToWideChar(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(), length);
    wchar_t program[MAX_PATH] = L"";
    DWORD size = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring caption(program, size);
    caption = caption.substr(caption.find_last_of(L"\\/") + 1);
    if (auto dot = caption.rfind(L'.'); dot != std::wstring::npos) caption.resize(dot);
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
  std::_Exit(101);
}

}  // namespace velko::host
