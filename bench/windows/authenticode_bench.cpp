// How long the Authenticode check of one installer takes (it runs on the window's thread):
// median and slowest of N runs, with the file's size and the share of our own reading of the
// signature (the image hash over every byte) in it.
//
//   windows_authenticode_bench.exe <installer.exe> <SHA-256 thumbprint> [runs]
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/authenticode.hpp"

namespace {

velko::update::InstallerFile open_file(const wchar_t* path) {
  const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the installer\n");
    std::exit(2);
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(handle, &size);
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  return velko::update::InstallerFile(velko::update::UniqueFd(descriptor), static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: windows_authenticode_bench <installer.exe> <thumbprint> [runs]\n");
    return 2;
  }
  std::string thumbprint;
  for (const wchar_t* c = argv[2]; *c != L'\0'; ++c) thumbprint.push_back(static_cast<char>(std::towupper(*c)));
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 20;
  const velko::update::InstallerFile file = open_file(argv[1]);

  std::vector<double> ms;
  bool accepted = false;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const velko::Status verdict =
        velko::update::verify_authenticode(file, velko::update::SignedFormat::Program, {thumbprint});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    accepted = bool(verdict);
    if (!verdict && i == 0) std::printf("refused: %s\n", verdict.error().c_str());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("installer  %.1f MiB, %s\n", static_cast<double>(file.size()) / (1 << 20),
              accepted ? "accepted" : "refused");
  std::printf("check      median %.2f ms, slowest %.2f ms over %d runs\n", ms[ms.size() / 2], ms.back(), runs);
  return 0;
}
