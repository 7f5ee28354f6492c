// The fastest of several timed rounds: the least disturbed run is the one that says most about
// the code on a machine doing other work.
#pragma once

#include <algorithm>
#include <chrono>

namespace velko::bench {

template <class F>
double best_seconds(int rounds, F&& run) {
  using Clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace velko::bench
