#include "host/webview2/web_guards.hpp"

#include <shlobj.h>
#include <shobjidl.h>

#include <utility>

#include "host/downloads.hpp"
#include "host/webview2/download_files.hpp"
#include "host/navigation_rules.hpp"
#include "host/webview2/menu_rules.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {
namespace {

// ---- downloads ----

std::wstring file_name_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

HWND window_of(IUnknown* dialog) {
  HWND window = nullptr;
  if (auto ole = query<IOleWindow>(dialog, IID_IOleWindow)) ole->GetWindow(&window);
  return window;
}

// Keeps the save dialog open until the chosen name is ours: the file is made there before the
// dialog closes, so that a file that is there, or one that appears meanwhile, is never the
// one the download writes over.
class SaveChecks final : public ComObject<IFileDialogEvents> {
 public:
  SaveChecks() : ComObject({IID_IFileDialogEvents}) {}
  const std::wstring& reserved() const { return reserved_; }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* dialog) noexcept override {
    try {
      ComPtr<IShellItem> item;
      PWSTR chosen = nullptr;
      if (FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) return S_FALSE;
      std::wstring path(chosen);
      CoTaskMemFree(chosen);
      ReserveResult result = reserve_file(path);
      if (result.outcome == Reservation::kMade) {
        reserved_ = path;
        return S_OK;
      }
      // The dialog stays open: the user picks another name or cancels.
      std::wstring quoted = L"\u201C" + file_name_of(path) + L"\u201D";
      std::wstring notice =
          result.outcome == Reservation::kTaken
              ? quoted + L" is already there.\n\nChoose another name. The file that is there is kept as it is."
              : quoted + L" cannot be made there: " + to_wide(result.error) + L"\n\nChoose another name or place.";
      MessageBoxW(window_of(dialog), notice.c_str(),
                  result.outcome == Reservation::kTaken ? L"File exists" : L"Cannot save there",
                  MB_OK | MB_ICONWARNING);
    } catch (...) {
      // Out of memory: nothing was made, the dialog stays.
    }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                             FDE_SHAREVIOLATION_RESPONSE* response) override {
    if (response) *response = FDESVR_REFUSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  // Not asked for (no overwrite prompt); refused should it come all the same.
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE* response) override {
    if (response) *response = FDEOR_REFUSE;
    return S_OK;
  }

 private:
  std::wstring reserved_;
};

// The path the user chose, with an empty file of ours already there; empty when cancelled.
std::wstring ask_for_path(HWND owner, std::string_view suggested) {
  std::wstring folder = download_folder();
  if (folder.empty()) return L"";
  std::wstring name = free_download_name(folder, suggested);
  if (name.empty()) return L"";

  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(dialog.GetAddressOf())))) {
    return L"";
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Replacing is never offered; an existing name gets a notice instead (SaveChecks).
  options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN | FOS_NOCHANGEDIR | FOS_DONTADDTORECENT;
  if (FAILED(dialog->SetOptions(options))) return L"";
  dialog->SetTitle(L"Save download");
  ComPtr<IShellItem> start;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(start.GetAddressOf())))) {
    dialog->SetFolder(start.Get());
  }
  dialog->SetFileName(name.c_str());

  ComPtr<SaveChecks> checks;
  checks.Attach(new SaveChecks());
  DWORD cookie = 0;
  if (FAILED(dialog->Advise(checks.Get(), &cookie))) return L"";
  HRESULT shown = dialog->Show(owner);
  dialog->Unadvise(cookie);
  if (SUCCEEDED(shown)) return checks->reserved();
  if (!checks->reserved().empty()) release_unused_file(checks->reserved());
  return L"";
}

}  // namespace

struct DownloadGuard::State {
  State(HWND owner, PostTask post) : owner(owner), post(std::move(post)) {}
  HWND owner;
  PostTask post;
  NavigationRecord navigations;
  // One question at a time: a page that starts downloads in a burst gets one dialog.
  bool dialog_open = false;
};

namespace {

void finish_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation,
                     const std::wstring& path) {
  if (path.empty() || FAILED(args->put_ResultFilePath(path.c_str()))) {
    if (!path.empty()) release_unused_file(path);
    args->put_Cancel(TRUE);
    return;
  }
  // A download that ends before writing leaves our empty file behind; it goes again.
  EventRegistrationToken token{};
  operation->add_StateChanged(
      make_handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>(
          IID_ICoreWebView2StateChangedEventHandler,
          [path](ICoreWebView2DownloadOperation* sender, IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (SUCCEEDED(sender->get_State(&state)) && state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
              release_unused_file(path);
            }
            return S_OK;
          })
          .Get(),
      &token);
}

