// The environment, its controllers and webviews, as the runtime documents them, and the page
// the script plays: documents, frames, requests and the events they raise.
#include "webview.hpp"

#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace standin {
namespace {

// Holds one reference to each webview for the life of the program: entries are added and not taken
// out, not even when a webview closes. The raw pointer from current_webview() and the numbering in
// CreateCoreWebView2Controller both rest on that.
std::vector<ComPtr<WebView>> g_views;  // the newest last
HWND g_parent = nullptr;
// Counts the calls to AddScriptToExecuteOnDocumentCreated across all webviews, so the script
// numbers in the log and in VELKO_WV2_FAIL_SCRIPT run on from one webview to the next.
int g_script_adds = 0;

// One table serves both directions: a name is looked up by key, and name_of() searches the values
// to turn a kind back into its name. The map is a function static, built on first use, so the
// reference handed out stays valid.
const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& kinds_of_permissions() {
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"unknown", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION},
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"other-sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
      {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
      {"multiple-automatic-downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
      {"file-read-write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
      {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
      {"local-fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
      {"midi-sysex", COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
      {"window-management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT},
      {"persistent-storage", COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE},
  };
  return kinds;
}

const std::map<std::string, COREWEBVIEW2_SCRIPT_DIALOG_KIND>& kinds_of_dialogs() {
  static const std::map<std::string, COREWEBVIEW2_SCRIPT_DIALOG_KIND> kinds = {
      {"alert", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT},
      {"confirm", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM},
      {"prompt", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT},
      {"beforeunload", COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD},
  };
  return kinds;
}

// A linear search by value, since the maps are keyed by name. A value missing from the table still
// gives a usable log text: a kind numbered 99 would come out as "kind 99".
template <class Kind>
std::string name_of(const std::map<std::string, Kind>& kinds, Kind kind) {
  for (const auto& [name, value] : kinds) {
    if (value == kind) return name;
  }
  return "kind " + std::to_string(kind);
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Names just the contexts that matter to the log; a context without a case of its own, such as a
// stylesheet, is logged as OTHER, so two different contexts can read the same there.
const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  switch (context) {
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL: return "ALL";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT: return "DOCUMENT";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH: return "FETCH";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST: return "XML_HTTP_REQUEST";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE: return "IMAGE";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT: return "SCRIPT";
    default: return "OTHER";
  }
}

// Reads the stream to its end in 4096-byte pieces. A null stream gives an empty string, and a read
// that fails part way ends the loop with the bytes gathered so far.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  // The stream's position is shared with whoever filled or read it before, so reading has to begin
  // by going back to byte 0.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Gives the user's Downloads folder, or an empty string when the shell cannot name it;
// raise_download() then builds its default path from the empty folder.
std::wstring downloads_folder() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder))) path = folder;
  // The shell's documentation asks for the buffer to be freed whether or not the call succeeded,
  // and freeing a null pointer does nothing, so this stands outside the condition.
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

// These four functions are the way into the tables above for code outside this source file,
// because the functions that own the tables sit in an unnamed namespace.
const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& permission_kinds() { return kinds_of_permissions(); }
const std::map<std::string, COREWEBVIEW2_SCRIPT_DIALOG_KIND>& dialog_kinds() { return kinds_of_dialogs(); }
std::string permission_name(COREWEBVIEW2_PERMISSION_KIND kind) { return name_of(kinds_of_permissions(), kind); }
std::string dialog_name(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) { return name_of(kinds_of_dialogs(), kind); }

// ------------------------------------------------------------------------------------ settings

Settings::Settings()
    : Object("Settings", {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                          &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                          &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9}) {}

// Writes the switches as "Name=1" or "Name=0" parted by single spaces, in a fixed order, so that
// two logs can be compared as text. log_first_navigation() puts the result on one line.
std::string Settings::summary() const {
  std::string text;
  auto add = [&text](const char* name, BOOL value) {
    // The separator goes before a pair and is left out while the text is still empty, so the line
    // has no space at either end.
    text += std::string(text.empty() ? "" : " ") + name + "=" + (value ? "1" : "0");
  };
  add("IsScriptEnabled", IsScriptEnabled_);
  add("IsWebMessageEnabled", IsWebMessageEnabled_);
  add("AreDefaultScriptDialogsEnabled", AreDefaultScriptDialogsEnabled_);
  add("IsStatusBarEnabled", IsStatusBarEnabled_);
  add("AreDevToolsEnabled", AreDevToolsEnabled_);
  add("AreDefaultContextMenusEnabled", AreDefaultContextMenusEnabled_);
  add("AreHostObjectsAllowed", AreHostObjectsAllowed_);
  add("IsZoomControlEnabled", IsZoomControlEnabled_);
  add("IsBuiltInErrorPageEnabled", IsBuiltInErrorPageEnabled_);
  add("AreBrowserAcceleratorKeysEnabled", AreBrowserAcceleratorKeysEnabled_);
  add("IsPasswordAutosaveEnabled", IsPasswordAutosaveEnabled_);
  add("IsGeneralAutofillEnabled", IsGeneralAutofillEnabled_);
  add("IsPinchZoomEnabled", IsPinchZoomEnabled_);
  add("IsSwipeNavigationEnabled", IsSwipeNavigationEnabled_);
  add("IsReputationCheckingRequired", IsReputationCheckingRequired_);
  add("IsNonClientRegionSupportEnabled", IsNonClientRegionSupportEnabled_);
  return text;
}

// ------------------------------------------------------------------------------------- webview

namespace {

// Builds the list of interface identifiers that the Object base is given for a webview. Entry n of
// the table is level n + 1, so the order of the table is part of its meaning and a new interface
// belongs at the end.
std::vector<const IID*> webview_interfaces() {
  // The webview answers ICoreWebView2 up to the level the switch allows, as an older runtime
  // would.
  static const IID* const kAll[] = {
      &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
      &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
      &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
      &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
      &IID_ICoreWebView2_21, &IID_ICoreWebView2_22};
  // Level 0 becomes 1, so the plain ICoreWebView2 is there in any case, and a level beyond the
  // table becomes 22. With level 10 the list ends at ICoreWebView2_10.
  std::size_t level = std::clamp<std::size_t>(runtime().webview_interfaces, 1, std::size(kAll));
  return std::vector<const IID*>(kAll, kAll + level);
}

}  // namespace

// The interface list is read from runtime() once, here, so a later change of the level does not
// alter a webview that already exists. The settings object is made with the webview and stays the
// same one across navigations.
WebView::WebView(int number) : Object("WebView", webview_interfaces()), number_(number), settings_(make<Settings>()) {}

// Closing sets a flag and does not destroy the object. Work posted earlier may still hold a
// reference and run afterwards; it finds closed_ set and gives up. A second close is ignored, so
// the log keeps the first reason.
void WebView::close(const char* why) {
  if (closed_) return;
  closed_ = true;
  log("WebView#" + std::to_string(number_) + " closed: " + why);
}

// Answers whether a host call may go on, and logs a call on a closed webview under the webview's
// number. The thread is checked first, so that closed_ is not read from a thread that has no
// business here.
bool WebView::usable(const char* what) {
  const std::string name = "WebView#" + std::to_string(number_) + "::" + what;
  if (!on_ui_thread(name.c_str())) return false;
  if (closed_) {
    log("CLOSED " + name + " on a closed webview");
    return false;
  }
  return true;
}

// Guards the host's calls with two different errors: RPC_E_WRONG_THREAD for a call from another
// thread, ERROR_INVALID_STATE for one on a closed webview. usable() answers false for both, so the
// thread is asked about separately first. The macro returns from the method that uses it, which
// must therefore return an HRESULT.
#define STANDIN_USABLE(what)                                           \
  do {                                                                 \
    if (!on_ui_thread(what)) return RPC_E_WRONG_THREAD;                \
    if (!usable(what)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); \
  } while (0)

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  STANDIN_USABLE("get_Settings");
  if (!settings) return E_POINTER;
  return hand_out(settings_, settings);
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  STANDIN_USABLE("get_Source");
  return co_string(source_, uri);
}

// Records the state the host had set up by its first navigation: scripts, event handlers, resource
// filters and settings, one log line for each. Navigate() and NavigateToString() call it before
// they post the load, so it shows what was in place at the call, not what was added while the load
// waited.
void WebView::log_first_navigation(const std::wstring& uri) {
  first_navigation_logged_ = true;
  const std::string name = "FIRST-NAVIGATE webview#" + std::to_string(number_);
  log(name + " " + narrow(uri));
  // Both numbers matter: "added=3 completed=1" means that the host navigated while two of its
  // scripts had not yet been reported as completed.
  log(name + " scripts added=" + std::to_string(scripts_.size()) + " completed=" + std::to_string(scripts_completed_));
  std::string scripts;
  // A script is known in the log by the first 60 bytes of its first line, enough to tell scripts
  // apart without printing them.
  for (const DocumentScript& script : scripts_) scripts += " [" + escaped(script.first_line.substr(0, 60)) + "]";
  log(name + " script heads" + scripts);
  std::string handlers;
  auto add = [&handlers](const auto& list) {
    // An event with no handler is left out, so a name missing from the line means that the host
    // did not subscribe to it.
    if (list.size()) handlers += std::string(" ") + list.name() + "=" + std::to_string(list.size());
  };
  add(navigation_starting_), add(content_loading_), add(source_changed_), add(history_changed_);
  add(navigation_completed_), add(frame_navigation_starting_), add(frame_navigation_completed_);
  add(script_dialog_opening_), add(permission_requested_), add(process_failed_), add(web_message_received_);
  add(new_window_requested_), add(document_title_changed_), add(full_screen_changed_), add(web_resource_requested_);
  add(window_close_requested_), add(dom_content_loaded_), add(frame_created_), add(download_starting_);
  add(download_dialog_changed_), add(basic_authentication_requested_), add(context_menu_requested_);
  add(status_bar_text_changed_), add(launching_external_uri_scheme_);
  log(name + " handlers" + handlers);
  std::string filters;
  for (const ResourceFilter& filter : filters_) {
    // The two forms of filter are told apart here because page_request() treats them differently:
    // "|kinds=" followed by the number for the newer form, "|deprecated" for the older one.
    filters +=
        " " + narrow(filter.uri) + "|" + context_name(filter.context) +
        (filter.with_source_kinds ? "|kinds=" + std::to_string(filter.source_kinds) : std::string("|deprecated"));
  }
  log(name + " filters" + filters);
  log(name + " settings " + settings_->summary());
}

// Returns before anything is loaded: the load is posted, so its events reach the host after this
// call has come back. This is the one navigation that starts the page script, and it does so
// through the load's done callback, which also runs when the navigation is cancelled.
HRESULT WebView::Navigate(LPCWSTR uri) {
  STANDIN_USABLE("Navigate");
  std::wstring target = uri ? uri : L"";
  log("WebView#" + std::to_string(number_) + "::Navigate " + narrow(target));
  if (!first_navigation_logged_) log_first_navigation(target);
  // The posted function may run after the host has let go of the webview, so it carries a counted
  // reference in place of a bare this.
  ComPtr<WebView> self_reference(this);
  post([self_reference, target] { self_reference->load(target, true, L"", false, [] { start_page_script(); }); });
  return S_OK;
}

// The text is measured and its first 200 bytes are logged, but it is not kept: what is loaded is
// about:blank, and the page script is not started.
HRESULT WebView::NavigateToString(LPCWSTR html) {
  STANDIN_USABLE("NavigateToString");
  std::string text = narrow(html);
  log("WebView#" + std::to_string(number_) + "::NavigateToString (" + std::to_string(text.size()) + " bytes) " +
      escaped(text.substr(0, 200)));
  // The text has no address of its own, so the first navigation is logged under the address that
  // the posted load will use.
  if (!first_navigation_logged_) log_first_navigation(L"about:blank");
  ComPtr<WebView> self_reference(this);
  post([self_reference] { self_reference->load(L"about:blank", true, L"", false, [] {}); });
  return S_OK;
}

// The load is passed on as the page's own, not as the host's, so NavigationStarting is logged with
// "(page)" and its arguments carry the user flag.
HRESULT WebView::Reload() {
  STANDIN_USABLE("Reload");
  log("WebView#" + std::to_string(number_) + "::Reload " + narrow(source_));
  ComPtr<WebView> self_reference(this);
  // The address is copied at the time of the call. If another navigation commits before the posted
  // load runs, the reload still goes to the page that was showing when it was asked for.
  std::wstring target = source_;
  post([self_reference, target] { self_reference->load(target, false, L"", false, [] {}); });
  return S_OK;
}

HRESULT WebView::Stop() {
  STANDIN_USABLE("Stop");
  log("WebView#" + std::to_string(number_) + "::Stop");
  return S_OK;
}

HRESULT WebView::GoBack() {
  STANDIN_USABLE("GoBack");
  log("WebView#" + std::to_string(number_) + "::GoBack (no history here)");
  return S_OK;
}

HRESULT WebView::GoForward() {
  STANDIN_USABLE("GoForward");
  log("WebView#" + std::to_string(number_) + "::GoForward (no history here)");
  return S_OK;
}

// These small getters check neither thread nor closed state. The comma expression stores the value
// and then yields S_OK; a null pointer gives E_POINTER and nothing is written.
HRESULT WebView::get_CanGoBack(BOOL* value) { return value ? (*value = FALSE, S_OK) : E_POINTER; }
HRESULT WebView::get_CanGoForward(BOOL* value) { return value ? (*value = FALSE, S_OK) : E_POINTER; }
HRESULT WebView::get_DocumentTitle(LPWSTR* title) { return co_string(L"", title); }
// There is no separate browser process here, so the program's own process id is the answer.
HRESULT WebView::get_BrowserProcessId(UINT32* id) { return id ? (*id = GetCurrentProcessId(), S_OK) : E_POINTER; }
HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) { return value ? (*value = FALSE, S_OK) : E_POINTER; }

// Succeeds whether or not the tools are allowed; the difference appears in the log alone, by the
// setting as it stands at this moment.
HRESULT WebView::OpenDevToolsWindow() {
  STANDIN_USABLE("OpenDevToolsWindow");
  log(std::string("WebView#") + std::to_string(number_) + "::OpenDevToolsWindow" +
      (settings_->AreDevToolsEnabled_ ? ": DevTools open" : ": DevTools are off, nothing opens"));
  return S_OK;
}

// Notes the script and reports its completion later. The script is not run: commit() just counts
// how many were registered and how many had completed when a document was made.
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  STANDIN_USABLE("AddScriptToExecuteOnDocumentCreated");
  // A call that fails still uses up its number. If call 3 is made to fail, the next script is
  // script-4.
  const int call = ++g_script_adds;
  std::string text = narrow(script);
  // A script without a line break gives npos here, and substr() then takes the whole text.
  std::string first_line = text.substr(0, text.find('\n'));
  log("WebView#" + std::to_string(number_) + "::AddScriptToExecuteOnDocumentCreated call " + std::to_string(call) +
      " (" + std::to_string(text.size()) + " bytes) " + escaped(first_line.substr(0, 60)));
  // VELKO_WV2_FAIL_SCRIPT=3 makes the third call of the whole run fail. The default 0 matches no
  // call, because the count starts at 1. The failure is returned before the script is listed or a
  // completion is posted, so the handler is not called.
  if (static_cast<unsigned long>(call) == switch_number(L"VELKO_WV2_FAIL_SCRIPT", 0)) {
    log("  fails at once with E_FAIL (VELKO_WV2_FAIL_SCRIPT)");
    return E_FAIL;
  }
  std::wstring id = L"script-" + std::to_wstring(call);
  // The script is listed at once, before its completion is posted. A navigation that starts in
  // between therefore counts it as added but not as completed.
  scripts_.push_back({id, first_line, text.size()});
  // The host may release its handler as soon as this method returns, so a counted reference
  // travels with the delayed call.
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed(handler);
  ComPtr<WebView> self_reference(this);
  // VELKO_WV2_SCRIPT_DELAY: the scripts' completions alone late, while the webview itself comes
  // at once.
  const auto delay = static_cast<unsigned>(switch_number(L"VELKO_WV2_SCRIPT_DELAY", completion_delay()));
  post_after(delay, [self_reference, completed, id] {
    // Counted before the handler is called, so that a host that navigates from inside the handler
    // sees this script among the completed ones. Removing a script later does not lower the
    // number.
    ++self_reference->scripts_completed_;
    log("  AddScriptToExecuteOnDocumentCreated completed: " + narrow(id) + " (webview#" +
        std::to_string(self_reference->number_) + ")");
    if (completed) completed->Invoke(S_OK, id.c_str());
  });
  return S_OK;
}

