// The stand-in's environment, controller, webview and settings, and the page the script plays
// in the webview.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "events.hpp"
#include "standin.hpp"
#include "stubs.hpp"

namespace standin {

// Models a WebView2 webview for tests, so a host program can drive the COM interfaces while a
// script plays the page's side. Host calls enter through the overridden interface methods, which
// keep settings, request filters, scripts and event handlers; the page's side enters through the
// page_, frame_ and raise_ methods, whose events are meant for the handlers the host registered.
// Handlers therefore have to be added before the script triggers the event they wait for. Settings
// logs each change before storing it, and summary() gives the values as one text. Event
// registration is refused once the webview is unusable, while removal stays possible.
class Settings final : public Object<Stub_ICoreWebView2Settings9> {
 public:
  Settings();
  // Every value, for the log: what the program set before the first document.
  std::string summary() const;

// Makes the field, the getter and the setter of one BOOL setting from its name.
// STANDIN_SETTING(IsScriptEnabled, TRUE) gives IsScriptEnabled_ starting at TRUE,
// get_IsScriptEnabled and put_IsScriptEnabled, and the log line gets its name from the same
// argument, so the three cannot drift apart. In the getter the comma expression stores the value
// first and then yields S_OK; a null pointer gives E_POINTER and nothing is written. `override`
// makes a misspelt setting name a compile error instead of a new, unused method.
#define STANDIN_SETTING(Name, initial)                                                                                \
  BOOL Name##_ = initial;                                                                                             \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return value ? (*value = Name##_, S_OK) : E_POINTER; } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                                         \
    STANDIN_ON_UI_THREAD("Settings::put_" #Name);                                                                     \
    log("Settings::put_" #Name "(" + yes_no(value) + ")");                                                            \
    Name##_ = value;                                                                                                  \
    return S_OK;                                                                                                      \
  }
  // The runtime's defaults.
  STANDIN_SETTING(IsScriptEnabled, TRUE)
  STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_SETTING(AreHostObjectsAllowed, TRUE)
  STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_SETTING(IsPasswordAutosaveEnabled, FALSE)
  STANDIN_SETTING(IsGeneralAutofillEnabled, TRUE)
  STANDIN_SETTING(IsPinchZoomEnabled, TRUE)
  STANDIN_SETTING(IsSwipeNavigationEnabled, TRUE)
  STANDIN_SETTING(IsReputationCheckingRequired, TRUE)
  STANDIN_SETTING(IsNonClientRegionSupportEnabled, FALSE)
#undef STANDIN_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return co_string(user_agent_, value); }
  // The log line is written before the field changes, so the log shows the order of the program's
  // calls.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    STANDIN_ON_UI_THREAD("Settings::put_UserAgent");
    log("Settings::put_UserAgent(" + narrow(value) + ")");
    // The test keeps a null pointer out of the std::wstring assignment, where it would be
    // undefined behaviour.
    user_agent_ = value ? value : L"";
    return S_OK;
  }
  // Same contract as the BOOL getters: a null pointer gives E_POINTER, otherwise the value is
  // stored and S_OK returned.
  HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
    return value ? (*value = hidden_pdf_items_, S_OK) : E_POINTER;
  }
  // Written out by hand because the value is a set of flags and not a BOOL. The log shows it as a
  // plain number: SAVE (1) combined with PRINT (2) is logged as 3.
  HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
    STANDIN_ON_UI_THREAD("Settings::put_HiddenPdfToolbarItems");
    log("Settings::put_HiddenPdfToolbarItems(" + std::to_string(value) + ")");
    hidden_pdf_items_ = value;
    return S_OK;
  }

 private:
  // What get_UserAgent reports until the program puts its own; a later put replaces the whole
  // string and does not append to it.
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";
  COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

