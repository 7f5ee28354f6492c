#include "host/webview2/frame_guards.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/navigation_rules.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {
namespace {

// ---- the prompt box, a dialog template made in memory ----

constexpr WORD kMessageId = 100;
constexpr WORD kEntryId = 101;

struct PromptBox {
  std::wstring message;
  std::wstring text;
};

class DialogTemplate {
 public:
  DialogTemplate(std::wstring_view title, short width, short height, WORD items) {
    align();
    add_dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    add_dword(0);
    words_.push_back(items);
    add_box(0, 0, width, height);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard class
    add_text(title);
    words_.push_back(9);
    add_text(L"Segoe UI");
  }
  void add_item(DWORD style, short x, short y, short width, short height, WORD id, WORD window_class,
                std::wstring_view text) {
    align();
    add_dword(style | WS_CHILD | WS_VISIBLE);
    add_dword(0);
    add_box(x, y, width, height);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(window_class);
    add_text(text);
    words_.push_back(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void align() {
    if (words_.size() % 2) words_.push_back(0);
  }
  void add_dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void add_box(short x, short y, short width, short height) {
    for (short value : {x, y, width, height}) words_.push_back(static_cast<WORD>(value));
  }
  void add_text(std::wstring_view text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }
  // DWORD-aligned, as the template must be.
  std::vector<WORD> words_{};
};

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_INITDIALOG) {
    auto* box = reinterpret_cast<PromptBox*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    SetDlgItemTextW(dialog, kMessageId, box->message.c_str());
    SetDlgItemTextW(dialog, kEntryId, box->text.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    auto* box = reinterpret_cast<PromptBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (LOWORD(wparam) == IDOK && box) {
      try {
        HWND entry = GetDlgItem(dialog, kEntryId);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(entry)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(entry, text.data(), static_cast<int>(text.size()))));
        box->text = std::move(text);
      } catch (...) {
        // Out of memory: the default text stays the answer.
      }
    }
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// True when the user pressed OK; `box.text` is then what they typed.
bool ask_prompt(HWND owner, const std::wstring& title, PromptBox& box) {
  constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
  DialogTemplate layout(title, 260, 96, 4);
  layout.add_item(SS_LEFT | SS_NOPREFIX, 8, 8, 244, 36, kMessageId, kStatic, L"");
  layout.add_item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 48, 244, 14, kEntryId, kEdit, L"");
  layout.add_item(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 72, 50, 16, IDOK, kButton, L"OK");
  layout.add_item(BS_PUSHBUTTON | WS_TABSTOP, 202, 72, 50, 16, IDCANCEL, kButton, L"Cancel");
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), owner, prompt_procedure,
                                 reinterpret_cast<LPARAM>(&box)) == IDOK;
}

// ---- script dialogs ----

struct ScriptDialog {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
  std::wstring title;
  std::wstring message;
  std::wstring default_text;
};

// Whether the user accepted, and for a prompt the text to answer.
std::pair<bool, std::wstring> show_script_dialog(HWND owner, const ScriptDialog& dialog) {
  switch (dialog.kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT: {
      PromptBox box{dialog.message, dialog.default_text};
      bool accepted = ask_prompt(owner, dialog.title, box);
      return {accepted, box.text};
    }
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      return {MessageBoxW(owner, dialog.message.c_str(), dialog.title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK,
              L""};
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      // The page's own words are not shown: the question is the window's.
      return {MessageBoxW(owner, L"Leave this page?", dialog.title.c_str(), MB_OKCANCEL | MB_ICONWARNING) == IDOK, L""};
    default:
      MessageBoxW(owner, dialog.message.c_str(), dialog.title.c_str(), MB_OK | MB_ICONINFORMATION);
      return {true, L""};
  }
}

}  // namespace

struct FrameGuard::State {
  State(HWND owner, PostTask post) : owner(owner), post(std::move(post)) {}
  HWND owner;
  PostTask post;
};

namespace {

HRESULT on_script_dialog(const std::shared_ptr<FrameGuard::State>& state, ICoreWebView2* webview,
                         ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  // Left without Accept, a dialog answers as cancelled.
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  CoTaskString asking, page, message, default_text;
  if (FAILED(args->get_Kind(&kind)) || FAILED(args->get_Uri(asking.put())) || FAILED(webview->get_Source(page.put()))) {
    return S_OK;
  }
  std::string top = os::narrow(page.get());
  if (!of_top_document_origin(os::narrow(asking.get()), top)) {
    // A leaving prompt is answered as never asked, so that a frame cannot keep the window where
    // it is.
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) args->Accept();
    return S_OK;
  }
  if (!IsWindow(state->owner) || FAILED(args->get_Message(message.put()))) return S_OK;
  args->get_DefaultText(default_text.put());
  ScriptDialog dialog{kind, to_wide(dialog_title(top)), message.get() ? message.get() : L"",
                      default_text.get() ? default_text.get() : L""};
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
  std::weak_ptr<FrameGuard::State> weak = state;
  // Shown once the event has returned: a dialog runs a loop of its own.
  bool posted = state->post([weak, held, deferral, dialog] {
    struct Completion {
      ICoreWebView2Deferral* deferral;
      ~Completion() { deferral->Complete(); }
    } completion{deferral.Get()};
    auto state = weak.lock();
    if (!state) return;
    auto [accepted, text] = show_script_dialog(state->owner, dialog);
    if (!accepted) return;
    if (dialog.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) held->put_ResultText(text.c_str());
    held->Accept();
  });
  if (!posted) deferral->Complete();
  return S_OK;
}

// The runtime's own prompt for a request of the top document's origin; any other's is
// cancelled: its server's words would stand in the window's name. A proxy's challenge names
// the proxy, so it is cancelled too.
HRESULT on_authentication(ICoreWebView2* webview, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  CoTaskString asking, page;
  if (FAILED(args->get_Uri(asking.put())) || FAILED(webview->get_Source(page.put())) ||
      !of_top_document_origin(os::narrow(asking.get()), os::narrow(page.get()))) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

}  // namespace

FrameGuard::FrameGuard(HWND owner, PostTask post) : state_(std::make_shared<State>(owner, std::move(post))) {}
FrameGuard::~FrameGuard() = default;

HRESULT FrameGuard::watch(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webview->get_Settings(&settings);
  if (SUCCEEDED(result)) result = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  if (FAILED(result)) return result;
  std::weak_ptr<State> weak = state_;
  EventRegistrationToken token{};
  result = webview->add_ScriptDialogOpening(
      make_handler<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                   ICoreWebView2ScriptDialogOpeningEventArgs*>(
          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
          [weak](ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            auto state = weak.lock();
            if (!state) return S_OK;
            try {
              return on_script_dialog(state, sender, args);
            } catch (...) {
              // Out of memory: answered as cancelled.
              return S_OK;
            }
          })
          .Get(),
      &token);
  if (FAILED(result)) return result;
  auto webview10 = query<ICoreWebView2_10>(webview, IID_ICoreWebView2_10);
  if (!webview10) return E_NOINTERFACE;
  return webview10->add_BasicAuthenticationRequested(
      make_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2BasicAuthenticationRequestedEventArgs*>(
          IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
          [](ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
            try {
              return on_authentication(sender, args);
            } catch (...) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
          })
          .Get(),
      &token);
}

}  // namespace velko::host::webview2
