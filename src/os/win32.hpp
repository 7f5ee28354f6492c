// Small pieces every Windows source of the program shares: owned handles, the one conversion
// between UTF-8 and UTF-16, and the system's text for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace velko::os {

// Owns one kernel handle. Both null and INVALID_HANDLE_VALUE mean "none", since Windows APIs
// use either for failure.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// UTF-8 to UTF-16. Fails for ill-formed UTF-8 rather than guess what a path or argument meant.
Result<std::wstring> widen(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate (possible in file names) becomes U+FFFD.
std::string narrow(std::wstring_view text);

// The system's message for `code` in UTF-8, without the trailing line break.
std::string error_text(DWORD code);
// The same for GetLastError(), read before anything else can change it.
std::string last_error_text();

// The current user's temporary folder, with its final backslash. GetTempPath2W (Windows 11 and
// later servers) is looked up at run time and preferred: for a service running as the system
// account it gives a folder only that account may enter. Where it is missing, GetTempPathW.
using TempPathFunction = DWORD(WINAPI*)(DWORD length, LPWSTR buffer);
Result<std::wstring> temp_path();
// The same choice between the two given functions; `preferred` may be null.
Result<std::wstring> temp_path_with(TempPathFunction preferred, TempPathFunction fallback);

}  // namespace velko::os
