// What a test build of the shell changes in the window, set before the window opens; the
// shipped program sets none of it.
#pragma once

#include <functional>
#include <string>

namespace velko::host::gtk {

// One call per menu the page asks for: its items' action names in order ("-" for a separator,
// a submenu's items in brackets after its own name); empty when no menu is shown.
using ContextMenuObserver = std::function<void(const std::string& items)>;
void observe_context_menus(ContextMenuObserver observer);

// WebKit's own camera and microphone, for machines that have none: a page's request for them
// then reaches the window's permission rules instead of failing for want of a device.
void use_stand_in_capture_devices();

}  // namespace velko::host::gtk
