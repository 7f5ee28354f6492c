// How often a page whose web process died is loaded again: a few times within a short while,
// then never again, so a page that kills its process as soon as it loads cannot keep the
// machine busy restarting it.
#pragma once

#include <chrono>
#include <deque>

namespace velko::host {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxRestarts = 3;
  static constexpr Clock::duration kWindow = std::chrono::seconds(60);

  // True when the page may be loaded again after a process that died at `now`. Once refused,
  // always refused.
  bool allow(Clock::time_point now);
  bool exhausted() const { return exhausted_; }

 private:
  std::deque<Clock::time_point> restarts_;
  bool exhausted_ = false;
};

}  // namespace velko::host