// Succeeds for an unknown id too and then changes nothing. The count of completed scripts is left
// as it is, so after a removal it can be higher than the number of scripts listed.
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  STANDIN_USABLE("RemoveScriptToExecuteOnDocumentCreated");
  log("WebView#" + std::to_string(number_) + "::RemoveScriptToExecuteOnDocumentCreated " + narrow(id));
  // The test of id comes first because comparing a wide string with a null pointer is undefined;
  // with a null id no script matches.
  std::erase_if(scripts_, [id](const DocumentScript& script) { return id && script.id == id; });
  return S_OK;
}

// Nothing is run. The script is logged and the handler gets the JSON text null after the usual
// delay, which is also what a script without a value gives, so a host that needs a real result
// cannot be tried with this call.
HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  STANDIN_USABLE("ExecuteScript");
  log("WebView#" + std::to_string(number_) + "::ExecuteScript " + escaped(narrow(script).substr(0, 120)));
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completed(handler);
  post_after(completion_delay(), [completed] {
    if (completed) completed->Invoke(S_OK, L"null");
  });
  return S_OK;
}

// The message goes to three places: the log, this webview's own list, and the two note functions.
// The log line carries the document number, which shows whether a message was meant for the page
// before or after a navigation.
HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  STANDIN_USABLE("PostWebMessageAsString");
  std::string message = narrow(text);
  log("POST webview#" + std::to_string(number_) + " document #" + std::to_string(document_) + " " + narrow(source_) +
      ": " + escaped(message));
  posted_.push_back(message);
  note_post_time();
  note_posted_text(message);
  return S_OK;
}

