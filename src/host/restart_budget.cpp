#include "host/restart_budget.hpp"

namespace velko::host {

bool RestartBudget::allow(Clock::time_point now) {
  if (exhausted_) return false;
  while (!restarts_.empty() && now - restarts_.front() >= kWindow) restarts_.pop_front();
  if (static_cast<int>(restarts_.size()) >= kMaxRestarts) {
    exhausted_ = true;
    return false;
  }
  restarts_.push_back(now);
  return true;
}

}  // namespace velko::host
