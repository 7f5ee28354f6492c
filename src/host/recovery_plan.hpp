// What a window does when the webview's processes die or hang, apart from the webview: load the
// page again within the restart budget, make a new webview, show the message, or ask the user.
// Both backends follow it; each reports the failures its webview can tell apart.
#pragma once

#include <chrono>
#include <optional>

#include "host/restart_budget.hpp"

namespace velko::host {

// The failures of the webview's processes that matter to the page; everything else (GPU,
// utility, plug-in processes) the webview recovers from by itself.
enum class ProcessFailure {
  kBrowserExited,       // the whole webview is gone
  kRenderExited,        // the top-level document's process
  kRenderUnresponsive,  // the same process, hanging
  kFrameRenderExited,   // only some frames; the page itself goes on
  kOther,
};

enum class Recovery {
  kNone,
  kLoadAgain,        // the same webview loads the last address again
  kRecreateWebview,  // a new webview, made as at start-up, loads the last address
  kGiveUp,           // the message, once
  kOfferReload,      // the page has hung for long: the user is asked whether to load it again
};

// What the user said to kOfferReload.
enum class OfferAnswer { kLoadAgain, kKeepWaiting };

// One per window, for the window's whole life: a new webview after a crash shares the budget
// of the one before it.
// A hanging renderer is reported every few seconds until it answers again, and the page it
// hangs in still holds what the voter typed: its reports neither load the page again nor
// spend the budget. Once a hang has lasted `long_hang`, the user is asked, once per hang.
class RecoveryPlan {
 public:
  using Clock = RestartBudget::Clock;
  static constexpr Clock::duration kLongHang = std::chrono::seconds(30);
  // Reports further apart than this belong to two hangs: the page answered in between.
  static constexpr Clock::duration kHangGap = std::chrono::seconds(15);

  explicit RecoveryPlan(Clock::duration long_hang = kLongHang) : long_hang_(long_hang) {}

  Recovery after(ProcessFailure failure, Clock::time_point now);
  // kLoadAgain when the user chose it and the hanging document is still there; the page is
  // not loaded again for a document that has been replaced or whose process died meanwhile.
  // Costs nothing of the budget: a person decided.
  Recovery answer(OfferAnswer answer, Clock::time_point now);
  // A new top-level document: a hang of the one before is over.
  void document_changed() { end_hang(); }
  bool gave_up() const { return gave_up_; }

 private:
  void end_hang();

  RestartBudget budget_;
  Clock::duration long_hang_;
  std::optional<Clock::time_point> hang_since_;
  std::optional<Clock::time_point> last_report_;
  bool offer_open_ = false;
  bool gave_up_ = false;
};

}  // namespace velko::host