// A JSON message is logged and listed as a text message is, but it does not go through
// note_post_time() or note_posted_text().
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  STANDIN_USABLE("PostWebMessageAsJson");
  std::string message = narrow(json);
  log("POST-JSON webview#" + std::to_string(number_) + " " + narrow(source_) + ": " + escaped(message));
  posted_.push_back(message);
  return S_OK;
}

HRESULT WebView::AddHostObjectToScript(LPCWSTR name, VARIANT*) {
  STANDIN_USABLE("AddHostObjectToScript");
  log("WebView#" + std::to_string(number_) + "::AddHostObjectToScript " + narrow(name));
  return S_OK;
}

HRESULT WebView::RemoveHostObjectFromScript(LPCWSTR name) {
  STANDIN_USABLE("RemoveHostObjectFromScript");
  log("WebView#" + std::to_string(number_) + "::RemoveHostObjectFromScript " + narrow(name));
  return S_OK;
}

// Duplicates are kept as separate entries, and a null address is stored as an empty string.
// page_request() reads the list anew for each request, so a filter counts from the next request
// on.
HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_USABLE("AddWebResourceRequestedFilter");
  log("WebView#" + std::to_string(number_) + "::AddWebResourceRequestedFilter " + narrow(uri) + " " +
      context_name(context) + " (deprecated form: main frame and same-origin frames only)");
  // The false marks the older form. The source kind after it just fills the field, since
  // page_request() does not look at it for such a filter.
  filters_.push_back({uri ? uri : L"", context, false, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  return S_OK;
}

// Takes away the first filter that equals the arguments, one per call, so a filter that was added
// twice needs two removals. Filters of the newer form are passed over even if address and context
// agree.
HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_USABLE("RemoveWebResourceRequestedFilter");
  log("WebView#" + std::to_string(number_) + "::RemoveWebResourceRequestedFilter " + narrow(uri));
  auto found = std::find_if(filters_.begin(), filters_.end(), [&](const ResourceFilter& filter) {
    return !filter.with_source_kinds && filter.uri == (uri ? uri : L"") && filter.context == context;
  });
  // A filter that is not in the list is an error to the caller, and the list stays as it was.
  if (found == filters_.end()) return E_INVALIDARG;
  filters_.erase(found);
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  STANDIN_USABLE("AddWebResourceRequestedFilterWithRequestSourceKinds");
  log("WebView#" + std::to_string(number_) + "::AddWebResourceRequestedFilterWithRequestSourceKinds " + narrow(uri) +
      " " + context_name(context) + " kinds=" + std::to_string(kinds));
  filters_.push_back({uri ? uri : L"", context, true, kinds});
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  STANDIN_USABLE("RemoveWebResourceRequestedFilterWithRequestSourceKinds");
  log("WebView#" + std::to_string(number_) + "::RemoveWebResourceRequestedFilterWithRequestSourceKinds " + narrow(uri));
  // Here the source kinds must agree as well, as a whole number and not bit by bit: a filter added
  // for two kinds is not found by naming one of them.
  auto found = std::find_if(filters_.begin(), filters_.end(), [&](const ResourceFilter& filter) {
    return filter.with_source_kinds && filter.uri == (uri ? uri : L"") && filter.context == context &&
           filter.source_kinds == kinds;
  });
  if (found == filters_.end()) return E_INVALIDARG;
  filters_.erase(found);
  return S_OK;
}

HRESULT WebView::get_IsDefaultDownloadDialogOpen(BOOL* open) {
  return open ? (*open = download_dialog_open_, S_OK) : E_POINTER;
}

HRESULT WebView::OpenDefaultDownloadDialog() {
  STANDIN_USABLE("OpenDefaultDownloadDialog");
  log("WebView#" + std::to_string(number_) + "::OpenDefaultDownloadDialog");
  return S_OK;
}

// Raises the change event just when the flyout was open. The flag is cleared first and the event
// posted, so a handler that asks get_IsDefaultDownloadDialogOpen() sees it closed, unless a
// download has opened it again by then.
HRESULT WebView::CloseDefaultDownloadDialog() {
  STANDIN_USABLE("CloseDefaultDownloadDialog");
  log("WebView#" + std::to_string(number_) + "::CloseDefaultDownloadDialog");
  if (download_dialog_open_) {
    download_dialog_open_ = FALSE;
    ComPtr<WebView> self_reference(this);
    post([self_reference] { self_reference->download_dialog_changed_.invoke(self_reference->self(), nullptr); });
  }
  return S_OK;
}

HRESULT WebView::get_IsMuted(BOOL* value) { return value ? (*value = muted_, S_OK) : E_POINTER; }
HRESULT WebView::put_IsMuted(BOOL value) {
  STANDIN_USABLE("put_IsMuted");
  muted_ = value;
  return S_OK;
}
HRESULT WebView::get_StatusBarText(LPWSTR* text) { return co_string(L"", text); }

#undef STANDIN_USABLE

// ---------------------------------------------------------------------------------- the page

bool WebView::navigation_allowed(bool frame, const std::wstring& uri, bool redirected, bool user, UINT64 navigation) {
  // Asks the host about one step of a navigation, of the page or of a frame, and reports whether
  // it may go on. A refusal is finished here with its completed event; the caller just stops and
  // calls its own done.
  HeaderMap headers;
  auto args = make<NavigationStartingArgs>(uri, redirected, user, navigation, headers);
  log(std::string("EVENT ") + (frame ? "FrameNavigationStarting " : "NavigationStarting ") + narrow(uri) +
      (redirected ? " (redirected)" : "") + (user ? " (page)" : " (host's Navigate)") + " id " +
      std::to_string(navigation));
  (frame ? frame_navigation_starting_ : navigation_starting_)
      .invoke(self(), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.Get()));
  // cancel_ is read straight after the handlers return, so the host has to decide inside its
  // handler. source_ has not been touched at this point, which is why a cancelled navigation
  // leaves the old page in place.
  if (args->cancel_) {
    log(std::string("OUTCOME ") + (frame ? "FrameNavigationStarting" : "NavigationStarting") + " cancelled " +
        narrow(uri) + " (Source stays " + narrow(source_) + ")");
    // A cancelled navigation still ends in a completed event with the same id, so a host that
    // pairs starting and completed events by id does not wait for one that will not come.
    raise_navigation_completed(frame, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, navigation);
    return false;
  }
  return true;
}

// Sends the closing event of a navigation to the list for frames or to the one for the page, under
// the id given to its starting event.
void WebView::raise_navigation_completed(bool frame, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                         UINT64 navigation) {
  auto args = make<NavigationCompletedArgs>(success, status, navigation);
  (frame ? frame_navigation_completed_ : navigation_completed_)
      .invoke(self(), static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.Get()));
}

// The way in for navigations that the page itself makes: the same path as the host's, but with
// by_host false, so the events carry the user flag.
void WebView::page_navigation(std::wstring uri, std::wstring redirect_to, bool error_page, std::function<void()> done) {
  load(std::move(uri), false, std::move(redirect_to), error_page, std::move(done));
}

// Takes a page navigation from its address to commit(): first the starting event, then one more
// for a redirect, then the document by its scheme. Each way out either calls done or hands it on,
// because the page script waits for it; a new way out must do the same.
void WebView::load(std::wstring uri, bool by_host, std::wstring redirect_to, bool error_page,
                   std::function<void()> done) {
  if (closed_) return done();
  // The number is taken before the host is asked, so a cancelled navigation uses one up too.
  // Frames draw from the same counter, so an id belongs to one navigation of the webview.
  UINT64 navigation = next_navigation_++;
  if (!navigation_allowed(false, uri, false, !by_host, navigation)) return done();
  std::wstring target = uri;
  if (!redirect_to.empty()) {
    // The host is asked a second time, for the address the page is sent on to, under the same id.
    // Allowing the first address does not let the second one through.
    if (!navigation_allowed(false, redirect_to, true, !by_host, navigation)) return done();
    target = redirect_to;
  }
  std::string scheme = scheme_of(target);
  // Documents from the web, about: and data: are not fetched; they commit at once, with an error
  // page if the script asked for one.
  if (is_web_scheme(scheme) || scheme == "about" || scheme == "data")
    return commit(target, error_page, navigation, done);
  if (!registered_scheme(target)) {
    log("  scheme " + scheme + " is not registered with the environment: the runtime shows an error page");
    return commit(target, true, navigation, done);
  }
  ComPtr<WebView> self_reference(this);
  // The document of a registered scheme comes from the host through WebResourceRequested, as a GET
  // without an origin and without a frame. The commit waits in the callback, so source_ still
  // names the old page while the host answers.
  page_request(L"GET", target, L"", L"", std::string(), BodyStream::End::kWhole, 0,
               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
               [self_reference, target, error_page, navigation, done](RequestOutcome outcome) {
                 if (outcome.status != 200) log("  no document for " + narrow(target) + ": error page");
                 // Just status 200 counts as a document. No answer leaves the outcome's status at
                 // something other than 200 as well, and so also ends in an error page.
                 self_reference->commit(target, error_page || outcome.status != 200, navigation, done);
               });
}

