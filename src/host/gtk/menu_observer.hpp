// Lets a test build of the shell see each context menu as the window is about to show it; the
// shipped program sets no observer.
#pragma once

#include <functional>
#include <string>

namespace velko::host::gtk {

// One call per menu the page asks for: its items' action names in order ("-" for a separator,
// a submenu's items in brackets after its own name); empty when no menu is shown.
using ContextMenuObserver = std::function<void(const std::string& items)>;

// Before the window opens.
void observe_context_menus(ContextMenuObserver observer);

}  // namespace velko::host::gtk
