// The speech commands on Windows keep their code: with neither `which` nor `spd-say` on the
// system they report no backend, and with stand-ins for both on the search path they start
// the client with the same arguments as anywhere else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "speech/tts.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace velko::speech {
namespace {

namespace fs = std::filesystem;
using test::hex_units;

std::vector<std::string> arguments_in(const fs::path& report) {
  std::ifstream in(report);
  std::vector<std::string> arguments;
  std::string kind, value;
  while (in >> kind >> value) {
    if (kind == "shell") arguments.push_back(value);
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

TEST(SpeechOnWindows, WithoutTheClientThereIsNoBackend) {
  test::TempDir empty;
  test::ScopedEnv path(L"PATH", empty.path().wstring());
  EXPECT_FALSE(tts_available());
  const Status spoken = tts_speak("hello", std::string("en"), 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "no tts backend");
  EXPECT_TRUE(tts_stop());  // nothing to stop, nothing fails
}

TEST(SpeechOnWindows, StartsTheClientFoundOnTheSearchPath) {
  test::TempDir dir;
  const fs::path report = dir.path() / "report.txt";
  fs::copy_file(VELKO_ARGV_ECHO, dir.path() / "which.exe");
  fs::copy_file(VELKO_ARGV_ECHO, dir.path() / "spd-say.exe");
  test::ScopedEnv path(L"PATH", dir.path().wstring());
  test::ScopedEnv report_env(L"VELKO_ARGV_REPORT", report.wstring());

  ASSERT_TRUE(tts_speak("\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", std::string("fa-IR"), 1.0f));
  // The cancel runs to its end first; the speaking client is released and reports after it.
  const std::vector<std::string> tail = {hex_units(L"-l"), hex_units(L"fa"), hex_units(L"--"),
                                         hex_units(L"\u0633\u0644\u0627\u0645")};
  std::vector<std::string> arguments;
  // Wine starts a process in tens of milliseconds, but has taken over 20 s with two Windows
  // suites running beside each other; the bound only matters when the client never reports.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    arguments = arguments_in(report);
    if (arguments.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), arguments.rbegin())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GE(arguments.size(), tail.size() + 2);
  EXPECT_EQ(arguments[0], hex_units(L"-r"));
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), arguments.rbegin()));
}

}  // namespace
}  // namespace velko::speech
