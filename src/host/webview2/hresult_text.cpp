/*
 * Asks Windows for the message behind an HRESULT and joins it with the hex code into one string.
 */
#include "host/webview2/hresult_text.hpp"

#include <cstdio>

#include "os/win32.hpp"

namespace velko::host::webview2 {

std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address through the cast pointer, hence the
  // LocalFree after the copy; IGNORE_INSERTS leaves a "%1" as it stands, since no arguments are
  // passed.
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  // System messages usually end in ".\r\n", which would part the text from its code.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : os::narrow(text) + " (" + code + ")";
}

}  // namespace velko::host::webview2
