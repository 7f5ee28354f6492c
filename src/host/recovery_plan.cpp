#include "host/recovery_plan.hpp"

namespace velko::host {

Recovery RecoveryPlan::after(ProcessFailure failure, Clock::time_point now) {
  // Once the message is up the window stays as it is, whatever else ends or hangs.
  if (gave_up_) return Recovery::kNone;
  if (failure == ProcessFailure::kRenderUnresponsive) {
    if (!last_report_ || now - *last_report_ > kHangGap) hang_since_ = now;
    last_report_ = now;
    if (offer_open_ || now - *hang_since_ < long_hang_) return Recovery::kNone;
    offer_open_ = true;
    return Recovery::kOfferReload;
  }
  bool page_lost = failure == ProcessFailure::kBrowserExited || failure == ProcessFailure::kRenderExited;
  if (!page_lost) return Recovery::kNone;
  // A dead process hangs no more.
  end_hang();
  if (budget_.allow(now)) {
    return failure == ProcessFailure::kBrowserExited ? Recovery::kRecreateWebview : Recovery::kLoadAgain;
  }
  gave_up_ = true;
  return Recovery::kGiveUp;
}

Recovery RecoveryPlan::answer(OfferAnswer answer, Clock::time_point now) {
  offer_open_ = false;
  if (gave_up_ || !hang_since_) return Recovery::kNone;
  if (answer == OfferAnswer::kKeepWaiting) {
    hang_since_ = now;
    return Recovery::kNone;
  }
  end_hang();
  return Recovery::kLoadAgain;
}

void RecoveryPlan::end_hang() {
  hang_since_.reset();
  last_report_.reset();
}

}  // namespace velko::host
