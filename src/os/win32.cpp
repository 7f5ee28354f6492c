/*
 * Converts text between UTF-8 and UTF-16, turns system error codes into messages and finds the
 * temporary folder. Both conversions call the system twice, first to measure and then to fill a
 * string of that size. Failures travel as text: error_text passes the system's UTF-16 message
 * through narrow, and widen and the temporary path lookup return the result as their error.
 */
#include "os/win32.hpp"

#include <climits>

namespace velko::os {

Result<std::wstring> widen(std::string_view text) {
  // The system call rejects a length of zero, so empty text must be answered here.
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail(error_text(ERROR_BUFFER_OVERFLOW));
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return fail(last_error_text());
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  // There is no error channel: oversized input gives an empty string, just as empty input does.
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the system stores a pointer through this argument, hence the cast;
  // LocalFree must release it after the copy.
  const DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : narrow(text);
}

std::string last_error_text() { return error_text(GetLastError()); }

Result<std::wstring> temp_path_with(TempPathFunction preferred, TempPathFunction fallback) {
  const TempPathFunction get = preferred != nullptr ? preferred : fallback;
  // The documented longest answer is MAX_PATH + 1 units with the null.
  std::wstring path(MAX_PATH + 2, L'\0');
  const DWORD length = get(static_cast<DWORD>(path.size()), path.data());
  if (length == 0) return fail(last_error_text());
  // A buffer that is too small yields the needed size including the null, so success is at most
  // 261 of the 262 units.
  if (length >= path.size()) return fail(error_text(ERROR_BUFFER_OVERFLOW));
  path.resize(length);
  return path;
}

Result<std::wstring> temp_path() {
  TempPathFunction preferred = nullptr;
  if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll"); kernel != nullptr) {
    preferred =
        reinterpret_cast<TempPathFunction>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetTempPath2W")));
  }
  return temp_path_with(preferred, &GetTempPathW);
}

}  // namespace velko::os
