// The choice of the temporary folder's API, with the newer one present and absent, and the
// answer of the system at hand.
#include <windows.h>

#include <gtest/gtest.h>

#include "os/win32.hpp"

namespace velko::os {
namespace {

DWORD WINAPI newer(DWORD length, LPWSTR buffer) {
  wcsncpy(buffer, L"C:\\Windows\\SystemTemp\\", length);
  return 22;
}
DWORD WINAPI older(DWORD length, LPWSTR buffer) {
  wcsncpy(buffer, L"C:\\Users\\u\\AppData\\Local\\Temp\\", length);
  return 30;
}
DWORD WINAPI failing(DWORD, LPWSTR) {
  SetLastError(ERROR_ENVVAR_NOT_FOUND);
  return 0;
}
// A result above the buffer's length is how the API says the buffer is too small; nothing is
// written.
DWORD WINAPI too_long(DWORD length, LPWSTR) { return length + 10; }

TEST(TempPath, PrefersTheNewerFunctionWhereTheSystemHasIt) {
  const Result<std::wstring> path = temp_path_with(&newer, &older);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, L"C:\\Windows\\SystemTemp\\");
}

TEST(TempPath, FallsBackWhereTheNewerFunctionIsMissing) {
  const Result<std::wstring> path = temp_path_with(nullptr, &older);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, L"C:\\Users\\u\\AppData\\Local\\Temp\\");
}

TEST(TempPath, GivesTheSystemsTextWhenTheFunctionFails) {
  const Result<std::wstring> path = temp_path_with(nullptr, &failing);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), error_text(ERROR_ENVVAR_NOT_FOUND));
  // The older function would succeed here, so a newer one that is present but fails is not
  // replaced by it.
  EXPECT_FALSE(temp_path_with(&too_long, &older));
}

TEST(TempPath, TheSystemAtHandAnswersWithItsOwnFunction) {
  using TempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  const auto newer_here = reinterpret_cast<TempPathFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t expected[MAX_PATH + 2];
  const DWORD length = (newer_here != nullptr ? newer_here : &GetTempPathW)(MAX_PATH + 2, expected);
  ASSERT_GT(length, 0u);
  const Result<std::wstring> path = temp_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, std::wstring(expected, length));
  EXPECT_EQ(path->back(), L'\\');
  RecordProperty("GetTempPath2W", newer_here != nullptr ? "present" : "absent");
}

TEST(TempPath, FollowsTheUsersTmpVariable) {
  wchar_t old[32768];
  const DWORD had = GetEnvironmentVariableW(L"TMP", old, 32768);
  SetEnvironmentVariableW(L"TMP", L"C:\\velko-tmp-test");
  const Result<std::wstring> path = temp_path_with(nullptr, &GetTempPathW);
  // Restored before the assertions, since a failing ASSERT_TRUE returns at once and would leave
  // TMP changed for later tests. Null deletes the variable.
  SetEnvironmentVariableW(L"TMP", had != 0 ? old : nullptr);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, L"C:\\velko-tmp-test\\");
}

TEST(WideText, RoundTripsAndRefusesIllFormedUtf8) {
  const std::string persian = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xf0\x9f\x98\x80";
  const Result<std::wstring> converted = widen(persian);
  ASSERT_TRUE(converted);
  EXPECT_EQ(*converted, L"\u0633\u0644\u0627\u0645 \U0001F600");
  EXPECT_EQ(narrow(*converted), persian);
  EXPECT_EQ(*widen(""), L"");
  // In order: a byte UTF-8 never uses, a sequence cut short, the encoded surrogate U+D800, and an
  // overlong "/".
  for (const std::string bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(widen(bad));
  }
  // Unlike widen, narrow does not refuse: a lone surrogate becomes U+FFFD.
  EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0xd800))), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace velko::os
