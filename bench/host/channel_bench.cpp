// The native half of one command round trip, without the webview: CommandChannel::handle on the
// message the page API sends for plugin:app|version from the panel, and its parts on their
// own (reading the message, parsing the two addresses, the admission check). Beside the
// round trip the page measures, it tells how much of it is the shell's own code.
//
// Usage: velko_channel_bench [calls per batch]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/access_policy.hpp"
#include "config/app_config.hpp"
#include "host/command_channel.hpp"
#include "url/url.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// This address serves twice: as the webview's current page and as the first line of the timed
// message, so the two addresses that handle parses agree.
constexpr const char* kPanelAddress = "https://panel.velko.ir/app/voting?standalone=1";

// Stands in for a real webview with fixed answers. Both labels are "main" because that is the one
// window pattern main_capability grants; with another label the timed call would take the refusal
// path.
class PanelWebview final : public velko::host::WebviewPort {
 public:
  std::string_view label() const override { return "main"; }
  std::string_view window_label() const override { return "main"; }
  std::string current_url() const override { return kPanelAddress; }
  std::string window_title() const override { return "bench"; }
  bool window_is_maximized() const override { return true; }
  std::pair<int, int> window_inner_size() const override { return {1600, 1000}; }
  // Events are dropped, so delivering one adds nothing to the measured time.
  void deliver_event(const std::string&) override {}
};

class BenchApp final : public velko::host::App {
 public:
  explicit BenchApp(const velko::config::AppConfig& config) : config_(config) {}
  const velko::config::AppConfig& config() const override { return config_; }
  velko::app::AppHandle handle() override { return velko::app::AppHandle(nullptr); }
  velko::Status create_window(const velko::host::WindowSettings&) override { return velko::ok(); }

 private:
  // Borrowed, not copied: the configuration in main must outlive this object.
  const velko::config::AppConfig& config_;
};

// Median over batches of the time per call, in microseconds.
double per_call_us(int calls, const std::function<void()>& body) {
  for (int i = 0; i < calls; ++i) body();  // warm-up
  std::vector<double> batches;
  // The count is odd, so the sorted middle, index 15 / 2 = 7, is a real sample with seven batches
  // on either side. Timing a batch as a whole spreads the cost of reading the clock over all its
  // calls.
  for (int batch = 0; batch < 15; ++batch) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) body();
    batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi, which is raised to 1, so the division by calls in
  // per_call_us never divides by zero.
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

  const auto config_start = Clock::now();
  auto config = velko::config::make_app_config_on_large_stack();
  const double config_ms = std::chrono::duration<double, std::milli>(Clock::now() - config_start).count();
  if (!config) {
    std::fprintf(stderr, "configuration: %s\n", config.error().c_str());
    return 1;
  }

  velko::host::CommandChannel channel(*config, nullptr);
  PanelWebview webview;
  BenchApp app(*config);
  // The channel text is the page's address, a line break, then the JSON call with its command key
  // and arguments.
  const std::string message = std::string(kPanelAddress) + "\n{\"cmd\":\"plugin:app|version\",\"args\":{}}";

  // Overwritten by each call and printed at the end, so the output shows whether the timed calls
  // were answered or refused.
  std::string last_answer;
  const double handle_us = per_call_us(calls, [&] {
    // The same reply text the GTK backend builds.
    velko::host::Responder responder([&](bool ok, const std::string& json_or_error) {
      // A success already carries JSON and is inserted as it stands, while an error is plain text
      // and needs dump to quote and escape it. A result "1.0.0" in quotes becomes [true,"1.0.0"].
      last_answer = ok ? "[true," + json_or_error + "]" : "[false," + nlohmann::json(json_or_error).dump() + "]";
    });
    channel.handle(webview, app, message, responder);
  });

  const double read_us = per_call_us(calls, [&] {
    auto call = velko::host::parse_channel_call(message);
    // A failed parse ends the program, so the time of an early failure is never reported as the
    // time of a full read.
    if (!call) std::abort();
  });
  const double url_us = per_call_us(calls, [&] {
    auto url = velko::url::parse(kPanelAddress);
    if (!url) std::abort();
  });
  auto panel = velko::url::parse(kPanelAddress);
  // The site points into panel, which lives until main returns. With is_local false the local
  // grant cannot match, so admission depends on the URL patterns of the remote grants.
  const velko::config::CallSite site{.key = "plugin:app|version",
                                     .window_label = "main",
                                     .webview_label = "main",
                                     .current_url = &*panel,
                                     .is_local = false};
  std::optional<std::string> refusal;
  const double admission_us =
      per_call_us(calls, [&] { refusal = velko::config::check_admission(config->policy, site); });

  // An empty refusal means the call was admitted and adds nothing to the line. The joined text is
  // a temporary that lives until printf returns, so its c_str stays valid for the call.
  std::printf("answer: %s%s\n", last_answer.c_str(), refusal ? (" (admission: " + *refusal + ")").c_str() : "");
  std::printf("building the configuration (once, at start): %8.3f ms\n", config_ms);
  std::printf("per call, median of 15 batches of %d:\n", calls);
  std::printf("  CommandChannel::handle, whole            %8.3f us\n", handle_us);
  std::printf("  reading the channel message        %8.3f us\n", read_us);
  std::printf("  parsing one address                %8.3f us\n", url_us);
  std::printf("  admission check, one address       %8.3f us\n", admission_us);
  return 0;
}