// Puts the new document in place and raises its events in a fixed order: SourceChanged,
// ContentLoading, HistoryChanged, NavigationCompleted. source_ is set before the first of them, so
// a handler that calls get_Source() gets the new address. Error pages take the same path.
void WebView::commit(const std::wstring& uri, bool error_page, UINT64 navigation, std::function<void()> done) {
  if (closed_) return done();
  source_ = uri;
  // Each commit gets a new document number, a reload of the same address included, so log lines
  // can be told apart by document where the address is the same.
  ++document_;
  // The frames belonged to the document that has just been replaced.
  frames_.clear();
  auto changed = make<SourceChangedArgs>(true);
  source_changed_.invoke(self(), static_cast<ICoreWebView2SourceChangedEventArgs*>(changed.Get()));
  log("EVENT ContentLoading " + narrow(uri) + " document #" + std::to_string(document_) +
      (error_page ? " (error page)" : ""));
  auto loading = make<ContentLoadingArgs>(error_page, navigation);
  content_loading_.invoke(self(), static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.Get()));
  // The handlers above run inside this function and may have closed the webview, so closed_ is
  // asked again. An error page runs no page scripts and gets no DOCUMENT line.
  if (!closed_ && !error_page) {
    log("DOCUMENT webview#" + std::to_string(number_) + " #" + std::to_string(document_) + " " + narrow(uri) + ": " +
        std::to_string(scripts_.size()) + " page scripts run, " + std::to_string(scripts_completed_) + " completed");
  }
  history_changed_.invoke(self(), static_cast<IUnknown*>(nullptr));
  // On success the status is UNKNOWN, which here just says that there is no error to name; the
  // success flag is what tells the two cases apart.
  raise_navigation_completed(
      false, !error_page,
      error_page ? COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
      navigation);
  done();
}

// The counterpart of load() for a frame: the same questions to the host, but source_ and the
// document number stay as they are, and the address is added to frames_ in place of a commit.
void WebView::frame_navigation(std::wstring uri, std::wstring redirect_to, std::function<void()> done) {
  if (closed_) return done();
  UINT64 navigation = next_navigation_++;
  if (!navigation_allowed(true, uri, false, true, navigation)) return done();
  std::wstring target = uri;
  if (!redirect_to.empty()) {
    if (!navigation_allowed(true, redirect_to, true, true, navigation)) return done();
    target = redirect_to;
  }
  // Added after the last refusal is possible, so the list holds frames the host allowed, under the
  // address they ended at when there was a redirect.
  frames_.push_back(target);
  log("OUTCOME FrameNavigationStarting allowed " + narrow(target) + " in " + narrow(source_));
  // A frame whose scheme is not registered is taken as loaded at once, with no request to the
  // host.
  if (!registered_scheme(target)) {
    raise_navigation_completed(true, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, navigation);
    return done();
  }
  ComPtr<WebView> self_reference(this);
  // The frame's own address is passed as the frame and the origin stays empty. The origin check on
  // the scheme is thereby skipped, while page_request() can still see that the frame is foreign to
  // the page.
  page_request(L"GET", target, L"", target, std::string(), BodyStream::End::kWhole, 0,
               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
               [self_reference, target, navigation, done](RequestOutcome outcome) {
                 log(std::string("  frame document ") + narrow(target) +
                     (outcome.status == 200 ? " loaded" : ": error page in the frame"));
                 self_reference->raise_navigation_completed(true, outcome.status == 200,
                                                            outcome.status == 200
                                                                ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                                : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                                            navigation);
                 done();
               });
}

namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The names of the headers that make a request need a preflight, lower case, sorted, as the
// preflight's Access-Control-Request-Headers lists them: every header but a Content-Type of one
// of the three safelisted types.
std::wstring unsafe_header_names(const HeaderMap& headers) {
  std::wstring names;
  for (const auto& [name, value] : headers) {
    if (_wcsicmp(name.c_str(), L"Content-Type") == 0) {
      // Parameters after the semicolon do not count: "Text/Plain;charset=UTF-8" is cut and lowered
      // to "text/plain" and needs no preflight, while "application/json" stays on the list.
      const std::wstring type = lower(value.substr(0, value.find(L';')));
      if (type == L"text/plain" || type == L"multipart/form-data" || type == L"application/x-www-form-urlencoded")
        continue;
    }
    names += (names.empty() ? L"" : L",") + lower(name);
  }
  return names;
}

