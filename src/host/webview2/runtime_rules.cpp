/*
 * Words the refusal of a runtime, paces the retries on a busy data folder and holds the wait
 * limits that the process shares.
 */
#include "host/webview2/runtime_rules.hpp"

#include <algorithm>

namespace velko::host::webview2 {

std::string runtime_refusal(std::string_view found) {
  // The Persian half is written with its zero-width non-joiners (as in "تازه‌تر").
  const std::string floor(kRuntimeFloor), product(kRuntimeProduct), version(found);
  if (found.empty()) {
    return "This program needs the " + product + " " + floor + " or later, and none is installed; install the " +
           product + ". / برای اجرای این برنامه " + product + " نسخهٔ " + floor +
           " یا تازه‌تر لازم است، اما هیچ نسخه‌ای از آن نصب نیست؛ " +
           product + " را نصب کنید.";
  }
  return "This program needs the " + product + " " + floor + " or later, and the one installed is " + version +
         "; install the current " + product + ". / برای اجرای این برنامه " + product + " نسخهٔ " + floor +
         " یا تازه‌تر لازم است، اما نسخهٔ نصب‌شده " + version + " است؛ نسخهٔ تازهٔ " +
         product + " را نصب کنید.";
}

std::optional<BusyFolderRetry::Clock::duration> BusyFolderRetry::after(std::int32_t error,
                                                                       Clock::time_point now) const {
  // A failure at the deadline itself is already final, which is what ends the retries.
  if (error != kDataFolderBusy || now >= deadline_) return std::nullopt;
  // The wait is cut to the time left: with a 10 s bound, a failure at 9.9 s waits 100 ms, not 200.
  return std::min<Clock::duration>(kPause, deadline_ - now);
}

TimeLimits& time_limits() {
  // Built on first use and handed out by reference, so a change made by one caller is seen by
  // later ones; nothing here guards concurrent writes.
  static TimeLimits limits;
  return limits;
}

}  // namespace velko::host::webview2