HRESULT on_download_starting(const std::shared_ptr<DownloadGuard::State>& state, ICoreWebView2* webview,
                             ICoreWebView2DownloadStartingEventArgs* args) {
  // Whatever follows, the webview's own dialog stays away and nothing is saved unasked.
  args->put_Handled(TRUE);
  args->put_Cancel(TRUE);
  ComPtr<ICoreWebView2DownloadOperation> operation;
  CoTaskString address, page, suggested;
  if (FAILED(args->get_DownloadOperation(&operation)) || !operation || FAILED(operation->get_Uri(address.put())) ||
      FAILED(webview->get_Source(page.put()))) {
    return S_OK;
  }
  std::string url = os::narrow(address.get()), top = os::narrow(page.get());
  DownloadSource source = state->navigations.source_of(url);
  DownloadStart start{
      .url = url, .top_document_url = top, .fetch_dest = source.fetch_dest, .fetch_site = source.fetch_site};
  if (state->dialog_open || !IsWindow(state->owner)) return S_OK;
  start.data_link_of_top_document = url.starts_with("data:") && state->navigations.take_data_link(url);
  if (judge_download(start) == DownloadVerdict::kRefuse) return S_OK;

  // The webview's default path ends in the name it suggests (from the response or the address).
  args->get_ResultFilePath(suggested.put());
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;
  ComPtr<ICoreWebView2DownloadStartingEventArgs> held(args);
  std::weak_ptr<DownloadGuard::State> weak = state;
  std::string name = os::narrow(suggested.get());
  state->dialog_open = true;
  bool posted = state->post([weak, held, operation, deferral, name] {
    // Completes the deferral on every way out, the download cancelled unless a path was set.
    struct Completion {
      ICoreWebView2Deferral* deferral;
      ~Completion() { deferral->Complete(); }
    } completion{deferral.Get()};
    auto state = weak.lock();
    if (!state) return;
    std::wstring path;
    try {
      path = ask_for_path(state->owner, name);
    } catch (...) {
      // Out of memory: cancelled.
    }
    state->dialog_open = false;
    if (!path.empty()) held->put_Cancel(FALSE);
    finish_download(held.Get(), operation.Get(), path);
  });
  if (!posted) {
    state->dialog_open = false;
    deferral->Complete();
  }
  return S_OK;
}

}  // namespace

DownloadGuard::DownloadGuard(HWND owner, PostTask post) : state_(std::make_shared<State>(owner, std::move(post))) {}
DownloadGuard::~DownloadGuard() = default;

void DownloadGuard::note_data_link(std::string_view url) { state_->navigations.note_data_link(url); }