// Whether a comma-separated list of the preflight's answer holds `item` (case-insensitive).
bool lists(const std::wstring& list, const std::wstring& item) {
  // Walks the list from comma to comma. In "GET, PUT" the first entry ends at 3, the second starts
  // at 4 as " PUT" and is trimmed to "PUT", which matches "put".
  std::size_t at = 0;
  // The bound includes the end of the text so that the last entry is looked at too. After it, at
  // is one past the size and the loop stops.
  while (at <= list.size()) {
    std::size_t end = list.find(L',', at);
    if (end == std::wstring::npos) end = list.size();
    std::wstring entry = list.substr(at, end - at);
    // An entry of blanks alone is emptied by this line, since npos as a count erases to the end.
    // On the next line npos + 1 wraps to 0, and erasing from 0 of an empty string is allowed.
    entry.erase(0, entry.find_first_not_of(L" \t"));
    entry.erase(entry.find_last_not_of(L" \t") + 1);
    if (_wcsicmp(entry.c_str(), item.c_str()) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// Plays one request of the page: a preflight if needed, then the scheme's origin rule, then the
// host's filters, then the event and its answer. The order matters, since a request stopped by an
// earlier step is not seen by the host. An empty origin means a request without an Origin header,
// an empty frame means the main document.
void WebView::page_request(std::wstring method, std::wstring uri, std::wstring origin, std::wstring frame,
                           std::string body, BodyStream::End end, std::size_t end_at,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, std::function<void(RequestOutcome)> done,
                           HeaderMap page_headers, bool preflighted) {
  // Used where the request ends without an event. The outcome is posted, so the caller's callback
  // does not run inside this call even when the request fails at once.
  auto finish = [done](RequestOutcome outcome) { post([done, outcome] { done(outcome); }); };
  const std::wstring unsafe = unsafe_header_names(page_headers);
  // A preflight is known by the header it carries. Without this test it would be judged by its own
  // headers and ask for a preflight in turn.
  const bool is_preflight = page_headers.count(L"Access-Control-Request-Method") > 0;
  // Four things bring a preflight about together: headers that need one, an origin, a target of
  // another origin and a registered scheme. The preflighted flag keeps the second pass from
  // starting over.
  if (!closed_ && !preflighted && !is_preflight && !unsafe.empty() && !origin.empty() && origin_of(uri) != origin &&
      registered_scheme(uri)) {
    // The preflight goes first, with no body; the request follows only when its answer admits
    // this origin, method and every header.
    log("REQUEST " + narrow(method) + " " + narrow(uri) + " Origin " + narrow(origin) + ": needs a preflight for " +
        narrow(unsafe));
    // For a request with X-One and X-Two, the second header asks for "x-one,x-two". The callback
    // below goes through the same text again to check the answer.
    HeaderMap asked{{L"Access-Control-Request-Method", method}, {L"Access-Control-Request-Headers", unsafe}};
    ComPtr<WebView> self_reference(this);
    page_request(
        L"OPTIONS", uri, origin, frame, std::string(), BodyStream::End::kWhole, 0, context,
        [self_reference, method, uri, origin, frame, body, end, end_at, context, done, page_headers,
         unsafe](RequestOutcome preflight) {
          auto header = [&preflight](const wchar_t* name) {
            auto found = preflight.headers.find(name);
            return found == preflight.headers.end() ? std::wstring() : found->second;
          };
          // The answer must be in the 200 range, name exactly this origin and list the method. A
          // "*" as the allowed origin or among the methods does not pass here, although it is
          // enough further down for reading an answer.
          bool admitted = preflight.status >= 200 && preflight.status < 300 &&
                          header(L"Access-Control-Allow-Origin") == origin &&
                          lists(header(L"Access-Control-Allow-Methods"), method);
          // Goes through the names one by one and stops at the first that is not admitted. With
          // "content-type,x-a" the first name ends at 12, the second starts at 13 and ends at 16,
          // and at then becomes 17, past the size.
          for (std::size_t at = 0; admitted && at <= unsafe.size();) {
            std::size_t comma = unsafe.find(L',', at);
            if (comma == std::wstring::npos) comma = unsafe.size();
            admitted = lists(header(L"Access-Control-Allow-Headers"), unsafe.substr(at, comma - at));
            at = comma + 1;
          }
          if (!admitted) {
            log("REQUEST " + narrow(method) + " " + narrow(uri) + " Origin " + narrow(origin) +
                ": the preflight was not admitted; the request and its body are not sent");
            return done({});
          }
          // The same request again with its body and headers, now marked as preflighted, so it
          // passes the block above and goes on to the origin rule and the filters.
          self_reference->page_request(method, uri, origin, frame, body, end, end_at, context, done, page_headers,
                                       true);
        },
        asked);
    return;
  }
  // An empty outcome tells the caller that the request failed. It stands after the preflight
  // block, whose condition already leaves closed webviews out.
  if (closed_) return finish({});
  const std::string scheme = scheme_of(uri);
  const SchemeRegistration* registration = registered_scheme(uri);
  const std::string what = narrow(method) + " " + narrow(uri) + (origin.empty() ? "" : " Origin " + narrow(origin)) +
                           (frame.empty() ? "" : " from frame " + narrow(frame));
  // Web addresses need no registration and go on to the filters. For other schemes the page gets a
  // failure here, whatever filters the host has set.
  if (!registration && !is_web_scheme(scheme)) {
    log("REQUEST " + what + ": scheme " + scheme + " is not registered; it fails in the page, no event");
    return finish({});
  }
  // The scheme's registration decides before any handler sees a request with an Origin.
  if (registration && !origin.empty()) {
    // Without any pattern, a request passes if it comes from the scheme's own origin and is not a
    // POST. A POST needs a matching pattern even from the same origin.
    bool allowed = origin != L"null" && origin_of(uri) == origin && _wcsicmp(method.c_str(), L"POST") != 0;
    for (const std::string& pattern : registration->allowed_origins) {
      // The opaque origin "null" is refused before the pattern is tried, so even a pattern of "*"
      // does not let it in.
      allowed = allowed || (origin != L"null" && wildcard_match(widen(pattern), origin));
    }
    if (!allowed) {
      log("REQUEST " + what +
          ": the origin is not among the scheme's allowed origins; blocked before WebResourceRequested");
      return finish({});
    }
  }
  // A frame counts as foreign when its origin differs from that of the page on show. With an empty
  // frame the request belongs to the main document.
  const bool foreign_frame = !frame.empty() && origin_of(frame) != origin_of(source_);
  bool matched = false;
  for (const ResourceFilter& filter : filters_) {
    if (!wildcard_match(filter.uri, uri)) continue;
    if (filter.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && filter.context != context) continue;
    // A newer filter must include the document source kind; an older one passes unless the request
    // comes from a foreign frame. The same address pattern can therefore match in one form and not
    // in the other.
    if (filter.with_source_kinds ? !(filter.source_kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)
                                 : foreign_frame) {
      continue;
    }
    matched = true;
  }
  if (!matched) {
    // The log gives the reason, so a frame missed because of the older form can be told from an
    // address that no pattern covers. The page gets the same empty outcome either way, also for a
    // web address: nothing goes out to a network.
    log("REQUEST " + what + ": no filter matches" +
        (foreign_frame ? " for a frame of another origin (the deprecated form's limit)" : std::string()) +
        (registration ? "; it fails in the page" : "; it goes to the network"));
    return finish({});
  }
  ComPtr<BodyStream> stream;
  // An empty body gives no stream at all, unless the script wants the body to be cut or to fail,
  // for which a stream is needed even with no bytes. Attach() takes over the reference from new
  // without adding another.
  if (!body.empty() || end != BodyStream::End::kWhole) stream.Attach(new BodyStream(body, end, end_at));
  HeaderMap headers;
  if (!origin.empty()) headers[L"Origin"] = origin;
  if (!body.empty()) headers[L"Content-Type"] = L"text/plain;charset=UTF-8";
  // Written last, so a header the page set itself replaces a default under the same key, such as
  // the text/plain type given to a body.
  for (const auto& [name, value] : page_headers) headers[name] = value;
  auto request = make<Request>(uri, method, stream, headers);
  auto args = make<ResourceRequestedArgs>(request, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  log("EVENT WebResourceRequested " + what + " " + context_name(context) + " body " + std::to_string(body.size()) +
      " bytes" +
      (end == BodyStream::End::kCut    ? ", cut at " + std::to_string(end_at)
       : end == BodyStream::End::kFail ? ", failing at " + std::to_string(end_at)
                                       : std::string()));
  ComPtr<WebView> self_reference(this);
  // Kept by the arguments and run when the request is settled, which can be after this function
  // has returned. All it needs is therefore held by value or by counted reference, the arguments
  // themselves included.
  args->on_settled([self_reference, args, stream, origin, uri, done] {
    RequestOutcome outcome;
    if (stream)
      log("  the host read " + std::to_string(stream->read()) + " body bytes, seeking " +
          std::to_string(stream->seeks()) + " times");
    // The host saw the request and set no response. The outcome goes back untouched, just as for a
    // request that was blocked.
    if (!args->response_) {
      log("RESPONSE none: the request fails in the page");
      return done(outcome);
    }
    ComPtr<IStream> content;
    args->response_->get_Content(&content);
    int status = 0;
    args->response_->get_StatusCode(&status);
    LPWSTR reason = nullptr;
    args->response_->get_ReasonPhrase(&reason);
    ComPtr<ICoreWebView2HttpResponseHeaders> headers;
    args->response_->get_Headers(&headers);
    std::string header_text;
    std::wstring allow_origin;
    if (auto* ours = dynamic_cast<ResponseHeaders*>(headers.Get())) {
      header_text = ours->text();
      if (auto found = ours->map_.find(L"Access-Control-Allow-Origin"); found != ours->map_.end())
        allow_origin = found->second;
      outcome.headers = ours->map_;
    }
    outcome.status = status;
    outcome.body = read_all(content.Get());
    outcome.readable = origin.empty() || origin == origin_of(uri) || allow_origin == L"*" || allow_origin == origin;
    log("RESPONSE " + std::to_string(status) + " " + take_co_string(reason) + " [" + header_text + "] body " +
        std::to_string(outcome.body.size()) + " bytes" + (outcome.readable ? "" : " (the page cannot read it)") + ": " +
        escaped(outcome.body.substr(0, 300)));
    done(outcome);
  });
  // The callback is registered before the event goes out. handlers_returned() follows once the
  // handlers have run, which is the point from which a request without an open deferral can
  // settle.
  web_resource_requested_.invoke(self(), static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.Get()));
  args->handlers_returned();
}

// Delivers a message from the page to the host. The source is passed in and not taken from
// source_, so the script can play a message from a frame or from another address.
void WebView::raise_web_message(const std::wstring& source, const std::wstring& text) {
  if (closed_) return;
  // The setting is read for each message, so the host can turn messages off for a page that is
  // already loaded.
  if (!settings_->IsWebMessageEnabled_) {
    log("EVENT WebMessageReceived not raised: IsWebMessageEnabled is FALSE");
    return;
  }
  log("EVENT WebMessageReceived Source " + narrow(source) + " document #" + std::to_string(document_) + ": " +
      escaped(narrow(text)));
  auto args = make<WebMessageArgs>(source, text);
  web_message_received_.invoke(self(), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.Get()));
}

// Reports which of three ways the request for a window ends. A webview given by the host counts
// before the handled flag, and with neither of them the runtime would open its own popup. No
// window is made here in any of the cases.
void WebView::raise_new_window(const std::wstring& uri) {
  if (closed_) return;
  log("EVENT NewWindowRequested " + narrow(uri));
  auto args = make<NewWindowArgs>(uri);
  args->on_settled([args] {
    log(std::string("OUTCOME NewWindowRequested ") + (args->new_window_ ? "the host's own webview shows it"
                                                      : args->handled_
                                                          ? "no window opens"
                                                          : "the runtime opens a popup window of its own"));
  });
  new_window_requested_.invoke(self(), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.Get()));
  args->handlers_returned();
}

// Plays a download with a short made-up content. The default path is offered to the host in the
// event, and the file is written once the host's decision is settled.
void WebView::raise_download(const std::wstring& uri, const std::wstring& name, std::function<void()> done) {
  if (closed_) return done();
  std::wstring path = downloads_folder() + L"\\" + name;
  std::string content = "stand-in download of " + narrow(uri) + "\n";
  auto operation = make<DownloadOperation>(uri, content);
  auto args = make<DownloadStartingArgs>(operation, path);
  log("EVENT DownloadStarting " + narrow(uri) + " default path " + narrow(path));
  ComPtr<WebView> self_reference(this);
  // The path is read from the arguments, not from the local variable, so that a path the host
  // changed in its handler is the one used.
  args->on_settled([self_reference, args, operation] {
    log("OUTCOME DownloadStarting " + narrow(operation->uri_) + " cancel=" + yes_no(args->cancel_) +
        " handled=" + yes_no(args->handled_) + " path=" + narrow(args->path_));
    // A cancelled download is interrupted as if by the user and returns before the flyout and the
    // writing.
    if (args->cancel_) return operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    // The flyout opens just when the host did not take the download over and the webview still
    // exists. The file is written in both cases, because a closed webview does not stop a download
    // that was let through.
    if (!args->handled_ && !self_reference->closed_) {
      log("  the runtime's download flyout opens");
      self_reference->download_dialog_open_ = TRUE;
      self_reference->download_dialog_changed_.invoke(self_reference->self(), nullptr);
    }
    operation->write(args->path_);
  });
  download_starting_.invoke(self(), static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.Get()));
  args->handlers_returned();
  // The script goes on as soon as the handlers have returned. It does not wait for a deferral or
  // for the file, unlike dialogs and permissions, whose done runs when they settle.
  done();
}

