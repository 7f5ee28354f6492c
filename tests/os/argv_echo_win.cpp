// Child of the Windows process tests. Writes to the file named by VELKO_ARGV_REPORT its raw
// command line and the argument lists both Windows parsers make of it (CommandLineToArgvW and
// the C runtime's own, which filled wmain's argv), each string as UTF-16 code units in hex so
// nothing needs escaping; then the kinds of its standard handles. Exits with VELKO_EXIT_CODE
// (default 0), after sleeping VELKO_SLEEP_MS first if set. Arguments are left alone: they are
// what is being tested.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/hex.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (const std::wstring sleep = variable(L"VELKO_SLEEP_MS"); !sleep.empty()) {
    Sleep(static_cast<DWORD>(std::wcstoul(sleep.c_str(), nullptr, 10)));
  }
  std::string report = "line " + velko::test::hex_units(GetCommandLineW()) + "\n";
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; i < count; ++i) report += "shell " + velko::test::hex_units(split[i]) + "\n";
  LocalFree(split);
  for (int i = 0; i < argc; ++i) report += "crt " + velko::test::hex_units(argv[i]) + "\n";
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    const bool none = handle == nullptr || handle == INVALID_HANDLE_VALUE;
    report += "stream " + std::to_string(none ? 0xffff : GetFileType(handle)) + "\n";
  }

  const std::wstring path = variable(L"VELKO_ARGV_REPORT");
  if (!path.empty()) {
    // Written whole under a temporary name, then renamed: a reader never sees half a report.
    const std::wstring partial = path + L".partial";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 120;
    DWORD written = 0;
    WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 121;
  }
  const std::wstring code = variable(L"VELKO_EXIT_CODE");
  return code.empty() ? 0 : std::wcstol(code.c_str(), nullptr, 10);
}
