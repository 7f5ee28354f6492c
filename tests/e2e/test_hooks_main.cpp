// The shipped program, which also writes each context menu it is about to show to its standard
// error, and has WebKit's stand-in camera and microphone, so that a test can see the menu a
// right click brings and what becomes of a page's request for a device.
#include <cstdio>

#include "build_settings.hpp"
#include "host/gtk/test_hooks.hpp"
#include "main/shell.hpp"

int main() {
  velko::host::gtk::observe_context_menus([](const std::string& items) {
    std::fprintf(stderr, "context menu: %s\n", items.c_str());
    std::fflush(stderr);
  });
  velko::host::gtk::use_stand_in_capture_devices();
  velko::shell::start(velko::settings::kPanelUrl);
}
