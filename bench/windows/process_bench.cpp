// The cost of starting and waiting for a child through the process layer, beside the same
// start with a bare CreateProcessW: median of N runs each.
//
//   windows_process_bench.exe <program.exe> [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "os/win32.hpp"

namespace {

// Runs the body the given number of times and takes the sorted sample at runs / 2. For an even
// count that is the upper of the two middle ones: index 25 for the default 50. It needs at least
// one run, or there is no sample to index.
template <class F>
double median_ms(int runs, F&& run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: windows_process_bench <program.exe> [runs]\n");
    return 2;
  }
  // Text that is not a number counts as 0 and is raised to 1, which keeps median_ms within its
  // precondition.
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 50;
  const std::wstring program = argv[1];
  const std::string program_utf8 = velko::os::narrow(program);

  const double layered = median_ms(runs, [&] {
    (void)velko::os::run_and_wait({.program = program_utf8,
                                   .arguments = {"an argument", "/S"},
                                   .stdout_stream = velko::os::Stream::Null,
                                   .stderr_stream = velko::os::Stream::Null});
  });
  const double bare = median_ms(runs, [&] {
    // Built anew for each run because CreateProcessW may write into the command line it is given,
    // so the buffer must be writable. The quotes keep a path with spaces, and the argument with a
    // space, in one piece, matching the two arguments of the layered start.
    std::wstring line = L"\"" + program + L"\" \"an argument\" /S";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      // Waiting for the child's exit makes this cover the same span as run_and_wait. The caller
      // owns both handles, and without closing them each run would leave two open.
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  });
  std::printf("run_and_wait        median %.2f ms over %d runs\n", layered, runs);
  std::printf("bare CreateProcessW median %.2f ms over %d runs\n", bare, runs);
  return 0;
}
