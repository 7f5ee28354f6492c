// Stands in for the installed program while it runs, for the uninstaller's tests: it notes that
// it is up, then runs until a file appears (or a generous bound passes, so that a failed test
// leaves nothing behind). Given a third file, it holds that open as a scanner or indexer might:
// others may read and write it, but not delete it.
//
//   running_program.exe <file it writes once running> <file that ends it> [<file it holds>]
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "os/win32.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  velko::os::UniqueHandle held;
  if (argc == 4) {
    held = velko::os::UniqueHandle(CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return 4;
  }
  { std::ofstream(std::filesystem::path(argv[1]), std::ios::binary) << "running\n"; }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::filesystem::exists(std::filesystem::path(argv[2]))) {
    if (std::chrono::steady_clock::now() >= deadline) return 3;
    Sleep(50);
  }
  return 0;
}