// Raises the event and leaves the webview open with its source and document unchanged, so recovery
// is up to the host, for example by a reload.
void WebView::raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, const std::string& name) {
  if (closed_) return;
  log("EVENT ProcessFailed " + name + " (webview#" + std::to_string(number_) + ")");
  auto args = make<ProcessFailedArgs>(kind);
  process_failed_.invoke(self(), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.Get()));
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    log("  the page is gone: the runtime shows its error page until the next navigation");
  }
}

// The event exists just while the runtime's own dialogs are turned off. With them on, the host is
// not asked and the script goes on at once.
void WebView::raise_script_dialog(const std::wstring& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                                  const std::wstring& message, std::function<void()> done) {
  if (closed_) return done();
  if (settings_->AreDefaultScriptDialogsEnabled_) {
    log("OUTCOME ScriptDialogOpening not raised: the runtime's own dialog shows (" + narrow(uri) + ")");
    return done();
  }
  log("EVENT ScriptDialogOpening " + dialog_name(kind) + " from " + narrow(uri) + ": " + narrow(message));
  auto args =
      make<ScriptDialogArgs>(uri, kind, message, kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT ? L"default" : L"");
  args->on_settled([args, done] {
    log(std::string("OUTCOME ScriptDialogOpening ") + (args->accepted_ ? "accepted" : "dismissed") + " result \"" +
        narrow(args->result_text_) + "\"");
    done();
  });
  script_dialog_opening_.invoke(self(), static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(args.Get()));
  args->handlers_returned();
}

// Plays a request for a permission and logs the decision once it is settled. A state that is
// neither allow nor deny stands for the runtime asking the user itself, and the script does not
// wait for such an answer.
void WebView::raise_permission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user,
                               std::function<void()> done) {
  if (closed_) return done();
  log("EVENT PermissionRequested " + permission_name(kind) + " from " + narrow(uri) + (user ? " (user gesture)" : ""));
  auto args = make<PermissionArgs>(uri, kind, user);
  args->on_settled([args, done] {
    const char* state = args->state_ == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allowed"
                        : args->state_ == COREWEBVIEW2_PERMISSION_STATE_DENY ? "denied"
                                                                             : "the runtime asks the user";
    // The user's answer to the runtime's own prompt is kept as a decision of the host would be.
    log("OUTCOME PermissionRequested " + permission_name(args->kind_) + " " + state +
        (args->saves_ ? ", remembered in the profile" : ", not remembered"));
    done();
  });
  permission_requested_.invoke(self(), static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args.Get()));
  args->handlers_returned();
}

// Plays a server's challenge for a login. The log names the user that the host answered with, but
// not the password.
void WebView::raise_basic_authentication(const std::wstring& uri, const std::wstring& challenge,
                                         std::function<void()> done) {
  if (closed_) return done();
  log("EVENT BasicAuthenticationRequested " + narrow(uri) + " challenge " + narrow(challenge));
  // The event came with ICoreWebView2_10, so below that level the host could not have subscribed
  // and the runtime's own prompt is reported.
  if (runtime().webview_interfaces < 10) {
    log("OUTCOME BasicAuthenticationRequested this runtime has no such event: its own login prompt shows");
    return done();
  }
  auto args = make<BasicAuthenticationArgs>(uri, challenge);
  args->on_settled([args, done] {
    // Cancelling counts before credentials, and an empty user name means that the host gave none.
    // The string behind c_str() is a temporary that lives to the end of the whole statement, so
    // the pointer is still good when it is appended.
    log(std::string("OUTCOME BasicAuthenticationRequested ") +
        (args->cancel_                     ? "cancelled: the page gets the server's refusal"
         : !args->response_->user_.empty() ? ("credentials sent for " + narrow(args->response_->user_)).c_str()
                                           : "the runtime's own login prompt shows"));
    done();
  });
  basic_authentication_requested_.invoke(self(),
                                         static_cast<ICoreWebView2BasicAuthenticationRequestedEventArgs*>(args.Get()));
  args->handlers_returned();
}

// Plays a link to another program. Below level 18 the event does not exist, and the outcome is
// then the runtime's own dialog. Nothing is launched in any of the cases; the log tells what would
// be.
void WebView::raise_external_scheme(const std::wstring& uri, const std::wstring& origin, bool user,
                                    std::function<void()> done) {
  if (closed_) return done();
  log("EVENT LaunchingExternalUriScheme " + narrow(uri) + " from " + narrow(origin) + (user ? " (user gesture)" : ""));
  if (runtime().webview_interfaces < 18) {
    log("OUTCOME LaunchingExternalUriScheme this runtime has no such event: its launch dialog shows, then the system "
        "opens it");
    return done();
  }
  auto args = make<ExternalSchemeArgs>(uri, origin, user);
  args->on_settled([args, done] {
    log(std::string("OUTCOME LaunchingExternalUriScheme ") +
        (args->cancel_ ? "cancelled: nothing is launched"
                       : "the runtime's launch dialog shows, then the system opens " + narrow(args->uri_)));
    done();
  });
  launching_external_uri_scheme_.invoke(self(),
                                        static_cast<ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(args.Get()));
  args->handlers_returned();
}

namespace {

// The runtime's menu for a place of the page, by its items' names ("-" a separator, a name
// followed by "[...]" a submenu); every menu ends in the developer tools' item.
std::string default_menu(const std::string& target) {
  // The texts are read by make_menu(), so commas and brackets are syntax and cannot be part of a
  // name. A target that is not known gets the menu of the bare page at the end.
  if (target == "link") return "openLinkInNewWindow,saveLinkAs,copyLinkLocation,-,inspectElement";
  if (target == "image") return "openImageInNewWindow,saveImageAs,copyImage,copyImageLocation,-,share,-,inspectElement";
  if (target == "field") {
    return "emoji,-,undo,redo,-,cut,copy,paste,pasteAndMatchStyle,-,selectAll,-,"
           "writingDirection[default,leftToRight,rightToLeft],-,inspectElement";
  }
  if (target == "selection") return "copy,-,print,webCapture,share,-,readAloud,translate,-,inspectElement";
  return "back,forward,reload,-,saveAs,print,-,createQrCode,share,webCapture,-,readAloud,translate,-,inspectElement";
}

// A recursive reader for the texts of default_menu(). The position and the command number are
// shared by reference, so the outer call goes on where the inner one stopped and the numbers are
// not repeated within a menu. It stops at a ']' without stepping over it, which is left to the
// caller.
ComPtr<ContextMenuItemCollection> make_menu(const std::string& text, std::size_t& at, INT32& command) {
  auto menu = make<ContextMenuItemCollection>();
  while (at < text.size() && text[at] != ']') {
    std::size_t end = text.find_first_of(",[]", at);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(at, end - at);
    // Now at the character after the name: a comma, a bracket or the end of the text.
    at = end;
    ComPtr<ContextMenuItemCollection> children;
    if (at < text.size() && text[at] == '[') {
      ++at;
      children = make_menu(text, at, command);
      ++at;  // the ']'
    }
    const auto kind = name == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                      : children  ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU
                                  : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    // The number is taken after the children have been read, so a submenu comes after its own
    // items: "a[b,c],d" gives b 1, c 2, a 3 and d 4. Separators take a number as well.
    menu->items_.push_back(make<ContextMenuItem>(name == "-" ? L"separator" : widen(name), kind, ++command, children));
    if (at < text.size() && text[at] == ',') ++at;
  }
  return menu;
}

}  // namespace

// The menu is built anew for each event, so items the host removes or adds last for this one menu.
// For the same target the numbers start again at 1 and come out the same.
void WebView::raise_context_menu(const std::string& target, std::function<void()> done) {
  if (closed_) return done();
  std::size_t at = 0;
  INT32 command = 0;
  auto items = make_menu(default_menu(target), at, command);
  log("EVENT ContextMenuRequested on the " + target + ": " + items->summary());
  if (runtime().webview_interfaces < 11) {
    log("OUTCOME ContextMenuRequested this runtime has no such event: the menu shows as it is");
    return done();
  }
  auto args = make<ContextMenuArgs>(items);
  args->on_settled([args, target, done] {
    if (args->handled_) {
      // When the host handles the event, no menu is shown, but it may have picked a command. A
      // negative selection means that it picked none.
      log("OUTCOME ContextMenuRequested on the " + target + ": no menu shows" +
          (args->selected_ >= 0 ? ", command " + std::to_string(args->selected_) + " runs" : std::string()));
    } else {
      log("OUTCOME ContextMenuRequested on the " + target + ": the menu shows " + args->items_->summary());
    }
    done();
  });
  context_menu_requested_.invoke(self(), static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args.Get()));
  args->handlers_returned();
}

