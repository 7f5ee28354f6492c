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

// What the window shows once the budget is spent, the same on every platform: in Persian, the
// language of the window's title and of the panel, then in English.
struct GaveUpMessage {
  std::string_view language;  // a BCP 47 tag
  bool right_to_left;
  std::string_view heading;
  std::string_view text;
};
inline constexpr GaveUpMessage kGaveUpMessages[] = {
    // The same as the English below.
    {.language = "fa",
     .right_to_left = true,
     .heading = "\u0635\u0641\u062d\u0647 \u0627\u0632 \u06a9\u0627\u0631 \u0627\u0641\u062a\u0627\u062f",
     .text = "\u0641\u0631\u0627\u06cc\u0646\u062f \u0627\u06cc\u0646 \u0635\u0641\u062d\u0647 \u062f\u0631 "
             "\u0645\u062f\u062a \u06a9\u0648\u062a\u0627\u0647\u06cc \u0686\u0646\u062f \u0628\u0627\u0631 "
             "\u0628\u0633\u062a\u0647 \u0634\u062f\u060c \u0628\u0631\u0627\u06cc \u0647\u0645\u06cc\u0646 "
             "\u062f\u0648\u0628\u0627\u0631\u0647 \u0628\u0627\u0631\u06af\u06cc\u0631\u06cc "
             "\u0646\u0645\u06cc\u200c\u0634\u0648\u062f. \u0627\u06cc\u0646 \u067e\u0646\u062c\u0631\u0647 "
             "\u0631\u0627 \u0628\u0628\u0646\u062f\u06cc\u062f \u0648 \u0628\u0631\u0646\u0627\u0645\u0647 "
             "\u0631\u0627 \u062f\u0648\u0628\u0627\u0631\u0647 \u0627\u062c\u0631\u0627 \u06a9\u0646\u06cc\u062f."},
    {.language = "en",
     .right_to_left = false,
     .heading = "The page stopped working",
     .text = "Its process ended several times in a short while, so it is not loaded again. Close this "
             "window and start the program again."},
};
// The message as a page of its own: no script, nothing it could load or call.
std::string gave_up_page();

}  // namespace velko::host
