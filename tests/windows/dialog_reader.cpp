// Reads and presses the installer's dialogs from outside, as a user sees them: the pages, the
// message boxes, their texts, layout direction and check boxes. The dialog acted on is the
// visible dialog window that takes input (a message box disables the page behind it).
//
//   dialog_reader.exe show                   prints that dialog
//   dialog_reader.exe wait <text> <seconds>  waits until it shows <text>, then prints it
//   dialog_reader.exe click <control id>     presses that button (or toggles that check box)
//
// The print: a line for the dialog, then one per control, depth first:
//   dialog "<title>" <direction>
//   <class> id=<id> <visible|hidden> <checked|unchecked|-> <direction> "<text>"
// <direction> is "rtl" where the window is laid out or reads right to left, else "ltr".
// Exit status: 0 done, 1 nothing found in time, 2 bad use.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "os/win32.hpp"

namespace {

using velko::os::narrow;

std::wstring text_of(HWND window) {
  wchar_t buffer[4096];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                           2000, &length)) {
    return {};
  }
  return std::wstring(buffer, length);
}

std::wstring class_of(HWND window) {
  wchar_t buffer[256];
  int length = GetClassNameW(window, buffer, std::size(buffer));
  return std::wstring(buffer, length > 0 ? length : 0);
}

bool right_to_left(HWND window) {
  LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  return (extended & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING)) != 0;
}

bool is_check_box(HWND window) {
  if (class_of(window) != L"Button") return false;
  LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// The visible dialog that takes input, or null.
HWND active_dialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        if (!IsWindowVisible(window) || !IsWindowEnabled(window) || class_of(window) != L"#32770") return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> controls_of(HWND dialog) {
  std::vector<HWND> controls;
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM out) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

std::string quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : narrow(text)) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What the dialog shows at one moment, read once, so that what is matched is what is printed.
struct Snapshot {
  std::string text;
  std::vector<std::wstring> shown;  // the title and the texts of the visible controls
};

Snapshot read_dialog(HWND dialog) {
  Snapshot snapshot;
  const std::wstring title = text_of(dialog);
  snapshot.shown.push_back(title);
  snapshot.text = "dialog " + quoted(title) + (right_to_left(dialog) ? " rtl" : " ltr") + "\n";
  for (HWND control : controls_of(dialog)) {
    const std::wstring text = text_of(control);
    const bool visible = IsWindowVisible(control);
    std::string check = "-";
    if (is_check_box(control)) {
      check = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
    }
    if (visible) snapshot.shown.push_back(text);
    snapshot.text += narrow(class_of(control)) + " id=" + std::to_string(GetDlgCtrlID(control)) +
                     (visible ? " visible " : " hidden ") + check + (right_to_left(control) ? " rtl " : " ltr ") +
                     quoted(text) + "\n";
  }
  return snapshot;
}

bool shows(const Snapshot& snapshot, const std::wstring& wanted) {
  for (const std::wstring& text : snapshot.shown) {
    if (text.find(wanted) != std::wstring::npos) return true;
  }
  return false;
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A page is built control by control (and a script may hide one after it was made), so a dialog
// counts as shown once two readings 100 ms apart agree.
int wait_for_text(const std::wstring& wanted, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last = "no dialog\n";
  for (;;) {
    if (HWND dialog = active_dialog()) {
      Snapshot first = read_dialog(dialog);
      last = first.text;
      if (shows(first, wanted)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (active_dialog() == dialog && read_dialog(dialog).text == first.text) {
          print(first.text);
          return 0;
        }
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      print("not shown in time; last seen:\n" + last);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int click(int id) {
  HWND dialog = active_dialog();
  if (!dialog) {
    print("no dialog\n");
    return 1;
  }
  for (HWND control : controls_of(dialog)) {
    if (GetDlgCtrlID(control) == id && IsWindowVisible(control) && IsWindowEnabled(control) &&
        class_of(control) == L"Button") {
      // Posted, not sent: a press may open a modal loop (a message box) that would hold a sent
      // message until it closes.
      PostMessageW(control, BM_CLICK, 0, 0);
      return 0;
    }
  }
  print("no button " + std::to_string(id) + " in\n" + read_dialog(dialog).text);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"show" && argc == 2) {
    HWND dialog = active_dialog();
    print(dialog ? read_dialog(dialog).text : "no dialog\n");
    return dialog ? 0 : 1;
  }
  if (command == L"wait" && argc == 4) return wait_for_text(argv[2], _wtoi(argv[3]));
  if (command == L"click" && argc == 3) return click(_wtoi(argv[2]));
  std::fputs("usage: dialog_reader show | wait <text> <seconds> | click <control id>\n", stderr);
  return 2;
}
