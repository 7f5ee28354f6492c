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

std::string gave_up_page() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
         "<body style=\"font: 18px sans-serif; margin: 3em; color: #222; background: #fff\">"
         "<h1 style=\"font-size: 1.4em\">" +
         std::string(kGaveUpHeading) + "</h1><p>" + std::string(kGaveUpText) + "</p></body></html>";
}

}  // namespace velko::host
