// Stands in for the newer version of the program in the update test: when started it notes
// its arguments in a file beside itself, so the test sees that the installer started it.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/win32.hpp"

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring marker(path, length);
  marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"started.txt";
  std::ofstream out(std::filesystem::path(marker), std::ios::app | std::ios::binary);
  out << "started";
  for (int i = 1; i < argc; ++i) out << " " << velko::os::narrow(argv[i]);
  out << "\n";
  return 0;
}