// One registration of the host for WebResourceRequested. In WebView2 the event is raised only for
// requests that match a filter, so a handler without a filter sees nothing.
struct ResourceFilter {
  std::wstring uri;
  // Has no initial value, unlike the two members below, so whoever creates a filter must set it.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  // Only with the newer form; the deprecated one raises the event for the main frame and its
  // same-origin frames only.
  bool with_source_kinds = false;
  // A set of flags, so several kinds of source can be combined in one filter. It has a value even
  // when with_source_kinds is false, so that flag has to be read first to tell which form the host
  // used.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kinds = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

// What a page request came to: the status the page sees (0: it failed in the page), and what
// of the answer its script may read.
struct RequestOutcome {
  // A default-constructed outcome is thus a failed request: status 0, nothing readable and an
  // empty body.
  int status = 0;
  // Separate from status, because under CORS a request can be answered while the page's script is
  // still barred from reading the answer. It starts false, so reading has to be granted
  // explicitly.
  bool readable = false;
  std::string body;
  HeaderMap headers;  // the response's
};

// The webview as the host holds it, and the page inside it. Many page-side methods take a `done`
// callback and return nothing, because in WebView2 a handler may take a deferral and decide after
// it has returned; a caller must continue from `done` and not from the line after the call. The
// callbacks are taken by value, so they can outlive the caller's stack frame, and whatever they
// capture has to live as long.
class WebView final : public Object<Stub_ICoreWebView2_22> {
 public:
  explicit WebView(int number);
  // The pointer to pass where an event wants its sender. No reference is added, so the caller
  // borrows it and must AddRef to keep it.
  ICoreWebView2* self() { return static_cast<ICoreWebView2*>(this); }
  int number() const { return number_; }
  bool closed() const { return closed_; }
  // Raised ProcessFailed for the browser process, or its controller was closed.
  void close(const char* why);

  // --- the page ---
  // A navigation of the top-level document that the page starts (a link, `location`), with
  // the address a server redirects it to, if any.
  void page_navigation(std::wstring uri, std::wstring redirect_to, bool error_page, std::function<void()> done);
  // WebView2 reports a frame's navigation through FrameNavigationStarting and
  // FrameNavigationCompleted, which have their own handler lists below; a host that listens only
  // to the top-level events does not see it.
  void frame_navigation(std::wstring uri, std::wstring redirect_to, std::function<void()> done);
  // A request of the page or of one of its frames (`frame` empty: the top-level document), with
  // the headers the page set. A cross-origin request to a registered scheme with a header that
  // is not CORS-safelisted is sent only after its preflight has been admitted.
  void page_request(std::wstring method, std::wstring uri, std::wstring origin, std::wstring frame, std::string body,
                    BodyStream::End end, std::size_t end_at, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    std::function<void(RequestOutcome)> done, HeaderMap page_headers = {}, bool preflighted = false);
  // `source` is the address of the document that posts, which a host can compare before it acts on
  // the text. There is no `done`, as WebView2 offers no deferral for this event.
  void raise_web_message(const std::wstring& source, const std::wstring& text);
  // Takes no `done`, unlike the download and dialog methods, so the caller is not told here when
  // the host has settled the request.
  void raise_new_window(const std::wstring& uri);
  void raise_download(const std::wstring& uri, const std::wstring& name, std::function<void()> done);
  // In WebView2 the kind decides what the host can still do: after a renderer exit it may reload,
  // but after the browser process exits the webview is closed and has to be created anew.
  void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, const std::string& name);
  // WebView2 raises ScriptDialogOpening only while AreDefaultScriptDialogsEnabled is FALSE.
  // Settings starts it at TRUE, so a host has to turn it off to handle dialogs itself.
  void raise_script_dialog(const std::wstring& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                           std::function<void()> done);
  // `user` tells a request that follows a user gesture from one the page makes on its own; a host
  // may decide differently for the two.
  void raise_permission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user,
                        std::function<void()> done);
  void raise_basic_authentication(const std::wstring& uri, const std::wstring& challenge, std::function<void()> done);
  // `origin` is who asks for the launch and `uri` what is to be launched; the two must not be
  // swapped, and both being wide strings the compiler will not notice.
  void raise_external_scheme(const std::wstring& uri, const std::wstring& origin, bool user,
                             std::function<void()> done);
  // `target`: page, link, image, field or selection, each with the runtime's own items for it.
  void raise_context_menu(const std::string& target, std::function<void()> done);
  // A key the user presses in the page (`ctrl+r`, `f12`...); false for a name the stand-in lacks.
  bool press_key(const std::string& name);
  // Returns a reference to the member, so its text changes with the next change of source_. Copy
  // it to compare the addresses before and after a navigation.
  const std::wstring& source() const { return source_; }
  // What the host posted to the page, in order.
  const std::vector<std::string>& posted() const { return posted_; }

  // The controller raises AcceleratorKeyPressed for its webview; it is the event's sender.
  ICoreWebView2Controller* controller_ = nullptr;
  // Public because in WebView2 the host subscribes to this event on the controller, while
  // press_key is a method of the webview. It is the one list here without a STANDIN_EVENT line.
  // controller_ beside it is a plain pointer that holds no reference.
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_{"AcceleratorKeyPressed"};

  // --- ICoreWebView2 and the newer interfaces the stand-in keeps ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  // In WebView2 a success code means only that the navigation was accepted. Whether the document
  // loaded is learnt from NavigationCompleted.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  // In WebView2 the script runs in documents created after it is registered, not in the current
  // one. The handler receives the id that RemoveScriptToExecuteOnDocumentCreated needs, so a host
  // that wants to remove the script must keep it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  // The page receives a string here, whereas PostWebMessageAsJson delivers the parsed value.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  // WebView2 finds the filter to remove by its arguments, so they must equal those it was added
  // with.
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* open) override;
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override;
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override;
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* text) override;