HRESULT DownloadGuard::watch(ICoreWebView2* webview) {
  auto webview4 = query<ICoreWebView2_4>(webview, IID_ICoreWebView2_4);
  if (!webview4) return E_NOINTERFACE;
  std::weak_ptr<State> weak = state_;
  EventRegistrationToken token{};

  // The webview tells neither which frame a download came from nor its fetch metadata; the
  // navigations it reported before tell what they can (see NavigationRecord).
  auto record = [weak](Navigator navigator) {
    return make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [weak, navigator](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          auto state = weak.lock();
          CoTaskString uri;
          if (!state || FAILED(args->get_Uri(uri.put()))) return S_OK;
          ComPtr<ICoreWebView2HttpRequestHeaders> headers;
          if (FAILED(args->get_RequestHeaders(&headers))) headers.Reset();
          state->navigations.note(navigator, os::narrow(uri.get()), header_value(headers.Get(), L"Sec-Fetch-Site"));
          return S_OK;
        });
  };
  HRESULT result = webview->add_NavigationStarting(record(Navigator::kTopDocument).Get(), &token);
  if (SUCCEEDED(result)) result = webview->add_FrameNavigationStarting(record(Navigator::kFrame).Get(), &token);
  if (SUCCEEDED(result)) {
    result = webview->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
            IID_ICoreWebView2ContentLoadingEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
              if (auto state = weak.lock()) state->navigations.top_document_changed();
              return S_OK;
            })
            .Get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    result =
        webview4->add_DownloadStarting(make_handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                                    ICoreWebView2DownloadStartingEventArgs*>(
                                           IID_ICoreWebView2DownloadStartingEventHandler,
                                           [weak](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) {
                                             if (auto state = weak.lock())
                                               return on_download_starting(state, sender, args);
                                             args->put_Handled(TRUE);
                                             args->put_Cancel(TRUE);
                                             return S_OK;
                                           })
                                           .Get(),
                                       &token);
  }
  if (FAILED(result)) return result;

  // Setting Handled keeps the flyout closed; should it open all the same, it is closed again:
  // it would let the page's files be opened from it.
  if (auto webview9 = query<ICoreWebView2_9>(webview, IID_ICoreWebView2_9)) {
    webview9->add_IsDefaultDownloadDialogOpenChanged(
        make_handler<ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler, ICoreWebView2*, IUnknown*>(
            IID_ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler,
            [](ICoreWebView2* sender, IUnknown*) {
              auto view = query<ICoreWebView2_9>(sender, IID_ICoreWebView2_9);
              BOOL open = FALSE;
              if (view && SUCCEEDED(view->get_IsDefaultDownloadDialogOpen(&open)) && open) {
                view->CloseDefaultDownloadDialog();
              }
              return S_OK;
            })
            .Get(),
        &token);
  }
  return S_OK;
}

// ---- the application's own pages, popups ----

struct NavigationGuard::State {
  HostNavigation host;
};

namespace {

// Cancelled where the webview's answers cannot be read: nothing unknown reaches the pages.
NavigationVerdict judge_start(HostNavigation* host, Navigator navigator, ICoreWebView2* webview,
                              ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return NavigationVerdict::kCancel;
  std::string url = os::narrow(uri.get()), top;
  CoTaskString source;
  if (SUCCEEDED(webview->get_Source(source.put()))) top = os::narrow(source.get());
  bool asked = false;
  // Unknown counts as a redirect: the server's answer, never the host's or a page's own step.
  BOOL redirected = TRUE;
  if (navigator == Navigator::kTopDocument) {
    asked = host && SUCCEEDED(args->get_IsRedirected(&redirected)) && !redirected && host->claim(url);
  }
  return judge_navigation({.url = url,
                           .navigator = navigator,
                           .top_document_url = top,
                           .asked_by_host = asked,
                           .redirected = redirected != FALSE});
}

}  // namespace

NavigationGuard::NavigationGuard() : state_(std::make_shared<State>()) {}
NavigationGuard::~NavigationGuard() = default;

HRESULT NavigationGuard::navigate(ICoreWebView2* webview, std::string_view url) {
  // Before the call: the webview may announce the navigation before Navigate returns.
  state_->host.expect(url);
  HRESULT result = webview->Navigate(to_wide(url).c_str());
  if (FAILED(result)) state_->host.forget();
  return result;
}

HRESULT NavigationGuard::watch(ICoreWebView2* webview) {
  std::weak_ptr<State> weak = state_;
  EventRegistrationToken token{};
  auto judge = [weak](Navigator navigator) {
    return make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [weak, navigator](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
          auto state = weak.lock();
          NavigationVerdict verdict = NavigationVerdict::kCancel;
          try {
            verdict = judge_start(state ? &state->host : nullptr, navigator, sender, args);
          } catch (...) {
            // Out of memory: cancelled.
          }
          if (verdict == NavigationVerdict::kCancel) args->put_Cancel(TRUE);
          return S_OK;
        });
  };
  HRESULT result = webview->add_NavigationStarting(judge(Navigator::kTopDocument).Get(), &token);
  if (SUCCEEDED(result)) result = webview->add_FrameNavigationStarting(judge(Navigator::kFrame).Get(), &token);
  if (FAILED(result)) return result;
  // Handled with no new window given: the page's window.open gets an object that loads nothing,
  // and no window opens.
  return webview->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                                      ICoreWebView2NewWindowRequestedEventArgs*>(
                                             IID_ICoreWebView2NewWindowRequestedEventHandler,
                                             [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                               args->put_Handled(TRUE);
                                               return S_OK;
                                             })
                                             .Get(),
                                         &token);
}

}  // namespace velko::host::webview2
