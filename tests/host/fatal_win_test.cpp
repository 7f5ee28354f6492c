// When a startup failure also needs a message box: only when the program has no standard error
// to write it to, as when it was opened from the desktop.
#include "host/fatal_win.hpp"

#include <gtest/gtest.h>

namespace velko::host {
namespace {

TEST(StandardError, MissingHandlesAreNotUsable) {
  EXPECT_FALSE(standard_error_is_usable(nullptr));
  EXPECT_FALSE(standard_error_is_usable(INVALID_HANDLE_VALUE));
}

TEST(StandardError, FilesPipesAndTheNullDeviceAreUsable) {
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  wchar_t name[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(folder, L"err", 0, name), 0u);
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(standard_error_is_usable(file));
  CloseHandle(file);

  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  EXPECT_TRUE(standard_error_is_usable(write_end));
  CloseHandle(read_end);
  CloseHandle(write_end);

  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(standard_error_is_usable(null_device));
  CloseHandle(null_device);
}

TEST(StandardError, ThisTestsOwnStandardErrorIsUsable) {
  // Run by the test runner with its output collected: a failure must never wait on a dialog.
  EXPECT_TRUE(standard_error_is_usable(GetStdHandle(STD_ERROR_HANDLE)));
}

}  // namespace
}  // namespace velko::host