// Makes the add_ and remove_ pair of one event over its handler list. Adding is refused with
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), which is 0x8007139F, when usable() says no. Removing
// skips that check, so a host can still unregister its handlers while it tears down a closed
// webview. `list` may name a member declared further down, because bodies inside a class see all
// its members.
#define STANDIN_EVENT(Name, Handler, list)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    if (!usable("add_" #Name)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);                     \
    return list.add(handler, token);                                                               \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return list.remove(token); }
  // The frame events share their handler types with the top-level ones, so a wrong list in one of
  // these lines would still compile and send the handlers to the wrong event.
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed_)
  STANDIN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, history_changed_)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
  STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, frame_navigation_completed_)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, script_dialog_opening_)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested_)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
  STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, document_title_changed_)
  STANDIN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                full_screen_changed_)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, web_resource_requested_)
  STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, window_close_requested_)
  STANDIN_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler, dom_content_loaded_)
  STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created_)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting_)
  STANDIN_EVENT(IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler,
                download_dialog_changed_)
  STANDIN_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler,
                basic_authentication_requested_)
  STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, context_menu_requested_)
  STANDIN_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler, status_bar_text_changed_)
  STANDIN_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                launching_external_uri_scheme_)
#undef STANDIN_EVENT

 private:
  // What is remembered of a registered script: its id, its first line and its size. The record
  // does not hold the full text.
  struct DocumentScript {
    std::wstring id;
    std::string first_line;
    std::size_t bytes;
  };
  // False, logged, on another thread or once the webview is closed.
  bool usable(const char* what);
  void load(std::wstring uri, bool by_host, std::wstring redirect_to, bool error_page, std::function<void()> done);
  // WebView2's order for a new document is SourceChanged, ContentLoading, HistoryChanged,
  // DOMContentLoaded, then NavigationCompleted. The navigation id is passed along so that a host
  // can match these events to one navigation.
  void commit(const std::wstring& uri, bool error_page, UINT64 navigation, std::function<void()> done);
  void raise_navigation_completed(bool frame, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation);
  // The answer is a bool because a NavigationStarting handler can cancel. WebView2 raises that
  // event again for a redirect under the same id: navigation 1 to A that is sent on to B asks
  // twice, both times with 1, and only the second time with `redirected` true. A host can
  // therefore allow A and still refuse B.
  bool navigation_allowed(bool frame, const std::wstring& uri, bool redirected, bool user, UINT64 navigation);
  void log_first_navigation(const std::wstring& uri);

  int number_;
  bool closed_ = false;
  // Kept per webview and not per process, so each new webview starts with its own first navigation
  // still to be logged.
  bool first_navigation_logged_ = false;
  // Held as the concrete class and not as the interface, since summary() is not part of
  // ICoreWebView2Settings. The reference keeps the settings alive at least as long as the webview.
  ComPtr<Settings> settings_;
  // The address WebView2 also reports before the first navigation.
  std::wstring source_ = L"about:blank";
  int document_ = 0;
  std::vector<std::wstring> frames_;
  std::vector<DocumentScript> scripts_;
  // Kept apart from the size of scripts_, because registering a script and reporting its
  // completion are two separate steps.
  std::size_t scripts_completed_ = 0;
  std::vector<ResourceFilter> filters_;
  // Narrow strings, although the host posts wide ones, so the text has to be converted on its way
  // in. A reference to an element does not survive the vector growing; keep an index or a copy.
  std::vector<std::string> posted_;
  // Starts at 1, so the first navigation's id differs from zero.
  UINT64 next_navigation_ = 1;
  BOOL download_dialog_open_ = FALSE;
  BOOL muted_ = FALSE;

  // The name in each list is typed by hand and not taken from STANDIN_EVENT, so renaming an event
  // means changing it in both places.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_{"NavigationStarting"};
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_{"ContentLoading"};
  Handlers<ICoreWebView2SourceChangedEventHandler> source_changed_{"SourceChanged"};
  Handlers<ICoreWebView2HistoryChangedEventHandler> history_changed_{"HistoryChanged"};
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_{"NavigationCompleted"};
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_{"FrameNavigationStarting"};
  Handlers<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed_{"FrameNavigationCompleted"};
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_{"ScriptDialogOpening"};
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_{"PermissionRequested"};
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_{"ProcessFailed"};
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_{"WebMessageReceived"};
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_{"NewWindowRequested"};
  Handlers<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_{"DocumentTitleChanged"};
  Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_{
      "ContainsFullScreenElementChanged"};
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_{"WebResourceRequested"};
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_{"WindowCloseRequested"};
  Handlers<ICoreWebView2DOMContentLoadedEventHandler> dom_content_loaded_{"DOMContentLoaded"};
  Handlers<ICoreWebView2FrameCreatedEventHandler> frame_created_{"FrameCreated"};
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_{"DownloadStarting"};
  Handlers<ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler> download_dialog_changed_{
      "IsDefaultDownloadDialogOpenChanged"};
  Handlers<ICoreWebView2BasicAuthenticationRequestedEventHandler> basic_authentication_requested_{
      "BasicAuthenticationRequested"};
  Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested_{"ContextMenuRequested"};
  Handlers<ICoreWebView2StatusBarTextChangedEventHandler> status_bar_text_changed_{"StatusBarTextChanged"};
  Handlers<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external_uri_scheme_{
      "LaunchingExternalUriScheme"};
};

// The page script's names of permission and dialog kinds, and the log's.
const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& permission_kinds();
// Returned as const, so look names up with find(): operator[] does not compile on a const map, and
// a name that is not in it has to be handled by the caller.
const std::map<std::string, COREWEBVIEW2_SCRIPT_DIALOG_KIND>& dialog_kinds();
// The opposite direction of permission_kinds(): from the kind to the text. A kind added to one has
// to be added to the other, or the script and the log no longer agree on its name.
std::string permission_name(COREWEBVIEW2_PERMISSION_KIND kind);
std::string dialog_name(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind);

// The webview the script plays in: the newest one that is not closed.
WebView* current_webview();
// The window the program gave the newest controller.
HWND controller_parent();

// Starts the page script once the first document has loaded (page_script.cpp).
void start_page_script();
// The secret the host last gave the page for the bulk lane, read from the host's answers.
void note_posted_text(const std::string& text);

// The loader's entry point (loader.cpp calls it once the thread is checked).
HRESULT create_environment(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace standin
