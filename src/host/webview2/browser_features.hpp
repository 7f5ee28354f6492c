// What the webview would do as a browser and the window does not: its developer tools, the
// browser's part of its context menu and keys, its status bar, zoom and history gestures,
// autofill and saved passwords, host objects, permissions, and addresses handed to other
// programs. The same rules as the Linux window, where WebView2 has them.
#pragma once

#include <windows.h>

#include "host/context_menu.hpp"
#include "host/webview2/com.hpp"

namespace velko::host::webview2 {

// For every webview the window gets, before its first navigation. Each fails where the
// runtime lacks what it needs, so that no webview starts with a browser's defaults.
HRESULT restrict_settings(ICoreWebView2* webview, DeveloperTools tools);
// Editing and copying stay in the context menu; a menu with nothing left is not shown.
HRESULT guard_context_menus(ICoreWebView2* webview, DeveloperTools tools);
// Every permission a page or frame asks for is refused, and the refusal is not kept in the
// profile, so the next request is refused again rather than answered from it.
HRESULT guard_permissions(ICoreWebView2* webview);
// No address of a scheme another program opens (mailto:, ms-settings:, ...) is handed on.
HRESULT guard_external_schemes(ICoreWebView2* webview);
// With the developer tools, their keys open them: the browser keys they are stay off.
HRESULT open_developer_tools_on_keys(ICoreWebView2Controller* controller);

}  // namespace velko::host::webview2
