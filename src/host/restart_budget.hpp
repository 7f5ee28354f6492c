// How often a page whose web process died is loaded again: a few times within a short while,
// then never again, so a page that kills its process as soon as it loads cannot keep the
// machine busy restarting it.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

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

// What the window shows once the budget is spent, the same on every platform.
inline constexpr std::string_view kGaveUpHeading = "The page stopped working";
inline constexpr std::string_view kGaveUpText =
    "Its process ended several times in a short while, so it is not loaded again. Close this "
    "window and start the program again.";
// The message as a page of its own: no script, nothing it could load or call.
std::string gave_up_page();

}  // namespace velko::host
