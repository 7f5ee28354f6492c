#include "host/webview2/crash_recovery.hpp"

#include <utility>

#include "host/recovery_plan.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {

struct CrashRecovery::State {
  State(HWND window, std::string first_url, PostTask post, ReplaceWebview replace, Navigate navigate,
        RestartBudget::Clock::duration long_hang)
      : window(window),
        last_url(std::move(first_url)),
        post(std::move(post)),
        replace(std::move(replace)),
        navigate(std::move(navigate)),
        plan(long_hang) {}
  HWND window;
  std::string last_url;
  PostTask post;
  ReplaceWebview replace;
  Navigate navigate;
  RecoveryPlan plan;
  // The message is painted by the window: there is no webview left to show it.
  bool painted = false;
};

namespace {

ProcessFailure failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return ProcessFailure::kBrowserExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return ProcessFailure::kRenderExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return ProcessFailure::kRenderUnresponsive;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return ProcessFailure::kFrameRenderExited;
    default: return ProcessFailure::kOther;
  }
}

void paint_in_window(CrashRecovery::State& state) {
  state.painted = true;
  InvalidateRect(state.window, nullptr, TRUE);
}

// Asked over the window once the page has hung for long. Cancel, the default, keeps waiting:
// an Enter meant for the page must not throw away what the voter typed.
constexpr wchar_t kHangTitle[] = L"The page is not responding / صفحه پاسخ نمی‌دهد";
// The formatter measures the Persian in bytes and would keep cutting it.
// clang-format off
constexpr wchar_t kHangText[] =
    L"The page has not responded for a while. Choose OK to load it again; what was typed on it will be "
    L"lost. Choose Cancel to keep waiting.\n\n"
    L"صفحه مدتی است که پاسخ نمی‌دهد. با «تأیید» صفحه دوباره بارگذاری می‌شود و آنچه در آن نوشته‌اید از "
    L"دست می‌رود؛ با «لغو» منتظر می‌مانید.";
// clang-format on

void offer_reload(CrashRecovery::State& state, ICoreWebView2* webview) {
  int choice = MessageBoxW(state.window, kHangText, kHangTitle, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  OfferAnswer answer = choice == IDOK ? OfferAnswer::kLoadAgain : OfferAnswer::kKeepWaiting;
  // The dialog is modal: the page may have been replaced, or its process ended, meanwhile.
  if (state.plan.answer(answer, RestartBudget::Clock::now()) == Recovery::kLoadAgain) {
    state.navigate(webview, state.last_url);
  }
}

void on_process_failed(const std::shared_ptr<CrashRecovery::State>& state, ICoreWebView2* webview,
                       ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  ProcessFailure failure = failure_of(kind);
  Recovery recovery = Recovery::kNone;
  try {
    recovery = state->plan.after(failure, RestartBudget::Clock::now());
  } catch (...) {
    // Out of memory: no restart; the message where the page is lost.
    bool page_lost = failure == ProcessFailure::kBrowserExited || failure == ProcessFailure::kRenderExited;
    if (page_lost) recovery = Recovery::kGiveUp;
  }
  if (recovery == Recovery::kNone) return;

  std::weak_ptr<CrashRecovery::State> weak = state;
  ComPtr<ICoreWebView2> view(webview);
  bool browser_gone = failure == ProcessFailure::kBrowserExited;
  bool posted = state->post([weak, view, recovery, browser_gone] {
    auto state = weak.lock();
    if (!state) return;
    if (browser_gone) {
      ComPtr<ICoreWebView2> fresh = state->replace(recovery == Recovery::kRecreateWebview);
      if (!fresh) return paint_in_window(*state);
      state->navigate(fresh.Get(), state->last_url);
    } else if (recovery == Recovery::kLoadAgain) {
      state->navigate(view.Get(), state->last_url);
    } else if (recovery == Recovery::kOfferReload) {
      offer_reload(*state, view.Get());
    } else {
      // The message is on no origin of the page's and can call nothing.
      view->NavigateToString(to_wide(gave_up_page()).c_str());
    }
  });
  if (!posted && browser_gone) paint_in_window(*state);
  // Not asked now, so asked again after another long hang.
  if (!posted && recovery == Recovery::kOfferReload) {
    state->plan.answer(OfferAnswer::kKeepWaiting, RestartBudget::Clock::now());
  }
}

}  // namespace

CrashRecovery::CrashRecovery(HWND window, std::string first_url, PostTask post, ReplaceWebview replace,
                             Navigate navigate, std::chrono::milliseconds long_hang)
    : state_(std::make_shared<State>(window, std::move(first_url), std::move(post), std::move(replace),
                                     std::move(navigate), long_hang)) {}
CrashRecovery::~CrashRecovery() = default;

HRESULT CrashRecovery::watch(ICoreWebView2* webview) {
  std::weak_ptr<State> weak = state_;
  EventRegistrationToken token{};
  HRESULT result = webview->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [weak](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) {
            auto state = weak.lock();
            if (state) state->plan.document_changed();
            BOOL error_page = FALSE;
            CoTaskString source;
            // The webview's own error page after a crash, and the message, keep the page's
            // address as the one to load again.
            if (!state || state->plan.gave_up() || FAILED(args->get_IsErrorPage(&error_page)) || error_page ||
                FAILED(sender->get_Source(source.put()))) {
              return S_OK;
            }
            std::string url = os::narrow(source.get());
            // A new webview's empty document is nothing to come back to.
            if (url != "about:blank") state->last_url = std::move(url);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return result;
  return webview->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [weak](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
            if (auto state = weak.lock()) on_process_failed(state, sender, args);
            return S_OK;
          })
          .Get(),
      &token);
}

bool CrashRecovery::paint(unsigned dpi) {
  if (!state_->painted) return false;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(state_->window, &paint);
  if (!dc) return true;
  RECT area{};
  GetClientRect(state_->window, &area);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The sizes and margin of the page the Linux window shows, in logical pixels.
  auto pixels = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi), 96); };
  InflateRect(&area, -pixels(54), -pixels(54));
  auto font = [&](int size, int weight) {
    return CreateFontW(-pixels(size), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
  };
  HFONT heading = font(25, FW_BOLD), body = font(18, FW_NORMAL);
  SetTextColor(dc, RGB(0x22, 0x22, 0x22));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ previous = SelectObject(dc, heading);
  for (const GaveUpMessage& message : kGaveUpMessages) {
    const UINT direction = message.right_to_left ? DT_RIGHT | DT_RTLREADING : DT_LEFT;
    SelectObject(dc, heading);
    std::wstring text = to_wide(message.heading);
    RECT measured = area;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT | direction);
    DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX | direction);
    area.top = measured.bottom + pixels(18);
    SelectObject(dc, body);
    text = to_wide(message.text);
    measured = area;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT | direction);
    DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX | direction);
    area.top = measured.bottom + pixels(36);
  }
  SelectObject(dc, previous);
  DeleteObject(heading);
  DeleteObject(body);
  EndPaint(state_->window, &paint);
  return true;
}

}  // namespace velko::host::webview2
