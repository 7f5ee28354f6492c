// Times tts_speak and tts_stop against a fake speech client, beside the processes they start
// (the probe, the cancel and the released speak), each started on its own. What is left over
// is the commands' own work: text cut, argument building and bookkeeping.
//
// Usage: velko_speech_bench [rounds]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process.hpp"
#include "speech/tts.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

void wait_for_released_children() {
  while (velko::os::pending_released_children() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Runs `body` once, gives its wall time in milliseconds and lets released children finish
// outside the measurement.
double time_ms(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  const auto end = Clock::now();
  wait_for_released_children();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

fs::path find_on_path(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const fs::path which = find_on_path("which");
  if (which.empty()) {
    std::fprintf(stderr, "no which on the search path\n");
    return 1;
  }

  std::string pattern = (fs::temp_directory_path() / "velko-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  {
    std::ofstream client(dir / "spd-say");
    client << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" << (dir / "client.log").string() << "'\n";
  }
  fs::permissions(dir / "spd-say", fs::perms(0755));
  // The fake client comes first; the real `which` searches the same path and finds it.
  setenv("PATH", (dir.string() + ":" + which.parent_path().string()).c_str(), 1);

  using velko::os::SpawnOptions;
  using velko::os::Stream;
  const SpawnOptions probe{
      .program = "which", .arguments = {"spd-say"}, .stdout_stream = Stream::Null, .stderr_stream = Stream::Null};
  const SpawnOptions cancel{.program = "spd-say", .arguments = {"-C"}};
  const std::string text = "سلام، این یک آزمایش است. Hello, this is a test of the speech command.";
  const SpawnOptions speak{.program = "spd-say",
                           .arguments = {"-r", "0", "-l", "fa", "--", text},
                           .stdout_stream = Stream::Null,
                           .stderr_stream = Stream::Null};

  std::vector<double> t_probe, t_cancel, t_spawn, t_speak, t_stop;
  bool failed = false;
  for (int i = 0; i < rounds + 10; ++i) {
    // The first rounds warm caches and are not counted; the kinds alternate so drift hits all.
    const bool counted = i >= 10;
    const double a = time_ms([&] { failed |= !velko::os::run_and_wait(probe); });
    const double b = time_ms([&] { failed |= !velko::os::run_and_wait(cancel); });
    const double c = time_ms([&] { failed |= !velko::os::spawn_detached(speak); });
    const double d = time_ms([&] { failed |= !velko::speech::tts_speak(text, "fa-IR", 1.0f); });
    const double e = time_ms([&] { failed |= !velko::speech::tts_stop(); });
    if (counted) {
      t_probe.push_back(a);
      t_cancel.push_back(b);
      t_spawn.push_back(c);
      t_speak.push_back(d);
      t_stop.push_back(e);
    }
  }
  fs::remove_all(dir);
  if (failed) {
    std::fprintf(stderr, "a start failed\n");
    return 1;
  }

  const double probe_ms = median_ms(t_probe);
  const double cancel_ms = median_ms(t_cancel);
  const double spawn_ms = median_ms(t_spawn);
  const double speak_ms = median_ms(t_speak);
  const double stop_ms = median_ms(t_stop);
  std::printf("speech commands, fake client, %d rounds (medians, ms)\n", rounds);
  std::printf("  run_and_wait which spd-say      %8.3f\n", probe_ms);
  std::printf("  run_and_wait spd-say -C         %8.3f\n", cancel_ms);
  std::printf("  spawn_detached spd-say (speak)  %8.3f\n", spawn_ms);
  std::printf("  tts_speak                       %8.3f\n", speak_ms);
  std::printf("  tts_stop                        %8.3f\n", stop_ms);
  std::printf("  tts_speak own overhead          %8.3f  (tts_speak - probe - cancel - spawn)\n",
              speak_ms - probe_ms - cancel_ms - spawn_ms);
  std::printf("  tts_stop own overhead           %8.3f  (tts_stop - probe - cancel)\n", stop_ms - probe_ms - cancel_ms);
  return 0;
}
