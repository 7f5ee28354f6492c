// What the backend asks of the installed WebView2 runtime before it starts on it, and how long
// it waits for the runtime where waiting helps.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velko::host::webview2 {

// The oldest runtime with every interface the backend cannot do without: the registration of
// the application's own schemes (ICoreWebView2EnvironmentOptions4), which carry its pages and
// the bulk lane, came with 110.0.1587.40, and the event that keeps other programs' addresses
// from the system (ICoreWebView2_18, LaunchingExternalUriScheme) with 114.0.1823.32;
// ICoreWebView2_4 (downloads), ICoreWebView2_10 (authentication prompts), ICoreWebView2_11 (the
// context menu) and the settings the window turns off are older. Newer interfaces are used only
// where the runtime has them. An interface made required raises this floor.
inline constexpr std::string_view kRuntimeFloor = "114.0.1823.32";

// What to install, as its maker names it.
inline constexpr std::string_view kRuntimeProduct = "Microsoft Edge WebView2 Runtime";

// The one-line message that ends start-up when no runtime is installed (`found` empty) or the
// installed one, `found` as the loader reports it, is older than kRuntimeFloor: in Persian and
// English, with the version found, the version needed and what to install.
std::string runtime_refusal(std::string_view found);

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): environment creation gives it while another
// browser process still holds the user data folder with other options, as the old program's
// does for a moment after an update restarted it.
inline constexpr std::int32_t kDataFolderBusy = static_cast<std::int32_t>(0x8007139FU);

// Environment creation tried again while the data folder is busy, for a bounded time from the
// first attempt; any other failure is final at once.
class BusyFolderRetry {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kPause = std::chrono::milliseconds(200);

  BusyFolderRetry(Clock::time_point first_attempt, Clock::duration bound) : deadline_(first_attempt + bound) {}
  // How long to wait before the next attempt after one that failed with `error` at `now`, or
  // nothing when that failure is final. The last attempt is made at the bound.
  std::optional<Clock::duration> after(std::int32_t error, Clock::time_point now) const;

 private:
  Clock::time_point deadline_;
};

// How long the backend waits where waiting is right; a test program shortens them before it
// starts the shell, so that a test of a bound takes milliseconds.
struct TimeLimits {
  // Environment creation while the data folder is busy.
  std::chrono::milliseconds busy_data_folder = std::chrono::seconds(10);
  // A hanging page before the window offers to load it again.
  std::chrono::milliseconds long_hang = std::chrono::seconds(30);
};
TimeLimits& time_limits();

}  // namespace velko::host::webview2
