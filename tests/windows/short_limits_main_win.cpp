// The Windows program with the WebView2 backend's time limits shortened, for the tests of the
// bounds themselves: a 10 s or 30 s bound is tested in a fraction of the time. Everything else
// is the shipped program's.
#include <windows.h>

#include "build_settings.hpp"
#include "host/webview2/runtime_rules.hpp"
#include "main/shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace std::chrono_literals;
  velko::host::webview2::time_limits() = {.busy_data_folder = 600ms, .long_hang = 1s};
  velko::shell::start(velko::settings::kPanelUrl);
}