namespace {

// One key the script can press: the name it uses, the virtual key code and the modifiers held
// down. For letters and digits the code is the capital letter or the digit itself.
struct Key {
  const char* name;
  UINT code;
  bool control, shift, alt;
  // What the runtime does with it: a browser key's action, or "edit" for the page's own keys.
  const char* action;
};
constexpr Key kKeys[] = {
    {"f5", VK_F5, false, false, false, "reload"},
    {"ctrl+r", 'R', true, false, false, "reload"},
    {"ctrl+f5", VK_F5, true, false, false, "reload"},
    {"ctrl+p", 'P', true, false, false, "print"},
    {"ctrl+f", 'F', true, false, false, "find"},
    {"f3", VK_F3, false, false, false, "find"},
    {"f12", VK_F12, false, false, false, "devtools"},
    {"ctrl+shift+i", 'I', true, true, false, "devtools"},
    {"ctrl+shift+j", 'J', true, true, false, "devtools"},
    {"ctrl+shift+c", 'C', true, true, false, "devtools"},
    {"alt+left", VK_LEFT, false, false, true, "back"},
    {"alt+right", VK_RIGHT, false, false, true, "forward"},
    {"browser-back", VK_BROWSER_BACK, false, false, false, "back"},
    {"ctrl+plus", VK_OEM_PLUS, true, false, false, "zoom"},
    {"ctrl+minus", VK_OEM_MINUS, true, false, false, "zoom"},
    {"ctrl+0", '0', true, false, false, "zoom"},
    {"ctrl+s", 'S', true, false, false, "save"},
    {"ctrl+c", 'C', true, false, false, "edit"},
    {"ctrl+v", 'V', true, false, false, "edit"},
    {"ctrl+x", 'X', true, false, false, "edit"},
    {"ctrl+a", 'A', true, false, false, "edit"},
    {"ctrl+z", 'Z', true, false, false, "edit"},
};

}  // namespace

// Plays a key press: sets the modifiers, asks the host, then works out what the runtime would do.
// It returns false just for a name that is not in the table, so that the script can report it; a
// known key on a closed webview gives true and does nothing.
bool WebView::press_key(const std::string& name) {
  const Key* key = nullptr;
  for (const Key& candidate : kKeys) {
    if (name == candidate.name) key = &candidate;
  }
  if (!key) return false;
  if (closed_) return true;
  log("EVENT AcceleratorKeyPressed " + name);
  // The host reads the modifiers from the thread's keyboard state, as for a real key.
  BYTE saved[256], pressed[256];
  // The state is copied whole and put back below, so the keys that are not modifiers keep what
  // they had and a pressed Ctrl does not linger for the rest of the thread.
  GetKeyboardState(saved);
  std::copy(std::begin(saved), std::end(saved), std::begin(pressed));
  // The high bit, 0x80, means that a key is down. The general code and the left-hand one are set
  // together, so the host gets the same answer whichever of the two it asks for.
  pressed[VK_CONTROL] = pressed[VK_LCONTROL] = key->control ? 0x80 : 0;
  pressed[VK_SHIFT] = pressed[VK_LSHIFT] = key->shift ? 0x80 : 0;
  pressed[VK_MENU] = pressed[VK_LMENU] = key->alt ? 0x80 : 0;
  SetKeyboardState(pressed);
  // A key pressed with Alt arrives as a system key, as it does in Windows messages. alt+left is
  // thus SYSTEM_KEY_DOWN and ctrl+r KEY_DOWN.
  auto args = make<AcceleratorKeyArgs>(
      key->alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, key->code,
      settings_->AreBrowserAcceleratorKeysEnabled_);
  // The event's sender is the controller, so without one there is nobody to raise it. The
  // arguments then stay unhandled and the settings alone decide the outcome.
  if (controller_) {
    accelerator_key_pressed_.invoke(controller_, static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args.Get()));
  }
  SetKeyboardState(saved);
  const std::string action = key->action;
  std::string outcome;
  // The order of the tests is the order of precedence. A key the host handled ends there; editing
  // keys work even with browser keys off; and the switches for DevTools and zoom count only once
  // browser keys are allowed.
  if (args->handled_) {
    outcome = "handled by the host: nothing more happens";
  } else if (action == "edit") {
    outcome = "not a browser key: the page edits";
  } else if (!args->browser_key_enabled_) {
    outcome = "browser keys are off: the page gets the key";
  } else if (action == "devtools" && !settings_->AreDevToolsEnabled_) {
    outcome = "DevTools are off: nothing opens";
  } else if (action == "zoom" && !settings_->IsZoomControlEnabled_) {
    outcome = "zoom is off: nothing changes";
  } else {
    outcome = "the runtime acts: " + action;
  }
  log("OUTCOME AcceleratorKeyPressed " + name + " " + outcome);
  // A reload by key is the page's own navigation: what the voter typed is gone.
  if (outcome == "the runtime acts: reload") {
    ComPtr<WebView> self_reference(this);
    std::wstring target = source_;
    post([self_reference, target] { self_reference->load(target, false, L"", false, [] {}); });
  }
  return true;
}

// The newest webview that is not closed, or null when there is none. The pointer is not counted;
// g_views keeps the object alive. Since closed ones are passed over, an older webview becomes
// current again when a newer one closes.
WebView* current_webview() {
  for (auto it = g_views.rbegin(); it != g_views.rend(); ++it) {
    if (!(*it)->closed()) return it->Get();
  }
  return nullptr;
}

HWND controller_parent() { return g_parent; }

// ---------------------------------------------------------------------------------- controller

namespace {

// The controller owns its webview by a counted reference, and the webview points back with a bare
// pointer. A counted one on both sides would form a cycle and neither would be freed.
class Controller final : public Object<Stub_ICoreWebView2Controller> {
 public:
  Controller(HWND parent, ComPtr<WebView> view)
      : Object("Controller", {&IID_ICoreWebView2Controller}), parent_(parent), view_(std::move(view)) {
    view_->controller_ = this;
  }
  // The webview can outlive its controller, since g_views holds it too. Clearing the pointer lets
  // press_key() see that the controller is gone.
  ~Controller() override { view_->controller_ = nullptr; }

