/*
 * Counts recent restarts in a sliding window until one refusal latches, and builds the static page
 * from the message table.
 */
#include "host/restart_budget.hpp"

namespace velko::host {

bool RestartBudget::allow(Clock::time_point now) {
  if (exhausted_) return false;
  while (!restarts_.empty() && now - restarts_.front() >= kWindow) restarts_.pop_front();
  // Deaths at 0, 20 and 40 s are granted; a fourth at 59 s is refused for good, at 60 s granted.
  if (static_cast<int>(restarts_.size()) >= kMaxRestarts) {
    exhausted_ = true;
    return false;
  }
  restarts_.push_back(now);
  return true;
}

std::string gave_up_page() {
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
      "<body style=\"font: 18px sans-serif; margin: 3em; color: #222; background: #fff\">";
  for (const GaveUpMessage& message : kGaveUpMessages) {
    // Heading and text go in unescaped, so the table must hold no markup characters.
    page += "<section lang=\"" + std::string(message.language) + "\" dir=\"" + (message.right_to_left ? "rtl" : "ltr") +
            "\"><h1 style=\"font-size: 1.4em\">" + std::string(message.heading) + "</h1><p>" +
            std::string(message.text) + "</p></section>";
  }
  return page + "</body></html>";
}

}  // namespace velko::host
