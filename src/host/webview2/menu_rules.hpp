// What the WebView2 window keeps of the webview's context menu and its browser keys. Pure, so
// the rules are tested on every platform.
#pragma once

#include <string_view>

#include "host/context_menu.hpp"

namespace velko::host::webview2 {

// A context menu item as the webview names it (its English label in lower camel case:
// "saveAs", "copyImage"): editing and copying stay, everything else goes, including names a
// later runtime brings. The inspect item stays only with the developer tools.
MenuItemRole menu_item_role(std::string_view name, bool separator, DeveloperTools tools);
// A submenu kept as it is: its items have no names of their own to judge (writing direction).
bool keeps_whole_submenu(std::string_view name);

// The developer tools' own keys (F12, Ctrl+Shift+I, J or C), which the webview takes only as a
// browser key; `key` is the Windows virtual key code.
bool opens_developer_tools(unsigned key, bool control, bool shift, bool alt);

}  // namespace velko::host::webview2
