#include "host/webview2/dpi.hpp"

namespace velko::host::webview2 {
namespace {

template <class F>
F user32_function(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

unsigned window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get_dpi = user32_function<GetDpi>("GetDpiForWindow");
  if (get_dpi) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC dc = GetDC(window);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

FrameInsets frame_insets(DWORD style, DWORD ex_style, unsigned dpi) {
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<Adjust>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, 0, 0};
  if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return {.left = -rect.left, .top = -rect.top, .right = rect.right, .bottom = rect.bottom};
}

}  // namespace velko::host::webview2
