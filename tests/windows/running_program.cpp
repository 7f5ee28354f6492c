// Stands in for the installed program while it runs, for the uninstaller's tests: it notes that
// it is up, then runs until a file appears (or a generous bound passes, so that a failed test
// leaves nothing behind).
//
//   running_program.exe <file it writes once running> <file that ends it>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  { std::ofstream(std::filesystem::path(argv[1]), std::ios::binary) << "running\n"; }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::filesystem::exists(std::filesystem::path(argv[2]))) {
    if (std::chrono::steady_clock::now() >= deadline) return 3;
    Sleep(50);
  }
  return 0;
}
