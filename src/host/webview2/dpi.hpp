// The window's DPI. The process is per-monitor aware by its manifest; the functions are looked
// up at run time, so the program still starts where one is missing.
#pragma once

#include <windows.h>

#include "host/webview2/window_metrics.hpp"

namespace velko::host::webview2 {

unsigned window_dpi(HWND window);
// The frame around a client area of `style` at `dpi`.
FrameInsets frame_insets(DWORD style, DWORD ex_style, unsigned dpi);

}  // namespace velko::host::webview2
