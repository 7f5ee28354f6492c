// The shipped program, which also writes each context menu it is about to show to its standard
// error, so that a test can see the menu a right click brings.
#include <cstdio>

#include "build_settings.hpp"
#include "host/gtk/menu_observer.hpp"
#include "main/shell.hpp"

int main() {
  velko::host::gtk::observe_context_menus([](const std::string& items) {
    std::fprintf(stderr, "context menu: %s\n", items.c_str());
    std::fflush(stderr);
  });
  velko::shell::start(velko::settings::kPanelUrl);
}