  // Adds a reference for the caller, as COM asks of an out parameter. Once the controller is
  // closed the webview is no longer handed out.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    STANDIN_ON_UI_THREAD("Controller::get_CoreWebView2");
    if (!webview) return E_POINTER;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *webview = view_->self();
    (*webview)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { return v ? (*v = visible_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    STANDIN_ON_UI_THREAD("Controller::put_IsVisible");
    log("Controller::put_IsVisible(" + yes_no(v) + ")");
    visible_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override { return r ? (*r = bounds_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    STANDIN_ON_UI_THREAD("Controller::put_Bounds");
    // Every resize calls it; the first few and every 50th are enough to see.
    if (++bounds_calls_ <= 3 || bounds_calls_ % 50 == 0) {
      log("Controller::put_Bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
    bounds_ = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override { return v ? (*v = zoom_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double v) override {
    STANDIN_ON_UI_THREAD("Controller::put_ZoomFactor");
    log("Controller::put_ZoomFactor(" + std::to_string(v) + ")");
    zoom_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* t) override {
    return zoom_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override {
    return zoom_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    STANDIN_ON_UI_THREAD("Controller::MoveFocus");
    // Focus can move many times in a run, so just the first three calls are logged.
    if (++focus_calls_ <= 3) log("Controller::MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return move_focus_requested_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
    return move_focus_requested_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override {
    return got_focus_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override { return got_focus_.remove(t); }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* t) override {
    return lost_focus_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override { return lost_focus_.remove(t); }
  // The handlers are kept in the webview although the event belongs to the controller, because
  // press_key() raises it from there.
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    return view_->accelerator_key_pressed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
    return view_->accelerator_key_pressed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* v) override { return v ? (*v = parent_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND v) override {
    STANDIN_ON_UI_THREAD("Controller::put_ParentWindow");
    log("Controller::put_ParentWindow");
    parent_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    STANDIN_ON_UI_THREAD("Controller::NotifyParentWindowPositionChanged");
    return S_OK;
  }
  // May be called more than once; a repeat is logged with "again" and succeeds. Just the flags
  // change: the webview stays in g_views, and a host that holds it gets ERROR_INVALID_STATE from
  // the guarded calls.
  HRESULT STDMETHODCALLTYPE Close() override {
    STANDIN_ON_UI_THREAD("Controller::Close");
    log(std::string("Controller::Close (webview#") + std::to_string(view_->number()) + (closed_ ? ", again)" : ")"));
    closed_ = true;
    view_->close("its controller was closed");
    return S_OK;
  }

 private:
  HWND parent_;
  ComPtr<WebView> view_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  double zoom_ = 1.0;
  bool closed_ = false;
  int bounds_calls_ = 0;
  int focus_calls_ = 0;
  Handlers<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed_{"ZoomFactorChanged"};
  Handlers<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_{"MoveFocusRequested"};
  Handlers<ICoreWebView2FocusChangedEventHandler> got_focus_{"GotFocus"};
  Handlers<ICoreWebView2FocusChangedEventHandler> lost_focus_{"LostFocus"};
};

// --------------------------------------------------------------------------------- environment

class Environment final : public Object<Stub_ICoreWebView2Environment> {
 public:
  Environment() : Object("Environment", {&IID_ICoreWebView2Environment}) {}

  // Checks the parent at the call and again at completion. The host gets S_OK here even for a
  // parent that is not a window; that failure arrives through the handler.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    STANDIN_ON_UI_THREAD("Environment::CreateCoreWebView2Controller");
    if (!handler) return E_POINTER;
    log(std::string("Environment::CreateCoreWebView2Controller parent ") + (!IsWindow(parent) ? "is not a window"
                                                                            : IsWindowVisible(parent) ? "visible"
                                                                                                      : "hidden"));
    // A parent that belongs to another thread is reported through violation(), and the creation is
    // still posted after that.
    if (IsWindow(parent) && GetWindowThreadProcessId(parent, nullptr) != ui_thread()) {
      violation("the controller's parent window belongs to another thread");
    }
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
    post_after(completion_delay(), [completed, parent] {
      // The window can have been destroyed during the delay, for instance when the user closes the
      // program while it starts, so the parent is asked about again here.
      if (!IsWindow(parent)) {
        log("  controller creation completes with E_INVALIDARG: the parent window is gone");
        completed->Invoke(E_INVALIDARG, nullptr);
        return;
      }
      g_parent = parent;
      // The list does not shrink, so its size plus one is a number that no earlier webview has
      // had; the first webview is number 1.
      auto view = make<WebView>(static_cast<int>(g_views.size()) + 1);
      g_views.push_back(view);
      // This local reference ends with the function. The host has to take its own inside the
      // handler; if it does not, the controller is destroyed there while the webview lives on in
      // g_views.
      auto controller = make<Controller>(parent, view);
      log("  controller created: webview#" + std::to_string(view->number()));
      completed->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }
  // Makes the answer that the host puts on a WebResourceRequested event. Null reason and headers
  // are taken as empty strings; the content may be null too, and read_all() gives an empty body
  // for it.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    STANDIN_ON_UI_THREAD("Environment::CreateWebResourceResponse");
    if (!response) return E_POINTER;
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    log("Environment::get_BrowserVersionString");
    return co_string(runtime().version, version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                           EventRegistrationToken* t) override {
    return new_version_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken t) override {
    return new_version_.remove(t);
  }

 private:
  Handlers<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_{"NewBrowserVersionAvailable"};
};

// Parsing stops at the first character that is not a digit, so a version that begins with "110."
// gives 110. A text without leading digits gives 0 and counts as an old runtime.
unsigned major_version(const std::wstring& version) {
  return static_cast<unsigned>(std::wcstoul(version.c_str(), nullptr, 10));
}

// The runtime reads the options once, while the environment is created; what the object says
// later changes nothing.
std::vector<SchemeRegistration> read_options(ICoreWebView2EnvironmentOptions* options) {
  // Logs the options one by one and gathers the custom schemes. Without an options object, with a
  // runtime older than 110 or without ICoreWebView2EnvironmentOptions4 the list comes back empty,
  // and addresses of custom schemes are then treated as not registered.
  std::vector<SchemeRegistration> schemes;
  if (!options) {
    log("  no options object: the defaults apply");
    return schemes;
  }
  LPWSTR text = nullptr;
  if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)))
    log("  AdditionalBrowserArguments \"" + take_co_string(text) + "\"");
  if (SUCCEEDED(options->get_Language(&text))) log("  Language \"" + take_co_string(text) + "\"");
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) {
    log("  TargetCompatibleBrowserVersion " + take_co_string(text) + " (an older runtime is not refused for it)");
  }
  BOOL flag = FALSE;
  if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag)))
    log("  AllowSingleSignOnUsingOSPrimaryAccount " + yes_no(flag));
  if (major_version(runtime().version) < 110) {
    log("  a runtime older than 110 never asks for custom scheme registrations");
    return schemes;
  }
  ComPtr<ICoreWebView2EnvironmentOptions4> options4;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                     reinterpret_cast<void**>(options4.GetAddressOf())))) {
    log("  no ICoreWebView2EnvironmentOptions4: no custom schemes");
    return schemes;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  HRESULT result = options4->GetCustomSchemeRegistrations(&count, &list);
  log("  GetCustomSchemeRegistrations " + hex(result) + ", " + std::to_string(count) + " schemes");
  // A failed call skips the loop, so count and list are used just when the host has filled them
  // in.
  for (UINT32 i = 0; SUCCEEDED(result) && i < count; ++i) {
    SchemeRegistration scheme;
    if (SUCCEEDED(list[i]->get_SchemeName(&text))) scheme.name = take_co_string(text);
    // Scheme names do not depend on case, so they are kept in lower case. The cast to unsigned
    // char is needed because tolower() is undefined for negative values.
    for (char& c : scheme.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    list[i]->get_TreatAsSecure(&flag);
    scheme.secure = flag;
    list[i]->get_HasAuthorityComponent(&flag);
    scheme.authority = flag;
    UINT32 origins = 0;
    LPWSTR* allowed = nullptr;
    if (SUCCEEDED(list[i]->GetAllowedOrigins(&origins, &allowed))) {
      for (UINT32 j = 0; j < origins; ++j) scheme.allowed_origins.push_back(take_co_string(allowed[j]));
      // Frees the array alone; the strings in it have each gone through take_co_string() above.
      CoTaskMemFree(allowed);
    }
    std::string listed;
    for (const std::string& origin : scheme.allowed_origins) listed += " " + origin;
    log("  scheme " + scheme.name + " secure=" + (scheme.secure ? "1" : "0") +
        " authority=" + (scheme.authority ? "1" : "0") + " allowed origins:" + (listed.empty() ? " (none)" : listed));
    // The list hands over one reference to each registration, which is given back once its values
    // have been copied. The array itself is freed after the loop.
    list[i]->Release();
    schemes.push_back(std::move(scheme));
  }
  CoTaskMemFree(list);
  return schemes;
}

}  // namespace

// Plays the creation of an environment: settles the data folder, reads the options, works out
// whether this creation is meant to fail, and reports the result at once or through the handler.
HRESULT create_environment(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  static int creations = 0;
  // Failed creations are counted too, so that VELKO_WV2_FAIL_TIMES can let a host fail first and
  // succeed when it tries again.
  const int creation = ++creations;
  log("  environment creation #" + std::to_string(creation) + ", runtime " + narrow(runtime().version));
  std::wstring folder = user_data_folder && *user_data_folder ? user_data_folder : std::wstring();
  if (folder.empty()) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The ending is added to the whole file name: C:\app\velko.exe gives
    // C:\app\velko.exe.WebView2.
    folder = std::wstring(program, length) + L".WebView2";
    log("  no user data folder given: the default beside the program, " + narrow(folder));
  }
  // Read before the failure is worked out, so the log shows the host's options for a creation that
  // fails as well.
  auto schemes = read_options(options);

  HRESULT outcome = S_OK;
  const std::wstring failure = switch_text(L"VELKO_WV2_FAIL");
  const unsigned long failing_times = switch_number(L"VELKO_WV2_FAIL_TIMES", 0);
  // With VELKO_WV2_FAIL_TIMES=2, creations 1 and 2 fail and the third succeeds. With 0 or no
  // value, each creation fails as long as VELKO_WV2_FAIL is set.
  if (!failure.empty() && (failing_times == 0 || static_cast<unsigned long>(creation) <= failing_times)) {
    // The text is read as hexadecimal, so 80004005 becomes E_FAIL. A text that gives a success
    // code, such as 0, lets the creation go on as usual.
    outcome = static_cast<HRESULT>(std::wcstoul(failure.c_str(), nullptr, 16));
  }
  // The host can meet a failure in two places. With VELKO_WV2_FAIL_AT=call it is the return value
  // and the handler is not called; otherwise the call returns S_OK and the handler gets the error
  // later.
  if (FAILED(outcome) && switch_text(L"VELKO_WV2_FAIL_AT") == L"call") {
    log("  environment creation returns " + hex(outcome) + " at once (VELKO_WV2_FAIL)");
    return outcome;
  }
  if (SUCCEEDED(outcome)) {
    // Stored just for a creation that succeeds. A failed one leaves the schemes and the folder of
    // an earlier environment as they were; a successful one replaces them, for existing webviews
    // too.
    runtime().schemes = std::move(schemes);
    runtime().user_data_folder = folder;
    // The runtime makes the folder and its own one inside it.
    int made = SHCreateDirectoryExW(nullptr, (folder + L"\\EBWebView").c_str(), nullptr);
    log("  user data folder " + narrow(folder) +
        (made == ERROR_SUCCESS          ? " created"
         : made == ERROR_ALREADY_EXISTS ? " already there"
                                        : " cannot be made"));
    // OPEN_ALWAYS makes the file if it is missing and leaves the content of an existing one alone.
    // The handle is closed at once, since it is enough that the file is there.
    HANDLE state = CreateFileW((folder + L"\\EBWebView\\Local State").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state != INVALID_HANDLE_VALUE) CloseHandle(state);
  }
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
  // The outcome is decided above and captured by value, so changing the switches during the delay
  // does not alter a creation that is already under way.
  post_after(completion_delay(), [completed, outcome] {
    if (FAILED(outcome)) {
      log("  environment creation completes with " + hex(outcome) + " (VELKO_WV2_FAIL)");
      completed->Invoke(outcome, nullptr);
      return;
    }
    auto environment = make<Environment>();
    log("  environment created");
    completed->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

}  // namespace standin
